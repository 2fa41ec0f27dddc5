/*
 * Runs the security-bit operations on the programmer, each between start_outcome and
 * finish_outcome with its title shown meanwhile. Four of them differ just in kind, title, command
 * word and a leading " NO IDENT ", and share run_security_command. secure_encryption drives the
 * link itself, because it has to look at the reply before it knows whether a recovery run must
 * follow.
 */
#include "operations/security_bits.h"

#include <string>
#include <string_view>

#include "core/link_constants.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"

namespace {

constexpr std::string_view bit1_title = "Programming Security Bit #1";

void run_security_command(Controller& ctl, OperationKind kind, std::string_view title,
                          std::string_view word, bool no_ident_first) {
    OperationOutcome outcome = start_outcome(ctl, kind);
    show_operation_title(ctl, title);
    if (no_ident_first) {
        bool ok = true; // nothing reads it: " NO IDENT " expects no answer
        send_no_ident(ctl, ok);
    }
    run_short_command(ctl, word);
    clear_operation_title(ctl, title);
    finish_outcome(ctl, std::move(outcome));
}

/// A failed lock leaves the programmer mid-way; an empty programming run puts it right.
void recovery_run(Controller& ctl, bool& ok) {
    ctl.port.send_string(Link::no_ident_recovery, ok);
    ctl.port.send_string(command_line(ctl, " PROGRAM"), ok);
    ctl.console.delay_ms(500);
    ctl.port.send_string(Link::recovery_end_record, ok);
}

} // namespace

void program_security_bit2(Controller& ctl) {
    run_security_command(ctl, OperationKind::security_bit_2, "Programming Security Bit #2",
                         " SECURITY PROGRAM", false);
}

void verify_security_bit2(Controller& ctl) {
    run_security_command(ctl, OperationKind::verify_bit_2, "Verifying Security Bit #2",
                         " SECURITY VERIFY", false);
}

void program_security_bit1(Controller& ctl) {
    run_security_command(ctl, OperationKind::security_bit_1, bit1_title, " LOCK PROGRAM", true);
}

void verify_security_bit1(Controller& ctl) {
    run_security_command(ctl, OperationKind::verify_bit_1, "Verifying Security Bit #1",
                         " LOCK VERIFY", false);
}

void secure_encryption(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::security_bit_1);
    show_operation_title(ctl, bit1_title);
    bool ok = true;
    send_no_ident(ctl, ok);
    clear_lamps(ctl);
    // A programmer that is not answering has had " NO IDENT " by now but gets no lock command; the
    // status it came with is what show_status finds, unless a send failed.
    if (programmer_answering(state.link_status)) {
        state.link_status = LinkStatus::working;
        light_lamp(ctl);
        ctl.port.send_string(command_line(ctl, " LOCK PROGRAM"), ok);
        if (wait_for_reply(ctl)) {
            ctl.console.delay_ms(100);
            parse_report(state, collect_reply(ctl));
        }
        // Worked out before the recovery run and the status read, while link_status still holds
        // the verdict of the reply. "LOCK FAIL - SECURED" sets device_secured too, so outside gang
        // mode it brings no recovery.
        const bool lock_failed =
            state.link_status == LinkStatus::fail && !state.chip_fault && !state.device_secured;
        if (state.gang_mode || lock_failed) {
            recovery_run(ctl, ok);
        }
        ctl.console.delay_ms(200);
        read_led_status(ctl);
    }
    // The same ok went through the sends above, recovery included. This stands after the status
    // read, so that a failed send overrides its result, and before show_status, so that the error
    // is what appears.
    if (!ok) {
        state.link_status = LinkStatus::pc_comms_error;
    }
    show_status(ctl);
    clear_operation_title(ctl, bit1_title);
    finish_outcome(ctl, std::move(outcome));
}

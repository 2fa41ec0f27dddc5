/*
 * Carries a verify from preparing the screen to the journal entry. verify_device starts the
 * outcome and clears the abort flag, then lets send_verify send the command and the records. The
 * result comes back through link_status, which decides whether the failing address is fetched
 * after close_transfer and before the outcome is moved away.
 */
#include "operations/verify_device.h"

#include "core/hex_text.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

/// The command line and the records, or the programmer's answer when it speaks first.
int send_verify(Controller& ctl) {
    ControllerState& state = ctl.state;
    state.verify_all_active = state.config.verify_all_locations;
    state.link_status = LinkStatus::working;
    light_lamp(ctl);
    // Not judged: a lost byte shows in the flag of the record stream.
    send_command(ctl, command_line(ctl, " VERIFY "));
    // An answer waiting after this pause precedes every record, so it is read as the status and
    // the record count stays 0.
    ctl.console.delay_ms(200);
    if (ctl.port.rx_available()) {
        read_led_status(ctl);
        return 0;
    }
    return stream_records(ctl);
}

} // namespace

void verify_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::verify);
    if (!state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    show_abort_hint(ctl);
    discard_waiting_keys(ctl.console);
    clear_lamps(ctl);
    state.user_abort = false;
    hide_checksum_field(ctl);
    write_at(ctl, Place::verify_title, Colour::yellow, "Verifying");
    rest_cursor(ctl);
    if (!state.buffer_has_data) {
        show_no_file_in_buffer(ctl);
    } else if (programmer_answering(state.link_status)) {
        outcome.records = send_verify(ctl);
    }
    state.verify_all_active = false;
    close_transfer(ctl, Place::verify_title, 38, transfer_alert(ctl), outcome);
    // With an empty buffer link_status may still hold an earlier fail, and no address belongs to a
    // verify that sent nothing.
    if (state.link_status == LinkStatus::fail && state.buffer_has_data && !state.gang_mode) {
        report_failure_into(ctl, outcome);
    }
    finish_outcome(ctl, std::move(outcome));
}

#include "operations/encryption_array.h"

#include <string>

#include "buffers/code_buffer.h"
#include "core/link_constants.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "operations/program_device.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

constexpr std::string_view title = "Programming Encryption Array ";
constexpr std::string_view record_start = ":20000000";

/// The record of the whole table, piece by piece; ok is cleared by a transmit time-out.
void send_encryption_record(Controller& ctl, bool& ok) {
    // The pieces follow each other on the line with no gap, as one record; the 50 ms start
    // once the last has left.
    ctl.port.send_chunk(record_start, ok);
    int sum = 0x20;
    for (const Location& entry : ctl.encryption_buffer.entries) {
        sum = (sum + hex_value(ctl.state, location_text(entry))) & 0xFF;
        ctl.port.send_chunk(location_text(entry), ok);
    }
    ctl.port.send_string(hex_text((0x100 - sum) & 0xFF, 2), ok);
    ctl.console.delay_ms(50);
    ctl.port.send_string(Link::end_record, ok);
    ctl.console.delay_ms(500);
}

} // namespace

void program_encryption_array(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::encryption_array);
    write_at(ctl, Place::operation_title, Colour::light_red, title);
    go_to(ctl, Place::abort_hint);
    ctl.screen().text_colour(Colour::light_grey);
    discard_waiting_keys(ctl.console);
    clear_lamps(ctl);
    state.user_abort = false;
    bool ok = true;
    if (programmer_answering(state.link_status)) {
        state.link_status = LinkStatus::working;
        light_lamp(ctl);
        hide_checksum_field(ctl);
        rest_cursor(ctl);
        if (state.auto_sequence_active) {
            send_no_ident(ctl, ok);
        }
        ctl.port.send_string(command_line(ctl, " ENCRYPT "), ok);
        ctl.console.delay_ms(1000);
        send_encryption_record(ctl, ok);
        outcome.records = 1;
    }
    if (ok) {
        read_led_status(ctl);
    } else {
        state.link_status = LinkStatus::pc_comms_error;
    }
    state.verify_all_active = false;
    show_buffer_status(ctl);
    rest_cursor(ctl);
    show_status(ctl, transfer_alert(ctl));
    if (state.link_status == LinkStatus::fail) {
        write_at(ctl, Place::failure_detail.place, Colour::yellow, "ENCRYPTION");
        rest_cursor(ctl);
    }
    blank_field(ctl, Place::operation_title, static_cast<int>(title.size()));
    finish_outcome(ctl, std::move(outcome));
}

void program_with_encryption(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::program_with_encryption);
    program_device(ctl);
    // With nothing to program the notice is the whole operation: the status is whatever an
    // earlier operation left, and it must not let the array through.
    if (!state.buffer_has_data) {
        finish_outcome(ctl, std::move(outcome));
        return;
    }
    // Outside the auto sequence program_device clears user_abort; its outcome keeps it.
    outcome.user_abort = ctl.journal.back().user_abort;
    // What the panel shows: each part closed with its own show_status and detail.
    LinkStatus shown = state.link_status;
    bool held = false;
    if (state.gang_mode && state.link_status == LinkStatus::fail) {
        held = true;
        state.link_status = LinkStatus::complete;
        send_command(ctl, Link::hold_fail);
    }
    // A programming the user ended is not complete: the part is left half written, so
    // its array is left alone too.
    if (state.link_status == LinkStatus::complete && !outcome.user_abort) {
        program_encryption_array(ctl);
        shown = state.link_status;
    }
    if (!state.auto_sequence_active) {
        send_command(ctl, Link::release_fail);
    }
    if (held) {
        state.link_status = LinkStatus::fail;
    }
    // Redrawing what is already shown would wipe its detail ("ENCRYPTION", the failing
    // address) and sound its alert a second time; only a held failure changes the panel.
    if (state.link_status != shown) {
        show_status(ctl);
    }
    finish_outcome(ctl, std::move(outcome));
}

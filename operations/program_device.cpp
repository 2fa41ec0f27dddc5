#include "operations/program_device.h"

#include "core/hex_text.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

constexpr std::string_view foreign_question = "Non Quillmark Part. - Continue ? (Y/N)";

struct ProgramRun {
    int records = 0;
    bool refused = false; // the user refused a foreign part
};

/// The command line and the records, or the programmer's answer when it speaks first.
ProgramRun send_program(Controller& ctl, OperationOutcome& outcome) {
    ControllerState& state = ctl.state;
    // Nothing reads this flag: a lost byte shows in the flag of the record stream.
    bool ok = true;
    state.link_status = LinkStatus::working;
    light_lamp(ctl);
    state.programming_active = true;
    state.user_abort = false;
    if (state.gang_mode) {
        send_no_ident(ctl, ok);
    }
    ctl.port.send_string(command_line(ctl, " PROGRAM "), ok);
    ctl.console.delay_ms(400);
    ProgramRun run;
    if (!ctl.port.rx_available()) {
        run.records = stream_records(ctl);
        return run;
    }
    read_led_status(ctl);
    // A secured part is only a notice: its records still go out.
    if (state.device_secured && state.link_status != LinkStatus::fail) {
        state.link_status = LinkStatus::working;
        run.records += stream_records(ctl);
    }
    if (state.foreign_part) {
        outcome.foreign_part = true;
        const std::optional<int> records = confirm_foreign_part(ctl);
        run.refused = !records;
        run.records += records.value_or(0);
    }
    return run;
}

} // namespace

std::optional<int> confirm_foreign_part(Controller& ctl) {
    ControllerState& state = ctl.state;
    TextScreen& screen = ctl.screen();
    go_to(ctl, Place::operation_notice);
    screen.clear_to_end_of_line();
    const Answer answer = ask_question(ctl, Question::foreign_part, [&ctl] {
        const int key = ask_one_key(ctl, Place::operation_notice, foreign_question);
        return key == 'y' || key == 'Y' ? Answer::yes : Answer::no;
    });
    if (answer != Answer::yes) {
        state.link_status = LinkStatus::fail;
        return std::nullopt;
    }
    bool ok = true;
    send_no_ident(ctl, ok);
    ctl.port.send_string(command_line(ctl, " PROGRAM "), ok);
    ctl.console.delay_ms(200);
    state.link_status = LinkStatus::working;
    state.foreign_part = false;
    return stream_records(ctl);
}

void program_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::program);
    if (!state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    show_abort_hint(ctl);
    discard_waiting_keys(ctl.console);
    clear_lamps(ctl);
    if (state.buffer_has_data) {
        ctl.console.delay_ms(500);
    } else {
        show_no_file_in_buffer(ctl);
    }
    // Only this key counts; the scan code of a function key must not reach the stream,
    // where F5's would read as "?".
    const int key = ctl.console.key_pressed() ? read_whole_key(ctl.console).code : -1;
    Alert closing_alert = transfer_alert(ctl);
    if (key != Key::escape && state.buffer_has_data) {
        write_at(ctl, Place::operation_title, Colour::yellow, "Programming");
        hide_checksum_field(ctl);
        if (programmer_answering(state.link_status)) {
            const ProgramRun run = send_program(ctl, outcome);
            outcome.records = run.records;
            // The user has just said no to the part: the FAIL is no news to sound.
            if (run.refused) {
                closing_alert = Alert::quiet;
            }
        }
    } else if (state.buffer_has_data) {
        state.user_abort = true;
    }
    state.programming_active = false;
    close_transfer(ctl, Place::operation_title, 42, closing_alert, outcome);
    if (state.link_status == LinkStatus::fail && state.buffer_has_data && !state.gang_mode &&
        !state.foreign_part) {
        report_failure_into(ctl, outcome);
    }
    show_buffer_status(ctl);
    outcome.foreign_part = outcome.foreign_part || state.foreign_part;
    state.foreign_part = false;
    finish_outcome(ctl, std::move(outcome));
}

#include "operations/blank_check.h"

#include "buffers/code_buffer.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "ui/screen_map.h"

void blank_check(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::blank_check);
    if (!state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    hide_checksum_field(ctl);
    write_at(ctl, 41, 24, Colour::yellow, "Blank Checking Device");
    rest_cursor(ctl);
    run_short_command(ctl, " BLANK");
    if (state.link_status == LinkStatus::fail && !state.gang_mode) {
        report_failure_into(ctl, outcome);
    }
    blank_field(ctl, 41, 24, 21);
    show_buffer_status(ctl);
    finish_outcome(ctl, std::move(outcome));
}

/*
 * Runs the blank check as one journalled operation, with its title shown while the command runs
 * and the outcome handed over at the end.
 */
#include "operations/blank_check.h"

#include <string_view>

#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"

namespace {

constexpr std::string_view title = "Blank Checking Device";

} // namespace

void blank_check(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::blank_check);
    show_operation_title(ctl, title);
    run_short_command(ctl, " BLANK");
    // Gang mode skips the failure report, so the outcome goes on without its details.
    if (state.link_status == LinkStatus::fail && !state.gang_mode) {
        report_failure_into(ctl, outcome);
    }
    clear_operation_title(ctl, title);
    finish_outcome(ctl, std::move(outcome));
}

#include "operations/outcome_journal.h"

#include "protocol/status_reports.h"

OperationOutcome start_outcome(Controller& ctl, OperationKind kind) {
    OperationOutcome outcome;
    outcome.kind = kind;
    outcome.started_ms = ctl.console.now_ms();
    outcome.bytes_lost_before = ctl.port.bytes_lost();
    if (ctl.operation_started) {
        ctl.operation_started(ctl, kind);
    }
    return outcome;
}

namespace {

/// The line's fault that a final status stands for, when the operation named none itself.
LineFault fault_of_status(Controller& ctl, LinkStatus status) {
    if (ctl.port.port_lost()) {
        return LineFault::port_lost;
    }
    switch (status) {
    case LinkStatus::no_response:
        return LineFault::no_response;
    case LinkStatus::pc_comms_error:
        return LineFault::transmit_timeout;
    case LinkStatus::comms_error:
        return LineFault::comms_report;
    default:
        return LineFault::none;
    }
}

} // namespace

const OperationOutcome& finish_outcome(Controller& ctl, OperationOutcome outcome) {
    const ControllerState& state = ctl.state;
    outcome.final_status = state.link_status;
    if (outcome.line_fault == LineFault::none && !outcome.user_abort && !state.user_abort) {
        outcome.line_fault = fault_of_status(ctl, state.link_status);
    }
    // Whatever the programmer said, part of it never arrived: the result cannot stand.
    if (ctl.port.bytes_lost() != outcome.bytes_lost_before && !outcome.user_abort &&
        !state.user_abort) {
        outcome.line_fault = LineFault::overrun;
    }
    // An address is the programmer's word about a part; a fault of the line has none.
    if (outcome.line_fault != LineFault::none) {
        outcome.failing_address.reset();
    }
    // An operation clears user_abort in its closing steps outside the auto sequence, so
    // one that was aborted says so itself; keep whichever saw it.
    outcome.user_abort = outcome.user_abort || state.user_abort;
    outcome.secured = outcome.secured || state.device_secured;
    outcome.chip_fault = outcome.chip_fault || state.chip_fault;
    outcome.foreign_part = outcome.foreign_part || state.foreign_part;
    // Only a device read classifies the programmer's lines; another operation would find
    // the text of an earlier read there.
    if (outcome.reply_text.empty() && outcome.kind == OperationKind::read_device) {
        outcome.reply_text = state.error_reply_text;
    }
    outcome.ended_ms = ctl.console.now_ms();
    ctl.journal.push_back(std::move(outcome));
    return ctl.journal.back();
}

void report_failure_into(Controller& ctl, OperationOutcome& outcome) {
    const bool named = report_failure_detail(ctl);
    outcome.secured = outcome.secured || ctl.state.device_secured;
    outcome.chip_fault = outcome.chip_fault || ctl.state.chip_fault;
    if (named) {
        outcome.failing_address = ctl.state.fail_address;
    }
}

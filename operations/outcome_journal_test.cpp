/*
 * Checks how finish_outcome turns a final link status and a count of lost bytes into the line
 * fault kept in the journal. Each case takes a fresh bench, starts an outcome, sets the
 * controller's state by hand in place of running an operation, and examines the entry that
 * finish_outcome returns.
 */
#include "operations/outcome_journal.h"

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "core/link_constants.h"

namespace {

TEST(OutcomeJournal, AFinalStatusOfTheLineIsAFaultOfTheLineWithoutAnAddress) {
    const struct {
        LinkStatus status;
        LineFault fault;
    } cases[] = {
        {LinkStatus::complete, LineFault::none},
        {LinkStatus::fail, LineFault::none},
        {LinkStatus::no_response, LineFault::no_response},
        {LinkStatus::pc_comms_error, LineFault::transmit_timeout},
        {LinkStatus::comms_error, LineFault::comms_report},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        Bench bench;
        Controller& ctl = bench.controller();
        OperationOutcome outcome = start_outcome(ctl, OperationKind::verify);
        outcome.failing_address = 0x0123; // as report_failure_into would have kept it
        ctl.state.link_status = c.status;
        const OperationOutcome& kept = finish_outcome(ctl, outcome);
        EXPECT_EQ(kept.line_fault, c.fault);
        // The address lives on just where no line fault was found: complete and fail keep 0x0123,
        // the three statuses of the line drop it.
        EXPECT_EQ(kept.failing_address.has_value(), c.fault == LineFault::none);
        EXPECT_EQ(kept.completed(), c.status == LinkStatus::complete);
    }
}

TEST(OutcomeJournal, BytesLostWhileAnOperationRanMakeItAnOverrunUnlessTheUserEndedIt) {
    for (const bool aborted : {false, true}) {
        SCOPED_TRACE(aborted);
        Bench bench;
        Controller& ctl = bench.controller();
        ASSERT_TRUE(ctl.port.open_port(1, Link::baud, 'N', 8, 1));
        bench.line().reported_overruns = 1; // lost before: not this operation's
        ASSERT_TRUE(ctl.port.open_port(1, Link::baud, 'N', 8, 1));
        OperationOutcome outcome = start_outcome(ctl, OperationKind::program);
        // The count now differs from the one start_outcome kept in bytes_lost_before, and that
        // alone makes an overrun even under a complete status.
        bench.line().reported_overruns = 4;
        ctl.state.link_status = LinkStatus::complete;
        ctl.state.user_abort = aborted;
        const OperationOutcome& kept = finish_outcome(ctl, outcome);
        EXPECT_EQ(kept.line_fault, aborted ? LineFault::none : LineFault::overrun);
        // Not completed either way: once because of the overrun, once because of the abort.
        EXPECT_FALSE(kept.completed());
    }
}

} // namespace

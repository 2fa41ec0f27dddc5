#include "protocol/reset_check.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/link_constants.h"

namespace {

const std::string handshake_commands =
    std::string(Link::release_fail) + std::string(Link::identify);

TEST(CheckForReset, AResetReportReidentifiesTheProgrammerAndEndsOnComplete) {
    Bench bench;
    open_line(bench);
    answer_commands(bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    bench.state().link_status = LinkStatus::fail;
    bench.line().send("\r\nMORVEX RESET\r\n");
    bool reset = false;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        ctl.console.delay_ms(50);
        reset = check_for_reset(ctl);
    }));
    EXPECT_TRUE(reset);
    EXPECT_EQ(bench.line().sent_by_pc(), handshake_commands);
    EXPECT_TRUE(bench.state().programmer_linked);
    EXPECT_EQ(bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(bench.character(62, 6), 0xDB); // COMPLETE lit
    EXPECT_EQ(bench.character(62, 8), 0xB0); // FAIL unlit
}

TEST(CheckForReset, OtherTextIsTakenAndDropped) {
    Bench bench;
    open_line(bench);
    bench.state().link_status = LinkStatus::ready;
    bench.line().send("HELLO RESE");
    bool reset = true;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        ctl.console.delay_ms(50);
        reset = check_for_reset(ctl);
    }));
    EXPECT_FALSE(reset);
    EXPECT_EQ(bench.line().sent_by_pc(), "");
    EXPECT_EQ(bench.state().link_status, LinkStatus::ready);
    EXPECT_FALSE(bench.controller().port.rx_available());
}

} // namespace

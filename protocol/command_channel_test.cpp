/*
 * Exercises the handshake, the collecting of replies and the command text on a Bench. The
 * programmer's side is played by answer_commands or by bytes given to line().send, and code that
 * waits or talks to the line runs inside bench.run. The tests then compare the bytes sent by the
 * PC, the controller state, the screen and what is left in the receive ring.
 */
#include "protocol/command_channel.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"

namespace {

// The handshake sends both commands whatever comes back, so this is expected in the silent case
// too.
const std::string handshake_commands =
    std::string(Link::release_fail) + std::string(Link::identify);

struct HandshakeCase {
    const char* name;
    std::string answer; // empty: the programmer stays silent
    bool linked;
    bool gang;
};

TEST(Handshake, IdentifiesTheProgrammerFromItsAnswer) {
    // With both answers in one reply, the single branch links first and the gang branch then adds
    // gang_mode, so gang wins.
    const HandshakeCase cases[] = {
        {"single", "\r\n" + std::string(Link::single_answer) + "\r\n", true, false},
        {"gang", std::string(Link::gang_answer), true, true},
        {"gang and single", std::string(Link::single_answer) + " " + std::string(Link::gang_answer),
         true, true},
        {"silent", "", false, false},
        {"unknown text", "HELLO THERE", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        open_line(bench);
        if (!c.answer.empty()) {
            answer_commands(bench, {{std::string(Link::identify), c.answer}});
        }
        ControllerState& state = bench.state();
        // Any status but ready will do here: a linked case must change it and an unlinked one must
        // keep it.
        state.link_status = LinkStatus::complete;
        state.gang_mode = !c.gang; // decided afresh by the handshake
        // Fills the banner's 16 cells with marks, so that an erase that did nothing would be
        // noticed.
        bench.screen().write_at(19, 8, "################");

        ASSERT_TRUE(bench.run([](Controller& ctl) { handshake(ctl); }));

        EXPECT_EQ(bench.line().sent_by_pc(), handshake_commands);
        EXPECT_EQ(state.programmer_linked, c.linked);
        EXPECT_EQ(state.gang_mode, c.gang);
        // An unlinked handshake does not touch the revision, so 100 is the value from before it.
        EXPECT_EQ(state.firmware_revision, c.linked ? 120 : 100);
        EXPECT_EQ(state.link_status, c.linked ? LinkStatus::ready : LinkStatus::complete);
        EXPECT_EQ(bench.text(19, 8, 16), c.gang ? " - GANG  MODE - " : std::string(16, ' '));
        EXPECT_FALSE(bench.controller().port.rx_available());
    }
}

TEST(Handshake, WaitsExactly150And500Milliseconds) {
    Bench bench;
    open_line(bench);
    answer_commands(bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    ASSERT_TRUE(bench.run([](Controller& ctl) { handshake(ctl); }));

    const auto times = pc_byte_times(bench);
    ASSERT_EQ(times.size(), handshake_commands.size());
    const std::int64_t byte_us = bench.line().byte_time_us();
    // The length of the first command is also the index of the second one's first byte; only the
    // gap before that byte holds the 150 ms wait.
    const std::size_t first_identify = Link::release_fail.size();
    // Bytes go back to back; a wait runs from handing the last byte to the transmitter,
    // which is when the byte before it had crossed, so it shows whole between crossings.
    for (std::size_t index = 1; index < times.size(); ++index) {
        const std::int64_t gap = index == first_identify ? 150'000 : byte_us;
        EXPECT_EQ(times[index] - times[index - 1], gap) << "byte " << index;
    }
    // The reply is taken 500 ms after the last byte was handed to the transmitter.
    EXPECT_EQ(bench.clock().now_us(), times.back() - byte_us + 500'000);
}

TEST(CollectReply, EmptyRingGivesNothingAndSendsNothing) {
    Bench bench;
    open_line(bench);
    // Only a fail status can make collect_reply send ESC, so this shows that an empty ring returns
    // before that check.
    bench.state().link_status = LinkStatus::fail;
    // A starting text that differs from "" proves the result was really assigned.
    std::string reply = "unchanged";
    ASSERT_TRUE(bench.run([&](Controller& ctl) { reply = collect_reply(ctl); }));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(bench.line().sent_by_pc(), "");
}

TEST(CollectReply, KeepsTheFirst255CharactersAndDiscardsTheRest) {
    Bench bench;
    open_line(bench);
    std::string waiting;
    for (int index = 0; index < 300; ++index) {
        // Running through the alphabet makes a lost or shifted byte show up in the comparison.
        waiting.push_back(static_cast<char>('A' + index % 26));
    }
    bench.line().send(waiting);
    std::string reply;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        ctl.console.delay_ms(1000); // all 300 have arrived
        reply = collect_reply(ctl);
    }));
    // Of the 300 bytes, the 256th is read and dropped when the loop breaks, and flush_input
    // removes the other 44.
    EXPECT_EQ(reply, waiting.substr(0, 255));
    EXPECT_FALSE(bench.controller().port.rx_available());
}

TEST(CollectReply, StopsAStreamingReadAfterAFailureWithOneEscape) {
    struct Case {
        LinkStatus status;
        std::string waiting;
        std::string sent;
    };
    // ESC needs both conditions: the second case has the text without the status, the third the
    // status without the text, since "0100" holds "10" but no colon before it.
    const Case cases[] = {
        {LinkStatus::fail, "FAIL\n:10000000FFFF", "\x1B"},
        {LinkStatus::complete, "FAIL\n:10000000FFFF", ""},
        {LinkStatus::fail, "FAIL 0100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting + " with status " + std::to_string(static_cast<int>(c.status)));
        Bench bench;
        open_line(bench);
        bench.state().link_status = c.status;
        bench.line().send(c.waiting);
        std::string reply;
        ASSERT_TRUE(bench.run([&](Controller& ctl) {
            // Gives the bytes time to arrive; collect_reply itself does not wait and would return
            // "" from a ring still empty.
            ctl.console.delay_ms(100);
            reply = collect_reply(ctl);
        }));
        EXPECT_EQ(reply, c.waiting);
        EXPECT_EQ(bench.line().sent_by_pc(), c.sent);
        EXPECT_FALSE(bench.controller().port.rx_available());
    }
}

TEST(CommandLine, NamesTheDeviceByItsWireName) {
    Bench bench;
    bench.state().device = Device::zt5b10;
    // The spaces around PROGRAM come from the word passed in, as command_line adds none.
    EXPECT_EQ(command_line(bench.controller(), " PROGRAM "), " NORLAKE SCZT5B10 PROGRAM ");
    bench.state().device = Device::zt3a00;
    // The wire name need not match the enumerator: zt3a00 is sent as ZT3A01.
    EXPECT_EQ(command_line(bench.controller(), " BLANK"), " NORLAKE SCZT3A01 BLANK");
}

} // namespace

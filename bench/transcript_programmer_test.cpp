#include "bench/transcript_programmer.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "operations/blank_check.h"

namespace {

// A blank check recorded from morvex-sim with a programmed part in its socket: the part is
// not blank, and its first programmed location is 0000 (the programmer tells the address
// plus one).
constexpr std::string_view recorded_blank_check =
    "1654.570 pc 20 4E 4F 52 4C 41 4B 45 20 53 43 5A 54 35 42 31 30 20 42 4C 41 4E 4B\n"
    "1754.854 prog 42 4C 41 4E 4B 20 43 48 45 43 4B 20 46 41 49 4C 0D 0A\n"
    "2205.245 pc 20 41 44 44 52 45 53 53\n"
    "2205.276 prog 30 30 30 31\n";

/// The controller set up as after start-up, with the recording as its programmer.
TranscriptProgrammer& replaying(Bench& bench, std::string_view recording) {
    open_line(bench);
    ControllerState& state = bench.state();
    state.device = Device::zt5b10;
    state.bit_verify_supported = device_supports_bit_verify(Device::zt5b10);
    state.link_status = LinkStatus::ready;
    auto transcript = parse_transcript(recording);
    EXPECT_TRUE(transcript.ok()) << transcript.error().what;
    return bench.programmer_from_transcript(transcript.ok() ? transcript.value() : Transcript{});
}

// When each of the programmer's runs began to cross, after the PC's last byte before it.
std::vector<std::int64_t> answer_gaps_us(Bench& bench) {
    std::vector<std::int64_t> gaps;
    const auto& bytes = bench.line().transcript();
    for (std::size_t index = 1; index < bytes.size(); ++index) {
        if (bytes[index].direction == WireDirection::programmer_to_pc &&
            bytes[index - 1].direction == WireDirection::pc_to_programmer) {
            gaps.push_back(bytes[index].time_us - bench.line().byte_time_us() -
                           bytes[index - 1].time_us);
        }
    }
    return gaps;
}

TEST(TranscriptProgrammer, ARecordedFailedBlankCheckFailsAgainAtTheRecordedPace) {
    Bench bench;
    TranscriptProgrammer& programmer = replaying(bench, recorded_blank_check);
    ASSERT_TRUE(bench.run([](Controller& ctl) { blank_check(ctl); }));

    const std::vector<WireRun> expected = {
        {0, WireDirection::pc_to_programmer, " NORLAKE SCZT5B10 BLANK"},
        {0, WireDirection::programmer_to_pc, "BLANK CHECK FAIL\r\n"},
        {0, WireDirection::pc_to_programmer, " ADDRESS"},
        {0, WireDirection::programmer_to_pc, "0001"},
    };
    std::vector<WireRun> runs = bench.wire().runs();
    for (WireRun& run : runs) {
        run.time_us = 0;
    }
    EXPECT_EQ(runs, expected);
    // As long after the command as recorded: 1754.854 - 1654.570 and 2205.276 - 2205.245.
    EXPECT_EQ(answer_gaps_us(bench), (std::vector<std::int64_t>{100'284, 31}));
    EXPECT_TRUE(programmer.replay().finished());

    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(bench.text(67, 8, 10), "$0000     ");
    ASSERT_EQ(bench.controller().journal.size(), 1u);
    EXPECT_EQ(bench.controller().journal.back().failing_address, 0x0000);
}

TEST(TranscriptProgrammer, AControllerThatAsksOtherwiseEndsTheReplayAndIsLeftWithoutTheAnswer) {
    Bench bench;
    TranscriptProgrammer& programmer = replaying(bench, recorded_blank_check);
    bench.state().gang_mode = true; // in gang mode the controller asks for the lamps instead
    ASSERT_TRUE(bench.run([](Controller& ctl) { blank_check(ctl); }));

    EXPECT_EQ(bench.wire().sent_by_programmer(), "BLANK CHECK FAIL\r\n");
    ASSERT_TRUE(programmer.replay().failure());
    EXPECT_EQ(describe(*programmer.replay().failure()),
              "replay: at line 3 byte 1: expected \" ADDRESS\" [20 41 44 44 52 45 53 53] but the "
              "controller sent \"LEDSTATUS\" [4C 45 44 53 54 41 54 55 53]");
    // The lamps never come: the failure stands, with no address to show.
    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(bench.text(67, 8, 10), "          ");
    ASSERT_EQ(bench.controller().journal.size(), 1u);
    EXPECT_EQ(bench.controller().journal.back().failing_address, std::nullopt);
}

} // namespace

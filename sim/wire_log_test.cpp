/*
 * Checks that the text form of a wire run and its parser agree in both directions, and that
 * malformed or unfinished lines yield no run. Whole WireRun values are compared, so time,
 * direction, bytes and lost count all have to match.
 */
#include "sim/wire_log.h"

#include <gtest/gtest.h>

namespace {

TEST(WireLog, WritesMillisecondsWithMicrosecondsAndReadsItBack) {
    // The second run passes its length explicitly, because its 0 byte would otherwise end the
    // string after 1A.
    const WireRun runs[] = {
        {1234567, WireDirection::pc_to_programmer, " IM"},
        {5, WireDirection::programmer_to_pc, std::string("\x1A\x00\xFF", 3)},
        {1000, WireDirection::pc_to_programmer, "\x13"},
        {2500, WireDirection::programmer_to_pc, "", 37},
    };
    const std::string lines[] = {"1234.567 pc 20 49 4D\n", "0.005 prog 1A 00 FF\n", "1.000 pc 13\n",
                                 "2.500 lost 37\n"};
    std::string log;
    for (std::size_t index = 0; index < std::size(runs); ++index) {
        EXPECT_EQ(format_wire_run(runs[index]), lines[index]);
        log += lines[index];
    }
    EXPECT_EQ(parse_wire_log(log), std::vector<WireRun>(std::begin(runs), std::end(runs)));
    EXPECT_EQ(format_wire_run({7, WireDirection::pc_to_programmer, ""}), "");
}

TEST(WireLog, ReadsWholeMillisecondsAndSkipsWhatIsNoRun) {
    // 812 whole milliseconds become 812 * 1000 = 812000 microseconds, and the CR LF adds nothing
    // to the bytes.
    const auto old_form = parse_wire_run("812 prog 50 52\r\n");
    ASSERT_TRUE(old_form);
    EXPECT_EQ(*old_form, (WireRun{812000, WireDirection::programmer_to_pc, "PR"}));

    for (const std::string_view line :
         {"", "812", "812 pc", "812 modem 41", "8x2 pc 41", "1.5555 pc 41", "1. pc 41", "812 pc 4",
          "812 pc 41 G0", "-3 pc 41", "812 lost", "812 lost 0", "812 lost 3x", "812 lost -3",
          "812 lost 41 42", "812 lost 1234567890123456"}) {
        EXPECT_FALSE(parse_wire_run(line)) << line;
    }
    // A line the writer has not finished is not read as a run of fewer bytes.
    EXPECT_EQ(parse_wire_log("1.000 pc 41\ngarbage\n2.000 prog 42 4").size(), 1u);
}

} // namespace

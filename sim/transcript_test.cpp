/*
 * Feeds small texts to parse_transcript and checks the runs, their line numbers and the exact
 * wording of refusals.
 */
#include "sim/transcript.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Transcript, ReadsEveryRunWithItsLineAndTheLastLineWithoutItsEnd) {
    const auto transcript =
        parse_transcript("0.169 prog 4D 52\r\n\n501.170 pc 20 49\n  \n502.000 lost 3\n650 prog 0A");
    ASSERT_TRUE(transcript.ok()) << transcript.error().what;
    const std::vector<TranscriptRun> expected = {
        {{169, WireDirection::programmer_to_pc, "MR"}, 1},
        {{501170, WireDirection::pc_to_programmer, " I"}, 3},
        {{502000, WireDirection::programmer_to_pc, "", 3}, 5},
        {{650000, WireDirection::programmer_to_pc, "\n"}, 6},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists.
    ASSERT_EQ(transcript.value().runs.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(transcript.value().runs[index].run, expected[index].run) << index;
        EXPECT_EQ(transcript.value().runs[index].line, expected[index].line) << index;
    }
    EXPECT_EQ(transcript.value().lines, 6);
}

TEST(Transcript, RefusesAMalformedLineNamingItsNumber) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // In turn: a byte with one digit, an unknown side after a blank line, no valid time with a
    // control character shown as "?", and 4,999 us after 5,000 us.
    const Case cases[] = {
        {"1.000 pc 41\n2.000 pc 4\n",
         "line 2: not a run (<ms> pc|prog <hex bytes>, or <ms> lost <count>): \"2.000 pc 4\""},
        {"1.000 pc 41\n\n1.5 modem 41\n",
         "line 3: not a run (<ms> pc|prog <hex bytes>, or <ms> lost <count>): \"1.5 modem 41\""},
        {"junk\x01\n", "line 1: not a run (<ms> pc|prog <hex bytes>, or <ms> lost <count>): "
                       "\"junk?\""},
        {"5.000 pc 41\n4.999 prog 42\n", "line 2: earlier than the line before: \"4.999 prog 42\""},
    };
    for (const Case& c : cases) {
        const auto transcript = parse_transcript(c.text);
        ASSERT_FALSE(transcript.ok()) << c.text;
        EXPECT_EQ(transcript.error().code, EINVAL);
        EXPECT_EQ(transcript.error().what, c.error);
    }
}

} // namespace

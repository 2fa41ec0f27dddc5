/*
 * Checks the line judgements on records built by the record helper and on a few lines written out
 * by hand. Where a function has many kinds of input, a table of cases runs in a loop and a failure
 * prints its line.
 */
#include "operations/read_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/reader_test_support.h"

namespace {

using reader_test::record;
using reader_test::repeat;

TEST(ReadLines, OnlyAWholeUpperCaseSixteenByteRecordIsPlain) {
    const std::string good = record(0x0120, repeat("A5", 16));
    // The lower-case row replaces the first 41 characters, mark to last data digit, and keeps the
    // checksum of good, so just the letter case differs.
    const struct {
        const char* what;
        std::string line;
        bool plain;
    } cases[] = {
        {"a record", good, true},
        {"with its CR", good + "\r", true},
        {"noise before it", "x" + good, false},
        {"noise after it", good + "Z", false},
        {"lower-case digits", ":10012000a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5" + good.substr(41), false},
        {"eight bytes", record(0x0120, repeat("A5", 8)), false},
        {"another type", record(0x0120, repeat("A5", 16), 2), false},
        {"a digit short", good.substr(0, good.size() - 1), false},
        {"the end record", std::string(END_RECORD), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_record(c.line), c.plain) << c.what << ": " << c.line;
    }
    EXPECT_EQ(record_start(good), 0x0120);
}

TEST(ReadLines, ARecordsChecksumHoldsOnlyForTheBytesItWasMadeFor) {
    const std::string good = record(0x0400, repeat("FF", 16));
    EXPECT_TRUE(checksum_holds(good));
    std::string changed = good;
    // Data digits stand at 9 to 40, so 12 is the low digit of the second byte: FF becomes FE and
    // the sum is one short of a multiple of 256.
    changed[12] = 'E'; // one data digit
    EXPECT_FALSE(checksum_holds(changed));
}

TEST(ReadLines, TheEndRecordIsTypeOneWhereverItsMarkStands) {
    EXPECT_TRUE(is_end_record(END_RECORD));
    EXPECT_TRUE(is_end_record("\r:00000001FF"));
    EXPECT_FALSE(is_end_record(record(0, repeat("00", 16))));
    EXPECT_FALSE(is_end_record(":0000"));
}

TEST(ReadLines, AnErrorLineNamesTheLinesFaultUnlessItReportsThePart) {
    const struct {
        const char* line;
        bool secured;
        LineFault fault;
    } cases[] = {
        {"PROGRAM FAIL", false, LineFault::none},
        {"DEVICE SECURED", true, LineFault::none},
        {"COMMS ERROR", false, LineFault::comms_report},
        {"RESET", false, LineFault::programmer_reset},
        {"Incomplete File", false, LineFault::short_read},
    };
    for (const auto& c : cases) {
        ControllerState state;
        // The flag decides here, not the word: "DEVICE SECURED" with the flag clear would come out
        // as short_read.
        state.device_secured = c.secured;
        EXPECT_EQ(fault_of_report(state, c.line), c.fault) << c.line;
    }
}

} // namespace

/*
 * Table-driven checks of both hexadecimal conversions, covering digits lost above the limit,
 * padding and rejected texts.
 */
#include "core/hex_text.h"

#include <gtest/gtest.h>

#include "core/controller_state.h"

namespace {

TEST(HexValue, ReadsUpperCaseHexadecimalAndFlagsAnythingElse) {
    struct Case {
        const char* text;
        int value;
        bool error;
    };
    const Case cases[] = {
        {"00", 0, false},       {"FF", 255, false},      {"7", 7, false},
        {"07FF", 0x7FF, false}, {"7FFF", 0x7FFF, false}, {"12345", 0x2345, false},
        {"", 0, true},          {"..", 0, true},         {"ff", 0, true},
        {"1G", 0, true},        {"12\r", 0, true},       {" 12", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a new state: hex_value only raises the flag, so one bad text would mark
        // the cases after it.
        ControllerState state;
        EXPECT_EQ(hex_value(state, c.text), c.value);
        EXPECT_EQ(state.operation_error, c.error);
    }
}

TEST(HexText, GivesTheLowDigitsPaddedWithZeros) {
    struct Case {
        int value;
        int width;
        const char* text;
    };
    // 0x1AB at width 2 loses its top digit, -1 shows its low 16 bits as FFFF, and 0xBEEF at width
    // 8 gains four zeros.
    const Case cases[] = {
        {0, 2, "00"},         {0xAB, 2, "AB"},         {0x1AB, 2, "AB"},
        {0x7F0, 4, "07F0"},   {0xF800, 4, "F800"},     {-1, 4, "FFFF"},
        {0x12345, 4, "2345"}, {0xBEEF, 8, "0000BEEF"}, {5, 1, "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_text(c.value, c.width), c.text) << c.value << "/" << c.width;
    }
}

} // namespace

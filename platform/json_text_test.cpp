/*
 * Runs json_string over a table of byte strings and compares each whole result, outer quotes
 * included.
 */
#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(JsonText, StringsKeepValidUtf8AndEscapeEveryOtherByte) {
    // The views take their length from plain literals, so a row with a zero byte would be cut
    // there.
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view quoted;
    };
    // Some literals are split because a hex escape would swallow the following A as another digit.
    // In the surrogate row ED allows a second byte only up to 9F, so A0 fails and each byte is
    // escaped alone.
    const Case cases[] = {
        {"two, three and four bytes", "\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80",
         "\"\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80\""},
        {"a legacy code page byte", "PR\x8EG.HEX", "\"PR\\u008eG.HEX\""},
        {"a stray continuation byte",
         "\x80"
         "A",
         "\"\\u0080A\""},
        {"a sequence cut short by the end", "A\xE2\x82", "\"A\\u00e2\\u0082\""},
        {"a sequence cut short by ASCII",
         "\xC3"
         "A",
         "\"\\u00c3A\""},
        {"an overlong form", "\xC0\xAF", "\"\\u00c0\\u00af\""},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\"\\u00e0\\u0080\\u00af\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
        {"the byte FF", "\xFF", "\"\\u00ff\""},
        {"delete and a tab", "\x7F\t", "\"\\u007f\\u0009\""},
    };
    for (const Case& c : cases) {
        // A mismatch names its row and the later rows still run.
        EXPECT_EQ(json_string(c.text), c.quoted) << c.what;
    }
}

} // namespace

#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

std::vector<int> drain(KeyDecoder& decoder) {
    std::vector<int> codes;
    while (decoder.has_key()) {
        codes.push_back(decoder.take_key());
    }
    return codes;
}

// Feeds bytes as one burst (all at the same moment), as a terminal's single write arrives.
std::vector<int> decode_burst(std::string_view bytes) {
    KeyDecoder decoder(50);
    for (char byte : bytes) {
        decoder.push(static_cast<std::uint8_t>(byte), 1000);
    }
    std::vector<int> codes = drain(decoder);
    EXPECT_FALSE(decoder.deadline().has_value()) << "left a sequence pending";
    return codes;
}

struct Case {
    std::string_view bytes;
    std::vector<int> codes;
    std::string_view what;
};

const Case terminal_sequences[] = {
    // Function keys in the forms of xterm, VTE, tmux and screen, and the Linux console.
    {"\x1bOP", {0, 59}, "F1 xterm/VTE/tmux"},
    {"\x1bOS", {0, 62}, "F4 xterm"},
    {"\x1b[11~", {0, 59}, "F1 old xterm / rxvt"},
    {"\x1b[14~", {0, 62}, "F4 old xterm"},
    {"\x1b[15~", {0, 63}, "F5"},
    {"\x1b[17~", {0, 64}, "F6"},
    {"\x1b[21~", {0, 68}, "F10"},
    {"\x1b[[A", {0, 59}, "F1 Linux console"},
    {"\x1b[[E", {0, 63}, "F5 Linux console"},
    // Alt and Ctrl with function keys: both give the Alt+F codes.
    {"\x1b[1;3P", {0, 104}, "Alt+F1 xterm"},
    {"\x1b[1;3S", {0, 107}, "Alt+F4 xterm"},
    {"\x1b[15;3~", {0, 108}, "Alt+F5"},
    {"\x1b[21;3~", {0, 113}, "Alt+F10"},
    {"\x1b[1;5P", {0, 104}, "Ctrl+F1"},
    {"\x1b[15;5~", {0, 108}, "Ctrl+F5"},
    {"\x1b[21;5~", {0, 113}, "Ctrl+F10"},
    {"\x1bO3P", {0, 104}, "Alt+F1 in SS3 form"},
    {"\x1b[1;2P", {0, 59}, "Shift+F1 counts as F1"},
    // Alt+letter, either case.
    {"\x1bx", {0, 45}, "Alt+X"},
    {"\x1bX", {0, 45}, "Alt+Shift+X"},
    {"\x1b"
     "a",
     {0, 30},
     "Alt+A"},
    {"\x1bz", {0, 44}, "Alt+Z"},
    {"\x1bm", {0, 50}, "Alt+M"},
    // Cursor keys: normal and application mode, with modifiers.
    {"\x1b[A", {0, 72}, "Up"},
    {"\x1b[B", {0, 80}, "Down"},
    {"\x1b[C", {0, 77}, "Right"},
    {"\x1b[D", {0, 75}, "Left"},
    {"\x1bOA", {0, 72}, "Up application mode"},
    {"\x1bOD", {0, 75}, "Left application mode"},
    {"\x1b[1;2A", {0, 72}, "Shift+Up"},
    {"\x1b[1;5C", {0, 77}, "Ctrl+Right"},
    // Home and End in every form.
    {"\x1b[H", {0, 71}, "Home xterm"},
    {"\x1b[F", {0, 79}, "End xterm"},
    {"\x1bOH", {0, 71}, "Home xterm application mode"},
    {"\x1bOF", {0, 79}, "End xterm application mode"},
    {"\x1b[1~", {0, 71}, "Home tmux/screen/Linux console"},
    {"\x1b[4~", {0, 79}, "End tmux/screen/Linux console"},
    {"\x1b[7~", {0, 71}, "Home rxvt"},
    {"\x1b[8~", {0, 79}, "End rxvt"},
    {"\x1b[5~", {0, 73}, "PgUp"},
    {"\x1b[6~", {0, 81}, "PgDn"},
    {"\x1b[2~", {0, 82}, "Insert"},
    {"\x1b[3~", {0, 83}, "Delete"},
    // Plain keys.
    {"\r", {13}, "Enter as CR"},
    {"\n", {13}, "Enter as LF"},
    {"\r\n", {13}, "CR LF is one Enter"},
    {"\r\r", {13, 13}, "two Enters"},
    {"\x7f", {8}, "Backspace as DEL"},
    {"\x08", {8}, "Backspace as BS"},
    {"a?1", {'a', '?', '1'}, "ASCII"},
    {"\t", {9}, "Tab"},
    // Sequences that mean no PC key are dropped whole, and what follows still counts.
    {"\x1b[24~q", {'q'}, "F12 unknown"},
    {"\x1b[?1;2cq", {'q'}, "a terminal's attribute report"},
    {"\x1b[12;40Rq", {'q'}, "a cursor position report"},
    {"\x1bOxq", {'q'}, "unknown SS3"},
    {"\x1b[1;3P\x1b[A", {0, 104, 0, 72}, "two keys in one burst"},
    // Esc followed by a non-letter is Esc, then that key.
    {"\x1b"
     "1",
     {27, '1'},
     "Esc then 1"},
    // UTF-8 from the terminal: code page 437 characters come back, others are dropped.
    {"\xc3\xa9", {0x82}, "e acute"},
    {"\xc3\xbc", {0x81}, "u umlaut"},
    {"\xe2\x96\x91", {0xB0}, "light shade"},
    {"\xe2\x82\xac"
     "a",
     {'a'},
     "euro sign has no code page 437 byte"},
    {"\x80"
     "a",
     {'a'},
     "stray continuation byte"},
    {"\xc3"
     "a",
     {'a'},
     "cut UTF-8 character"},
    // A NUL (Ctrl+Space) would read as the first half of an extended key: it is dropped.
    {std::string_view("\0-", 2), {'-'}, "Ctrl+Space then -"},
    {std::string_view("\x1b\0x", 3), {27, 'x'}, "Esc, NUL, x"},
    {std::string_view("\x1b[\0A", 4), {'A'}, "NUL inside a sequence"},
    {std::string_view("\xc3\0a", 3), {'a'}, "NUL inside UTF-8"},
};

TEST(KeyDecoder, TerminalSequencesGivePcCodes) {
    for (const Case& entry : terminal_sequences) {
        EXPECT_EQ(decode_burst(entry.bytes), entry.codes) << entry.what;
    }
}

// Each function key in each form the terminals send, so that no number of the
// "ESC [ n ~" series (16 is skipped) or letter of the SS3 series is off by one.
TEST(KeyDecoder, EveryFunctionKeyInEveryForm) {
    struct Form {
        std::string_view what;
        int first_code;
        std::vector<std::string_view> keys; // from F1 on
    };
    const Form forms[] = {
        {"xterm, VTE, tmux, screen",
         59,
         {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
          "\x1b[20~", "\x1b[21~"}},
        {"Linux console", 59, {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E"}},
        {"Alt",
         104,
         {"\x1b[1;3P", "\x1b[1;3Q", "\x1b[1;3R", "\x1b[1;3S", "\x1b[15;3~", "\x1b[17;3~",
          "\x1b[18;3~", "\x1b[19;3~", "\x1b[20;3~", "\x1b[21;3~"}},
        {"Ctrl, giving the Alt codes",
         104,
         {"\x1b[1;5P", "\x1b[1;5Q", "\x1b[1;5R", "\x1b[1;5S", "\x1b[15;5~", "\x1b[17;5~",
          "\x1b[18;5~", "\x1b[19;5~", "\x1b[20;5~", "\x1b[21;5~"}},
    };
    for (const Form& form : forms) {
        for (std::size_t index = 0; index < form.keys.size(); ++index) {
            const int code = form.first_code + static_cast<int>(index);
            EXPECT_EQ(decode_burst(form.keys[index]), (std::vector<int>{0, code}))
                << form.what << " F" << index + 1;
        }
    }
}

TEST(KeyDecoder, LoneEscapeResolvesAfterTheDelay) {
    KeyDecoder decoder(50);
    decoder.push(0x1B, 1000);
    ASSERT_EQ(decoder.deadline(), 1050);
    decoder.on_timeout(1049);
    EXPECT_FALSE(decoder.has_key());
    decoder.on_timeout(1050);
    EXPECT_EQ(drain(decoder), std::vector<int>{27});
    EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoder, EscapeDelayIsAParameter) {
    KeyDecoder decoder(10);
    decoder.push(0x1B, 0);
    EXPECT_EQ(decoder.deadline(), 10);
}

TEST(KeyDecoder, SequenceSpreadWithinTheDelayStillDecodes) {
    KeyDecoder decoder(50);
    decoder.push(0x1B, 0);
    decoder.push('[', 40);
    decoder.push('2', 80); // each byte restarts the wait
    decoder.push('1', 120);
    decoder.push('~', 160);
    EXPECT_EQ(drain(decoder), (std::vector<int>{0, 68}));
}

TEST(KeyDecoder, SequenceCutByTheTimeoutIsDropped) {
    KeyDecoder decoder(50);
    decoder.push(0x1B, 0);
    decoder.push('[', 0);
    decoder.push('1', 0);
    decoder.push('5', 0);
    decoder.on_timeout(50);
    EXPECT_FALSE(decoder.has_key());
    // The rest arriving late is ordinary typing.
    decoder.push('~', 200);
    EXPECT_EQ(drain(decoder), std::vector<int>{'~'});

    // ESC O is the start of an SS3 key as well, not Alt+O, when nothing follows.
    decoder.push(0x1B, 300);
    decoder.push('O', 300);
    decoder.on_timeout(350);
    EXPECT_FALSE(decoder.has_key());
}

TEST(KeyDecoder, LateByteResolvesTheEscapeFirst) {
    KeyDecoder decoder(50);
    decoder.push(0x1B, 0);
    decoder.push('x', 51); // no on_timeout call in between
    EXPECT_EQ(drain(decoder), (std::vector<int>{27, 'x'}));
}

TEST(KeyDecoder, EscEscIsOneEscAndANewStart) {
    KeyDecoder decoder(50);
    decoder.push(0x1B, 0);
    decoder.push(0x1B, 0);
    EXPECT_EQ(drain(decoder), std::vector<int>{27});
    decoder.push('O', 0);
    decoder.push('P', 0);
    EXPECT_EQ(drain(decoder), (std::vector<int>{0, 59}));

    decoder.push(0x1B, 100);
    decoder.push(0x1B, 100);
    decoder.on_timeout(150);
    EXPECT_EQ(drain(decoder), (std::vector<int>{27, 27}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole) {
    KeyDecoder decoder(50);
    for (char byte : std::string_view("\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13~z")) {
        decoder.push(static_cast<std::uint8_t>(byte), 0);
    }
    EXPECT_EQ(drain(decoder), std::vector<int>{'z'});
}

} // namespace

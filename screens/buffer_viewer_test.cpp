/*
 * Drives the viewer with queued keys on a Bench and then inspects the screen, the colours and the
 * controller state. The result of run tells the two endings apart: true when the viewer returned
 * by itself, false when it was still waiting after the keys ran out. Tests of scrolling and
 * drawing rely on the second ending, because the page is then still on the screen. One test calls
 * crypt_code_buffer directly, without the viewer.
 */
#include "screens/buffer_viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "help/help_texts.h"
#include "platform/temporary_directory.h"

namespace {

// Stores the first two characters as the location's digits, so the text must have at least two.
void put(Bench& bench, int address, const char* text) {
    bench.controller().code_buffer.locations[static_cast<std::size_t>(address)] = {text[0],
                                                                                   text[1]};
}

// The address of the first and the last line on the page.
std::string page_range(Bench& bench) {
    // The address starts in column 4, after the frame and two blanks; rows 2 and 19 hold the first
    // and the last of the 18 lines.
    return bench.text(4, 2, 4) + "-" + bench.text(4, 19, 4);
}

TEST(BufferViewer, DrawsThePageBarsAndFillIndicator) {
    Bench bench;
    bench.state().device = Device::zt3a00;
    bench.state().fill_percent = 7;
    put(bench, 0x00, "41");
    put(bench, 0x01, "7F");
    put(bench, 0x02, "1F");
    put(bench, 0x03, "12");
    put(bench, 0x04, "FF");
    put(bench, 0x05, "34");

    // No key is queued, so the viewer draws its first page and is still waiting when the run ends.
    EXPECT_FALSE(bench.run([](Controller& ctl) { view_buffer(ctl); }));

    // 7F and 1F lie just outside the printable range on either side and must show as dots, as must
    // FF and the undefined locations.
    EXPECT_EQ(bench.rectangle(1, 1, 80, 3),
              R"(╔══════════════════════════════ Type ? for Help ═══════════════════════════════╗
║  0000   41 7F 1F 12 FF 34 .. .. .. .. .. .. .. .. .. ..   A....4..........   ║
║  0010   .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..   ................   ║
)");
    // The eighteenth line starts at 17 * 16 = 272, which is 0110.
    EXPECT_EQ(bench.text(4, 19, 4), "0110");
    // Encryption mode is not switched on here, so the bar has a gap where F3 would stand.
    EXPECT_EQ(
        bench.rectangle(1, 21, 80, 25),
        std::string(
            R"(                ↑     ↓     PgUp      PgDn      Home     End                    
                                                                                
F1. Save To File     F2. Flush Buffer                                 F10. Quit 
                                                                                
                                                                      7%  Full  
)"));
    // One sample for each colour: data, frame, key cap, key name, bar text and the "Full" label.
    EXPECT_EQ(bench.attribute(3, 2), on_black(Colour::white));
    EXPECT_EQ(bench.attribute(1, 1), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(16, 21), colours(Colour::black, Colour::light_grey));
    EXPECT_EQ(bench.attribute(1, 23), on_black(Colour::light_cyan));
    EXPECT_EQ(bench.attribute(5, 23), on_black(Colour::light_grey));
    EXPECT_EQ(bench.attribute(75, 25), on_black(Colour::yellow));
}

// The range is the first and last line address expected once the keys have been handled.
struct ScrollCase {
    int device;
    const char* keys;
    const char* range;
};

// The last top is the ROM size less 288: 1024 gives 02E0, 2048 gives 06E0 and 8192 gives 1EE0. A
// third PgDn asks for 0360 and is held at 02E0. "End Up" and "End PgUp" show that the stored
// address is clamped as well as the drawn one, since they move on from 02E0. "Down PgUp" asks for
// -272 and stops at 0, and F9 and "a" must change nothing.
constexpr ScrollCase scroll_cases[] = {
    {Device::zt3a00, "Up", "0000-0110"},
    {Device::zt3a00, "Down", "0010-0120"},
    {Device::zt3a00, "PgDn", "0120-0230"},
    {Device::zt3a00, "PgDn PgDn", "0240-0350"},
    {Device::zt3a00, "PgDn PgDn PgDn", "02E0-03F0"},
    {Device::zt3a00, "End", "02E0-03F0"},
    {Device::zt3a00, "End Down", "02E0-03F0"},
    {Device::zt3a00, "End Up", "02D0-03E0"},
    {Device::zt3a00, "End PgUp", "01C0-02D0"},
    {Device::zt3a00, "Down PgUp", "0000-0110"},
    {Device::zt3a00, "End Home", "0000-0110"},
    {Device::zt3a00, "End F9 a", "02E0-03F0"},
    {Device::zt6b20, "End", "1EE0-1FF0"},
    {Device::zt3a01, "End", "06E0-07F0"},
};

TEST(BufferViewer, ScrollsWithinTheRom) {
    for (const ScrollCase& test : scroll_cases) {
        SCOPED_TRACE(test.keys);
        // A new Bench for each case keeps the address and the screen of one from reaching the
        // next.
        Bench bench;
        bench.state().device = static_cast<std::int16_t>(test.device);
        bench.keys(test.keys);

        bench.run([](Controller& ctl) { view_buffer(ctl); });

        EXPECT_EQ(page_range(bench), test.range);
    }
}

TEST(BufferViewer, LeaveKeysCloseTheWindowAndClearTheBarEnds) {
    for (const char* key : {"F10", "Esc", "Q", "q", "X", "x"}) {
        SCOPED_TRACE(key);
        Bench bench;
        // The viewer's window covers this row, so the text can only be found again if closing
        // brings back what was underneath.
        bench.screen().write_at(1, 5, "main screen");
        bench.keys(std::string("Down ") + key);

        // True here means that the key really ended the viewer; a key that was ignored would give
        // false.
        EXPECT_TRUE(bench.run([](Controller& ctl) { view_buffer(ctl); }));

        EXPECT_EQ(bench.controller().windows.open_count, 0);
        EXPECT_EQ(bench.text(1, 5, 11), "main screen");
        // Columns 70 to 80 held "F10. Quit", and columns 71 to 80 of row 25 the fill figure and
        // "Full".
        EXPECT_EQ(bench.text(70, 23, 11), std::string(11, ' '));
        EXPECT_EQ(bench.text(71, 25, 10), std::string(10, ' '));
        EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
    }
}

TEST(BufferViewer, ARefusedWindowEndsTheViewerAtOnce) {
    Bench bench;
    // With nothing to allocate from, opening the window is refused. No key is queued, so a true
    // result shows that the key loop was never entered.
    bench.controller().windows.allocation_budget = 0;

    EXPECT_TRUE(bench.run([](Controller& ctl) { view_buffer(ctl); }));

    EXPECT_EQ(bench.controller().windows.open_count, 0);
}

TEST(BufferViewer, FlushEmptiesBothBuffersWithoutAsking) {
    Bench bench;
    ControllerState& state = bench.state();
    state.config.encryption_enabled = true;
    state.hex_file_name = "PROG.HEX";
    state.buffer_source_text = "PROG.HEX";
    state.checksum_text = "$1234";
    state.encryption_buffer_empty = false;
    state.fill_percent = 55;
    put(bench, 0x0300, "12");
    bench.controller().encryption_buffer.entries[3] = {'3', 'C'};
    // PgDn moves away from the first page, so that the return to 0000 can be seen. No key follows
    // F2, so a question would be left unanswered and the buffers would stay full.
    bench.keys("PgDn F2");

    bench.run([](Controller& ctl) { view_buffer(ctl); });

    for (const Location& location : bench.controller().code_buffer.locations) {
        ASSERT_EQ(location, undefined_location);
    }
    for (const Location& entry : bench.controller().encryption_buffer.entries) {
        ASSERT_EQ(entry, erased_location);
    }
    EXPECT_TRUE(state.encryption_buffer_empty);
    EXPECT_EQ(state.buffer_source_text, " ***** EMPTY ***** ");
    EXPECT_EQ(state.checksum_text, "----");
    // The file name outlives the flush; only the source text and the checksum are reset.
    EXPECT_EQ(state.hex_file_name, "PROG.HEX");
    EXPECT_EQ(page_range(bench), "0000-0110");
    EXPECT_EQ(bench.text(20, 25, 19), " ***** EMPTY ***** ");
    // The figure was 55 before, so this also shows that no digit of it is left behind.
    EXPECT_EQ(bench.text(71, 25, 9), "0%  Full ");
}

TEST(BufferViewer, CryptTwiceRestoresTheBufferAndKeepsThePage) {
    Bench bench;
    ControllerState& state = bench.state();
    state.config.encryption_enabled = true;
    state.device = Device::zt3a01;
    for (int address = 0; address < 0x20; ++address) {
        put(bench, address, "A5");
    }
    put(bench, 0x40, "00");
    bench.controller().encryption_buffer.entries[5] = {'3', 'C'};
    // Copied before the first F3, as the reference for the second one.
    const CodeBuffer original = bench.controller().code_buffer;
    bench.keys("Down F3");

    bench.run([](Controller& ctl) { view_buffer(ctl); });

    // Down had moved the top to 0010, and F3 must not send it back to 0000.
    EXPECT_EQ(bench.text(4, 2, 4), "0010");
    const auto& crypted = bench.controller().code_buffer.locations;
    // The result has a one wherever data and table bits agree: A5 with 3C gives 66. A table byte
    // of FF therefore leaves the data alone, and an undefined location counts as FF, which gives
    // 3C. Entry 5 serves both 0x05 and 0x45.
    EXPECT_EQ(crypted[0x05], (Location{'6', '6'}));
    EXPECT_EQ(crypted[0x06], (Location{'A', '5'})); // table byte FF
    EXPECT_EQ(crypted[0x45], (Location{'3', 'C'})); // undefined with table byte 3C

    bench.keys("F3");
    bench.run([](Controller& ctl) { view_buffer(ctl); });

    // 66 with 3C gives A5 again, and 3C with 3C gives FF, which is stored as undefined, so even
    // the empty locations return to their first state.
    EXPECT_EQ(bench.controller().code_buffer.locations, original.locations);
    EXPECT_EQ(bench.text(45, 23, 3), "F3.");
    EXPECT_EQ(bench.text(72, 21, 8), std::string(8, ' '));
}

TEST(BufferViewer, CryptIsNotOfferedOutsideEncryptionMode) {
    Bench bench;
    put(bench, 0x05, "A5");
    bench.controller().encryption_buffer.entries[5] = {'3', 'C'};
    const CodeBuffer original = bench.controller().code_buffer;
    // Neither F3 nor its help key may act in this mode; the final Down proves that the viewer is
    // still reading keys.
    bench.keys("F3 Alt+F3 Down");

    bench.run([](Controller& ctl) { view_buffer(ctl); });

    EXPECT_EQ(bench.controller().code_buffer.locations, original.locations);
    EXPECT_EQ(bench.text(45, 23, 3), "   ");
    // Alt+F3 opened nothing, so Down was read as a key of the viewer.
    EXPECT_EQ(page_range(bench), "0010-0120");
}

struct HelpCase {
    const char* key;
    int topic;
};

constexpr HelpCase help_cases[] = {
    {"?", 36}, {"Alt+F1", 13}, {"Alt+F2", 14}, {"Alt+F3", 52}, {"Alt+F10", 15},
};

TEST(BufferViewer, HelpKeysShowTheirTopicAndSwallowTheClosingKey) {
    for (const HelpCase& test : help_cases) {
        SCOPED_TRACE(test.key);
        Bench bench;
        bench.state().config.encryption_enabled = true;
        // Filled while the help window is open, because its text is gone once the closing key has
        // been read.
        std::vector<std::string> help_lines;
        bench.keys(test.key);
        // Were the closing key not swallowed, PgDn would scroll; were only its first half
        // swallowed, its 81 would read as "Q" and leave.
        bench.keys_when(
            [&] {
                // The viewer's own window counts as one, so two means that the help is open. Until
                // then PgDn is held back.
                if (bench.controller().windows.open_count < 2) {
                    return false;
                }
                for (int row = 3; row < 3 + help_rows; ++row) {
                    help_lines.push_back(bench.text(3, row, help_columns));
                }
                return true;
            },
            "PgDn");
        // With PgDn swallowed, this is the one key that scrolls, hence the range 0010-0120 below.
        bench.keys("Down");

        EXPECT_FALSE(bench.run([](Controller& ctl) { view_buffer(ctl); }));

        // Every line, so that a topic opening with a blank line is told apart too.
        const std::vector<std::string_view> expected =
            help_text(static_cast<HelpTopic>(test.topic), true);
        // Must hold before the lines are indexed. It fails with an empty list if the help never
        // opened.
        ASSERT_EQ(help_lines.size(), static_cast<std::size_t>(help_rows));
        for (std::size_t line = 0; line < expected.size(); ++line) {
            // The screen gives back full-width rows, so the expected line is padded with blanks to
            // the same width.
            EXPECT_EQ(help_lines[line],
                      std::string(expected[line]) +
                          std::string(
                              static_cast<std::size_t>(help_columns) - expected[line].size(), ' '));
        }
        EXPECT_EQ(page_range(bench), "0010-0120");
        EXPECT_EQ(bench.controller().windows.open_count, 1);
        // The data area's white must be in force again after the help has closed.
        EXPECT_EQ(bench.screen().attribute(), on_black(Colour::white));
    }
}

TEST(BufferViewer, SaveKeepsThePageAndRedrawsTheBars) {
    TemporaryDirectory directory;
    Bench bench;
    put(bench, 0x20, "5A");
    bench.keys("Down F1");
    // Answers the file name question that F1 brings up; the name ends up as OUT.HEX.
    bench.type("out");
    bench.keys("Enter");

    {
        // Bound to this block, so that the file lands in the temporary directory and the guard is
        // gone before the checks.
        const WorkingDirectory inside(directory.path());
        bench.run([](Controller& ctl) { view_buffer(ctl); });
    }

    EXPECT_TRUE(directory.exists("OUT.HEX"));
    EXPECT_EQ(page_range(bench), "0010-0120");
    EXPECT_EQ(bench.text(1, 23, 3), "F1.");
}

TEST(CryptCodeBuffer, WithACleanTableOnlyDefinedFfBecomesUndefinedAndTheProgressIsCleared) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt3a00;
    // Addresses 1021 to 1023 are the end of a ROM of 1024 bytes. With table bytes of FF the data
    // keeps its value, but a result of FF is stored as undefined, so 1022 turns into "..".
    put(bench, 1021, "12");
    put(bench, 1022, "FF");
    put(bench, 1023, "00");
    put(bench, 1024, "FF"); // beyond the ROM: untouched
    // Marks the row so that the extent of the clearing shows: columns 1 to 71 keep their marks,
    // and 72 to 80 are blank.
    bench.screen().write_at(1, 21, std::string(79, '#'));

    crypt_code_buffer(ctl);
    std::string kept;
    for (std::size_t address = 1021; address <= 1024; ++address) {
        kept += location_text(ctl.code_buffer.locations[address]);
    }
    EXPECT_EQ(kept, "12..00FF");
    EXPECT_EQ(bench.text(1, 21, 80), std::string(71, '#') + std::string(9, ' '));
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

} // namespace

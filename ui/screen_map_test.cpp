/*
 * Runs the screen-map routines on a Bench and reads characters, attributes and the cursor back by
 * absolute position. Each test first dirties the screen or loads the state, then calls the
 * routine, so that a cell left unwritten or a stray write shows. No Bench is shared: each test
 * builds its own, and the indicator table one for each case. Besides the cells, three of the tests
 * check the rest state: cursor at column 1 of row 24, light grey on black.
 */
#include "ui/screen_map.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/bench.h"

namespace {

// Fills rows with a marker in a colour, as a previous dialogue might have left them.
void stain_rows(TextScreen& screen, int first_row, int last_row, int colour, int background) {
    screen.text_colour(colour);
    screen.text_background(background);
    for (int row = first_row; row <= last_row; ++row) {
        // 79 characters leave column 80 alone, which is why the surviving rows are read back 79
        // columns wide.
        screen.write_at(1, row, std::string(79, 'x'));
    }
}

TEST(ScreenMap, ClearStatusLinesBlanksThePromptRowsOnBlackWhateverTheColours) {
    Bench bench;
    // One more row is stained on either side than may be blanked (20 and 24 around 21 to 23), so a
    // loop running a row too far is caught below.
    stain_rows(bench.screen(), 20, 24, Colour::yellow, Colour::blue);
    // The colours in force at the call differ from the stain and from the expected result, so the
    // routine has to set its own.
    bench.screen().text_colour(Colour::white + Colour::blink);
    bench.screen().text_background(Colour::red);

    bench.run([](Controller& ctl) { clear_status_lines(ctl); });

    const std::string blank(80, ' ');
    for (int row = 21; row <= 23; ++row) {
        EXPECT_EQ(bench.text(1, row, 80), blank) << "row " << row;
        EXPECT_EQ(bench.attribute(1, row), on_black(Colour::light_grey)) << "row " << row;
        EXPECT_EQ(bench.attribute(80, row), on_black(Colour::light_grey)) << "row " << row;
    }
    for (int row : {20, 24}) {
        EXPECT_EQ(bench.text(1, row, 79), std::string(79, 'x')) << "row " << row;
        EXPECT_EQ(bench.attribute(1, row), colours(Colour::yellow, Colour::blue));
    }
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

// One state of the two flags and the side strip it must give: three rows of 14 columns, each ended
// by a newline as in the result of bench.rectangle.
struct IndicatorCase {
    const char* name;
    bool encryption_enabled;
    bool buffer_empty;
    const char* strip; // columns 67 to 80, rows 18 to 20
};

// In the last case the buffer is empty but the strip stays blank: the notice about the empty
// buffer depends on the mode being on.
constexpr IndicatorCase indicator_cases[] = {
    {"on, buffer empty", true, true,
     "* ENCRYPT ON *\n"
     "ENCRYPT BUFFER\n"
     "  IS  EMPTY   \n"},
    {"on, buffer loaded", true, false,
     "* ENCRYPT ON *\n"
     "              \n"
     "              \n"},
    {"off", false, true,
     "              \n"
     "              \n"
     "              \n"},
};

TEST(ScreenMap, EncryptionIndicatorShowsModeAndEmptyBuffer) {
    for (const IndicatorCase& test : indicator_cases) {
        SCOPED_TRACE(test.name);
        Bench bench;
        // Start from the fullest indicator so that every blank below had to be written.
        bench.state().config.encryption_enabled = true;
        bench.run([](Controller& ctl) { show_encryption_indicator(ctl); });
        bench.state().config.encryption_enabled = test.encryption_enabled;
        bench.state().encryption_buffer_empty = test.buffer_empty;

        bench.run([](Controller& ctl) { show_encryption_indicator(ctl); });

        EXPECT_EQ(bench.rectangle(67, 18, 80, 20), test.strip);
        if (test.encryption_enabled) {
            // An attribute byte keeps the foreground in bits 0 to 3, the background in bits 4 to 6
            // and blink in bit 7, so 0x40 is background 4, red. The asterisks at columns 67 and 80
            // blink, while the cells between them are steady.
            const auto blinking_white_on_red = Colour::blink | 0x40 | Colour::white;
            EXPECT_EQ(bench.attribute(67, 18), blinking_white_on_red);
            EXPECT_EQ(bench.attribute(80, 18), blinking_white_on_red);
            EXPECT_EQ(bench.attribute(68, 18), colours(Colour::white, Colour::red));
            EXPECT_EQ(bench.attribute(79, 18), colours(Colour::white, Colour::red));
        } else {
            // 0x70 keeps the three background bits, so the foreground of the blank strip is left
            // open.
            EXPECT_EQ(bench.attribute(67, 18) & 0x70, 0) << "a blank indicator is on black";
        }
        EXPECT_EQ(bench.attribute(67, 19), on_black(Colour::white));
        EXPECT_EQ(bench.attribute(69, 20), on_black(Colour::white));
        EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
        EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
        EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
    }
}

TEST(BufferStatus, DrawsLabelsAndTextsInTheirColoursOnRow25) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.buffer_source_text = ".../PROG.HEX";
    ctl.state.checksum_text = "ERROR @ $01F0";
    show_buffer_status(ctl);
    // The first label fills columns 1 to 19 and the 12 characters of the name 20 to 31; the second
    // label starts at 45, and the checksum text takes 56 to 68.
    EXPECT_EQ(bench.rectangle(1, 25, 80, 25),
              " Buffer Contains : .../PROG.HEX             CheckSum : ERROR @ $01F0            "
              "\n");
    EXPECT_EQ(bench.attribute(2, 25), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(45, 25), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(20, 25), on_black(Colour::light_grey));
    EXPECT_EQ(bench.attribute(56, 25), on_black(Colour::light_grey));
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));

    hide_checksum_field(ctl);
    // 28 columns from 45 end at 72, past the label and this 13-character text. The left part up to
    // column 44 must survive: 19 columns of label, 12 of name and 13 blanks.
    EXPECT_EQ(bench.text(45, 25, 28), std::string(28, ' '));
    EXPECT_EQ(bench.text(1, 25, 44), " Buffer Contains : .../PROG.HEX" + std::string(13, ' '));
}

TEST(BufferStatus, ALongOrStrangeNameStaysInItsFieldAndNeverScrolls) {
    Bench bench;
    Controller& ctl = bench.controller();
    // If writing on row 25 scrolled the screen, the top row would be the one lost, so it carries a
    // marker.
    bench.screen().write_at(1, 1, "top row");
    ctl.state.buffer_source_text = ".../" + std::string(60, 'N') + "\n";
    ctl.state.checksum_text = std::string(40, 'C');
    show_buffer_status(ctl);
    EXPECT_EQ(bench.text(1, 1, 7), "top row");
    // The field ends at column 44, just before the second label. Its 25 columns take the 4
    // characters ".../" and 21 of the 60 N's.
    EXPECT_EQ(bench.text(20, 25, 25), ".../" + std::string(21, 'N'));
    EXPECT_EQ(bench.text(45, 25, 10), "CheckSum :");
    // The checksum field is 24 columns wide, 56 to 79. Column 80 stays blank, as a character
    // written through the cursor into the last cell would scroll the screen.
    EXPECT_EQ(bench.text(56, 25, 25), std::string(24, 'C') + " ");
}

} // namespace

/*
 * Draws the start-up screen over a deliberately dirty terminal and compares the result with a
 * picture and a list of colour samples. The fixture does the drawing before each test, so the
 * tests only read the screen. One test checks the characters, the cursor and the colour left for
 * later output; the other checks attributes, which the picture cannot show.
 */
#include "screens/start_up_screen.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bench/bench.h"

namespace {

// Pads every line of a UTF-8 picture with spaces to the screen width, so that the
// literal below needs no trailing blanks.
std::string full_width(std::string_view picture) {
    std::istringstream lines{std::string(picture)};
    std::string result;
    std::string line;
    while (std::getline(lines, line)) {
        int glyphs = 0;
        for (unsigned char byte : line) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a box
            // character of three bytes counts as one column. Padding by byte length would come out
            // too short.
            glyphs += (byte & 0xC0) != 0x80;
        }
        // A line may have at most screen_width characters, as the difference is turned into an
        // unsigned count. BUFFER CONTENTS: has 16 and gets 64 spaces. getline has removed the line
        // end, so it is added again.
        result += line + std::string(static_cast<std::size_t>(screen_width - glyphs), ' ') + '\n';
    }
    return result;
}

class StartUpScreen : public testing::Test {
  protected:
    void SetUp() override {
        // Whatever was on the terminal before must not show through.
        TextScreen& screen = bench.screen();
        // Colours that the finished screen should not have as a pair anywhere, so a cell the
        // drawing missed shows up in the attribute checks too.
        screen.text_colour(Colour::yellow);
        screen.text_background(Colour::blue);
        for (int row = 1; row <= screen_height; ++row) {
            // The last row stops one column short, since writing the bottom right cell can scroll
            // a text screen.
            screen.write_at(1, row, std::string(row < screen_height ? 80 : 79, 'x'));
        }
        bench.run([](Controller& ctl) { draw_start_up_screen(ctl); });
    }
    Bench bench;
};

TEST_F(StartUpScreen, DrawsTheProgrammerUnit) {
    // The literal starts with a line break to keep the picture aligned in the source, and
    // substr(1) drops it. ZT3A00 is missing from the picture because ZT3A01 is drawn over it.
    EXPECT_EQ(bench.rectangle(1, 1, 80, 20), full_width(std::string_view(R"(
┌────────────────────── Type ? for Help ─────────────────────────┐
│                                                   WORKING  ░░░ │
│                                                                │
│                                               COMMS ERROR  ░░░ │
│                NORLAKE COMPONENTS                              │
│                                                  COMPLETE  ░░░ │
│            Microcontroller Programmer                          │
│                                                      FAIL  ░░░ │
│                      MORVEX        ┌────────┐                  │
│                                    │        │ ┌─────┐          │
│                                    │        │ │     │          │
│ ┌──────────────┐ ┌──────────────┐  │   Z    │ │  Z  │      ╔═══╡
│ │              │ │              │  │   T    │ │  T  │      ║ R │
│ │              │ │              │  │   3    │ │  3  │      ║ S │
│ │              │ │              │  │   A    │ │  A  │      ║ 2 │
│ │    ZT5B10    │ │    ZT6B20    │  │   2    │ │  0  │      ║ 3 │
│ │              │ │              │  │   0    │ │  1  │      ║ 2 │
│ │              │ │              │  │        │ │     │      ╚═══╡
│ └──────────────┘ └──────────────┘  └────────┘ └─────┘          │
└────────────────────────────────────────────────────────────────┘
)")
                                                            .substr(1)));
    EXPECT_EQ(bench.rectangle(1, 25, 80, 25), full_width("BUFFER CONTENTS:\n"));
    // The cursor has to rest at the start of row 24, the work row, with light grey on black set
    // for whatever is written next.
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

TEST_F(StartUpScreen, ColoursOfThePicture) {
    struct Spot {
        const char* what;
        int x, y;
        int colour;
    };
    // Several samples sit on both sides of a colour change: columns 23 and 24 where the hint
    // starts, 29 to 31 around its question mark, 40 and 41 where it ends. Others, such as the side
    // strip and the work row, are blank cells and show that the clearing reached them.
    constexpr Spot spots[] = {
        {"outline corner", 1, 1, Colour::light_cyan},
        {"outline edge before the hint", 23, 1, Colour::light_cyan},
        {"hint start", 24, 1, Colour::cyan},
        {"hint before ?", 29, 1, Colour::cyan},
        {"? of the hint", 30, 1, Colour::light_cyan},
        {"hint after ?", 31, 1, Colour::cyan},
        {"hint end", 40, 1, Colour::cyan},
        {"outline edge after the hint", 41, 1, Colour::light_cyan},
        {"outline right edge", 66, 11, Colour::light_cyan},
        {"outline bottom", 30, 20, Colour::light_cyan},
        {"maker", 18, 5, Colour::white},
        {"product line", 39, 7, Colour::white},
        {"product name", 29, 9, Colour::white},
        {"gang banner place", 19, 8, Colour::light_grey},
        {"WORKING label", 53, 2, Colour::light_grey},
        {"COMMS ERROR label", 59, 4, Colour::light_grey},
        {"COMPLETE label", 52, 6, Colour::light_grey},
        {"FAIL label", 56, 8, Colour::light_grey},
        {"WORKING lamp", 62, 2, Colour::green},
        {"COMMS ERROR lamp", 64, 4, Colour::red},
        {"COMPLETE lamp", 62, 6, Colour::green},
        {"FAIL lamp", 64, 8, Colour::red},
        {"connector top", 62, 12, Colour::light_cyan},
        {"connector letter", 64, 13, Colour::light_cyan},
        {"connector right column", 66, 18, Colour::light_cyan},
        {"ZT5B10 outline", 3, 12, Colour::cyan},
        {"ZT6B20 name", 24, 16, Colour::cyan},
        {"ZT3A20 letter", 42, 12, Colour::cyan},
        {"ZT3A01 last letter", 52, 17, Colour::cyan},
        {"buffer label", 1, 25, Colour::yellow},
        {"buffer label end", 16, 25, Colour::yellow},
        {"side strip", 70, 10, Colour::light_grey},
        {"work row", 1, 24, Colour::light_grey},
    };
    for (const Spot& spot : spots) {
        // The attribute holds the background as well, so a cell still blue from SetUp fails even
        // when its foreground is right.
        EXPECT_EQ(bench.attribute(spot.x, spot.y), on_black(spot.colour))
            << spot.what << " at " << spot.x << "," << spot.y;
    }
}

} // namespace

/*
 * Checks the window stack by snapshots: the screen is painted with a varied pattern, state_of
 * records cells, attribute, text window and cursor, and expect_unchanged compares them after a
 * close or a refusal. The fixture prepares a Bench for each test and wraps opening and closing,
 * while the table of corner limits builds a fresh Bench for each case. An open that returns true
 * was refused, so ASSERT_FALSE marks a window that has to open. Refusals are also recognised by
 * the recorded tones.
 */
#include "ui/window_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// Every cell different in character and attribute, so a cell put back in the wrong
// place or with the wrong colour shows.
void paint_pattern(TextScreen& screen) {
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            // The characters run from 33 to 122 and so leave out the space, which makes a blanked
            // cell stand out. Cell 1,1 gets '!' + 4, a '%', and attribute 7 + 13 = 20.
            screen.cell(x, y) = Cell{static_cast<std::uint8_t>('!' + (x + 3 * y) % 90),
                                     static_cast<std::uint8_t>((x * 7 + y * 13) % 256)};
        }
    }
}

// The cursor is relative to the text window, so the two have to be compared together.
struct ScreenState {
    std::vector<Cell> cells;
    std::uint8_t attribute;
    TextWindow window;
    int cursor_x;
    int cursor_y;
};

ScreenState state_of(const TextScreen& screen) {
    return {screen.copy_out(1, 1, screen_width, screen_height), screen.attribute(), screen.window(),
            screen.cursor_x(), screen.cursor_y()};
}

// Turns an index in the row-by-row copy into a position: 83 gives column 83 % 80 + 1 = 4 and row
// 83 / 80 + 1 = 2. It is called when the comparison has already failed, so finding no differing
// cell leaves the sizes as the cause.
std::string first_difference(const std::vector<Cell>& before, const std::vector<Cell>& after) {
    for (std::size_t index = 0; index < before.size() && index < after.size(); ++index) {
        if (!(before[index] == after[index])) {
            return "first changed cell at column " + std::to_string(index % screen_width + 1) +
                   ", row " + std::to_string(index / screen_width + 1);
        }
    }
    return "sizes differ";
}

void expect_unchanged(const ScreenState& before, const TextScreen& screen) {
    const ScreenState after = state_of(screen);
    EXPECT_TRUE(before.cells == after.cells) << first_difference(before.cells, after.cells);
    EXPECT_EQ(after.attribute, before.attribute);
    EXPECT_EQ(after.window, before.window);
    EXPECT_EQ(after.cursor_x, before.cursor_x);
    EXPECT_EQ(after.cursor_y, before.cursor_y);
}

struct Corners {
    int x1, y1, x2, y2;
};

class WindowManagerTest : public ::testing::Test {
  protected:
    WindowManagerTest() {
        detect_screen_segment(ctl.windows);
        paint_pattern(screen);
        // Opening changes both the attribute and the cursor, so a close that forgot either would
        // be noticed.
        screen.set_attribute(colours(Colour::light_green, Colour::blue));
        screen.go_to(7, 9);
    }

    bool open(const Corners& at, int text_colour = Colour::cyan,
              int text_background = Colour::black) {
        return open_window(
            ctl.windows, ctl.console, {at.x1, at.y1, at.x2, at.y2},
            {.text = {text_colour, text_background}, .frame = {Colour::red, Colour::black}});
    }
    void close() { close_window(ctl.windows, ctl.console); }

    std::vector<RecordedTone> beeps_without_time() const {
        std::vector<RecordedTone> tones = bench.tones();
        // tones is a copy, so the recording keeps its times; the zeroes make it comparable with
        // error_beep_tones.
        for (auto& tone : tones) {
            tone.at_ms = 0;
        }
        return tones;
    }

    // bench has to stay first: members are initialised in the order of declaration, and ctl and
    // screen are taken from it.
    Bench bench;
    Controller& ctl = bench.controller();
    TextScreen& screen = bench.screen();
};

const std::vector<RecordedTone> error_beep_tones = {{200, 100, 0}, {350, 100, 0}, {100, 100, 0}};

TEST_F(WindowManagerTest, OpenDrawsTheFrameAndClosePutsEverythingBack) {
    const ScreenState before = state_of(screen);

    ASSERT_FALSE(open({9, 4, 56, 17}));
    EXPECT_EQ(bench.rectangle(9, 4, 12, 6), "╔═══\n║   \n║   \n");
    EXPECT_EQ(bench.rectangle(53, 15, 56, 17), "   ║\n   ║\n═══╝\n");
    EXPECT_EQ(bench.attribute(9, 4), on_black(Colour::red));
    EXPECT_EQ(bench.attribute(30, 10), on_black(Colour::cyan)) << "the interior is cleared";
    // Column 8 of row 4, just left of the frame. The copy counts from 0, so the cell is at 3 * 80
    // + 7 = 247.
    EXPECT_EQ(bench.character(8, 4), before.cells[3 * 80 + 7].character) << "outside untouched";
    EXPECT_EQ(screen.window(), (TextWindow{10, 5, 55, 16}));
    EXPECT_EQ(screen.attribute(), on_black(Colour::cyan));
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 1);
    EXPECT_TRUE(bench.tones().empty());

    // The text has 54 characters and the interior 46 columns, so it runs on to a second row. With
    // the colour change below, cells, cursor and attribute all differ before the close.
    screen.write("scribbled over the interior, wrapping as it goes along");
    screen.text_colour(Colour::white);
    close();

    expect_unchanged(before, screen);
    EXPECT_EQ(ctl.windows.open_count, 0);
    EXPECT_EQ(ctl.windows.allocated_bytes, 0u);
}

TEST_F(WindowManagerTest, NestedWindowsCloseBackToTheFullInteriorAndThenTheWholeScreen) {
    const ScreenState before = state_of(screen);
    ASSERT_FALSE(open({2, 2, 48, 12}));
    screen.set_window(5, 5, 20, 8); // an owner narrowing its own window
    screen.go_to(3, 2);
    const ScreenState inside_first = state_of(screen);

    // Overlaps the first window at columns 33 to 48 and rows 10 to 12, so the saved block holds
    // part of that window's frame. The yellow text would show up as a wrong attribute after the
    // close.
    ASSERT_FALSE(open({33, 10, 79, 24}, Colour::yellow));
    // Both windows are 47 columns wide, 11 and 15 rows high: 517 + 705 cells, 2444 bytes.
    EXPECT_EQ(ctl.windows.allocated_bytes, (47u * 11 + 47u * 15) * 2);
    close();

    EXPECT_TRUE(state_of(screen).cells == inside_first.cells);
    // The window comes from the corners in the slot, 2 + 1 and 48 - 1 across, 2 + 1 and 12 - 1
    // down, so narrowing by an owner is not remembered.
    EXPECT_EQ(screen.window(), (TextWindow{3, 3, 47, 11})) << "the full interior, not 5,5-20,8";
    EXPECT_EQ(screen.cursor_x(), 3);
    EXPECT_EQ(screen.cursor_y(), 2);
    EXPECT_EQ(screen.attribute(), inside_first.attribute);

    close();
    expect_unchanged(before, screen);
    EXPECT_EQ(screen.window(), (TextWindow{1, 1, 80, 25}));
}

TEST_F(WindowManagerTest, TheEleventhWindowIsRefusedWithTheErrorBeep) {
    for (int step = 0; step < 10; ++step) {
        // Each window is 20 x 10 and lies two columns right of and one row below the one before;
        // the tenth is 19,10 to 38,19.
        ASSERT_FALSE(open({1 + step * 2, 1 + step, 20 + step * 2, 10 + step})) << step;
    }
    const ScreenState with_ten = state_of(screen);
    const std::size_t held = ctl.windows.allocated_bytes;

    // These corners are within the limits; it is the full stack that refuses them.
    EXPECT_TRUE(open({40, 5, 60, 15}));

    EXPECT_EQ(beeps_without_time(), error_beep_tones);
    expect_unchanged(with_ten, screen);
    EXPECT_EQ(ctl.windows.open_count, 10);
    EXPECT_EQ(ctl.windows.allocated_bytes, held);
    // Slot 10 still belongs to the tenth window, with x1 at 1 + 9 * 2 = 19, and not to the refused
    // one at 40.
    EXPECT_EQ(ctl.windows.window_stack[10].x1, 19);

    for (int step = 0; step < 10; ++step) {
        close();
    }
    EXPECT_EQ(screen.window(), (TextWindow{1, 1, 80, 25}));
    EXPECT_EQ(ctl.windows.allocated_bytes, 0u);
}

TEST_F(WindowManagerTest, CornersOutsideTheLimitsAreRefused) {
    struct Case {
        Corners corners;
        bool accepted;
        const char* why;
    };
    // Some refused cases break two rules at once: 79 to 80 starts too far right and is also just 1
    // apart.
    const Case cases[] = {
        {{1, 1, 80, 20}, true, "left edge at column 1, right edge at the last column"},
        {{1, 1, 80, 25}, true, "the whole screen"},
        {{79, 1, 80, 20}, false, "x1 above the columns - 2"},
        {{0, 1, 10, 10}, false, "x1 below 1"},
        {{1, 1, 81, 10}, false, "x2 beyond the screen"},
        {{5, 5, 6, 9}, false, "x2 - x1 is 1"},
        {{1, 24, 10, 25}, false, "y1 above the rows - 2"},
        {{1, 1, 10, 26}, false, "y2 beyond the screen"},
        {{5, 5, 9, 6}, false, "y2 - y1 is 1"},
        {{9, 9, 5, 5}, false, "reversed"},
    };
    for (const auto& test : cases) {
        Bench fresh;
        paint_pattern(fresh.screen());
        const ScreenState before = state_of(fresh.screen());
        Controller& controller = fresh.controller();
        const auto& at = test.corners;
        const bool failed = open_window(
            controller.windows, controller.console, {at.x1, at.y1, at.x2, at.y2},
            {.text = {Colour::yellow, Colour::black}, .frame = {Colour::red, Colour::black}});
        EXPECT_EQ(failed, !test.accepted) << test.why;
        if (test.accepted) {
            EXPECT_TRUE(fresh.tones().empty()) << test.why;
            close_window(controller.windows, controller.console);
        } else {
            // Three tones make one error beep, so the refusal sounded once.
            EXPECT_EQ(fresh.tones().size(), 3u) << test.why;
            EXPECT_EQ(controller.windows.open_count, 0) << test.why;
        }
        // Holds for both outcomes: after opening and closing, and after a refusal.
        expect_unchanged(before, fresh.screen());
    }
}

TEST_F(WindowManagerTest, AFrameOnTheLastCellDoesNotScroll) {
    ASSERT_FALSE(open({1, 1, 80, 25}));
    // A scroll would have pushed the top row off the screen and left the last row blank, so both
    // ends of the frame are read.
    EXPECT_EQ(bench.rectangle(1, 1, 3, 1), "╔══\n");
    EXPECT_EQ(bench.rectangle(78, 25, 80, 25), "══╝\n");
}

TEST_F(WindowManagerTest, TheSmallestWindowClearsOnlyItsOneInteriorCell) {
    // The filled block reaches one cell beyond the frame on every side: columns 9 to 13 and rows 4
    // to 8 around 10,5 to 12,7.
    for (int y = 4; y <= 8; ++y) {
        for (int x = 9; x <= 13; ++x) {
            screen.cell(x, y) = Cell{'x', on_black(Colour::light_grey)};
        }
    }
    ASSERT_FALSE(open({10, 5, 12, 7}, Colour::white, Colour::blue));

    // Each row ends in a newline, the last one too, so the raw string has to close at the start of
    // a line.
    EXPECT_EQ(bench.rectangle(9, 4, 13, 8), R"(xxxxx
x╔═╗x
x║ ║x
x╚═╝x
xxxxx
)");
    EXPECT_EQ(bench.attribute(11, 6), colours(Colour::white, Colour::blue));
    EXPECT_EQ(bench.attribute(10, 6), on_black(Colour::red));
    EXPECT_EQ(screen.window(), (TextWindow{11, 6, 11, 6}));
}

TEST_F(WindowManagerTest, ClosingWithNoWindowOpenChangesNothing) {
    // A close that carried on with an empty stack would replace this narrowed text window by a
    // slot's interior.
    screen.set_window(10, 10, 30, 15);
    screen.go_to(4, 3);
    const ScreenState before = state_of(screen);

    close();

    expect_unchanged(before, screen);
    EXPECT_TRUE(bench.tones().empty());
}

TEST_F(WindowManagerTest, AWindowWhoseSavedBlockExceedsTheBudgetIsRefused) {
    // 200 bytes for the first window plus 18 for the second, less 1, is 217. Once the first is
    // open 17 are left, and the second needs 18.
    ctl.windows.allocation_budget = 10 * 10 * 2 + 3 * 3 * 2 - 1; // one byte short of two
    ASSERT_FALSE(open({1, 1, 10, 10}));
    EXPECT_EQ(ctl.windows.allocated_bytes, 200u);
    const ScreenState with_one = state_of(screen);

    EXPECT_TRUE(open({20, 1, 22, 3}));
    EXPECT_EQ(beeps_without_time(), error_beep_tones);
    expect_unchanged(with_one, screen);
    EXPECT_EQ(ctl.windows.open_count, 1);
    EXPECT_EQ(ctl.windows.allocated_bytes, 200u);

    // With 218 the 18 bytes left equal the need, and refused turns down a block only when it is
    // larger than what is left.
    ++ctl.windows.allocation_budget;
    EXPECT_FALSE(open({20, 1, 22, 3})) << "a block that fits exactly is taken";
    close();
    close();
    EXPECT_EQ(ctl.windows.allocated_bytes, 0u);
    // Had the closes kept the 218 bytes, not even this first window would fit.
    EXPECT_FALSE(open({1, 1, 10, 10}));
    EXPECT_FALSE(open({20, 1, 22, 3})) << "closing gave the memory back";
}

} // namespace

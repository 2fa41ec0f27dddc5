/*
 * Checks the text console through its public calls, with a fresh screen in each test. Most tests
 * set a small window, write or clear in it, and read the result back by absolute position, while
 * cursor positions are relative to the window. Cells beside the window are read as well where a
 * write or fill could spill over.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

namespace {

TEST(TextScreen, WritesWrapAtTheWindowEdgeAndScrollInsideIt) {
    TextScreen screen;
    screen.write_at(1, 1, "outside");
    screen.set_window(10, 5, 14, 6); // 5 x 2
    screen.text_colour(Colour::yellow);
    // The tenth letter, "j", fills the bottom right cell and scrolls at once, so "k" finds the
    // bottom row already empty.
    screen.write("abcdefghijkl");
    // "abcde" scrolled away, "fghij" moved up, "kl" on the bottom row.
    EXPECT_EQ(screen.text(10, 5, 5), "fghij");
    EXPECT_EQ(screen.text(10, 6, 5), "kl   ");
    EXPECT_EQ(screen.cursor_x(), 3);
    EXPECT_EQ(screen.cursor_y(), 2);
    EXPECT_EQ(screen.cell(10, 5).attribute, Colour::yellow);
    EXPECT_EQ(screen.text(1, 1, 7), "outside");
    // Columns 9 and 15 are the neighbours of the window's 10 to 14.
    EXPECT_EQ(screen.text(9, 5, 1), " ");
    EXPECT_EQ(screen.text(15, 6, 1), " ");
}

TEST(TextScreen, AFullRowMovesTheCursorToTheNextRowBeforeTheLineBreak) {
    TextScreen screen;
    screen.set_window(1, 1, 4, 3);
    screen.write("abcd");
    // The "d" in column 4 has already moved the cursor to row 2, so this break goes on to row 3
    // and leaves row 2 blank.
    screen.new_line();
    screen.write("e");
    EXPECT_EQ(screen.text(1, 1, 4), "abcd");
    EXPECT_EQ(screen.text(1, 2, 4), "    ");
    EXPECT_EQ(screen.text(1, 3, 4), "e   ");
}

TEST(TextScreen, ClearToEndOfLineStopsAtTheWindowEdgeAndKeepsTheCursor) {
    TextScreen screen;
    screen.write_at(1, 3, std::string(80, 'x'));
    screen.set_window(5, 1, 20, 10);
    screen.text_background(Colour::blue);
    // Column 4 of a window starting at 5 is absolute column 8, so columns 8 to 20 are cleared: 7
    // x, 13 spaces, then x again.
    screen.go_to(4, 3);
    screen.clear_to_end_of_line();
    EXPECT_EQ(screen.text(1, 3, 24), "xxxxxxx             xxxx");
    EXPECT_EQ(screen.cell(8, 3).attribute, colour_attribute(Colour::light_grey, Colour::blue));
    EXPECT_EQ(screen.cursor_x(), 4);
}

TEST(TextScreen, ClearWindowFillsOnlyTheWindowInTheCurrentColoursAndHomesTheCursor) {
    TextScreen screen;
    screen.write_at(1, 2, std::string(80, 'x'));
    screen.set_window(3, 2, 6, 4);
    screen.go_to(2, 2);
    screen.text_background(Colour::blue);
    screen.clear_window();
    EXPECT_EQ(screen.text(1, 2, 8), "xx    xx");
    EXPECT_EQ(screen.cell(3, 4).attribute, colour_attribute(Colour::light_grey, Colour::blue));
    // Column 2 lies left of the window and keeps the attribute it had before the background
    // changed.
    EXPECT_EQ(screen.cell(2, 2).attribute, Colour::light_grey);
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 1);
    screen.write("a");
    EXPECT_EQ(screen.text(3, 2, 1), "a");
}

TEST(TextScreen, AttributesCombineColourBackgroundAndBlink) {
    TextScreen screen;
    screen.text_colour(Colour::white + Colour::blink);
    screen.text_background(Colour::red);
    EXPECT_EQ(screen.attribute(), 0x80 | 0x40 | 0x0F);
    // Yellow comes without 128, so blink goes off while the red background stays.
    screen.text_colour(Colour::yellow);
    EXPECT_EQ(screen.attribute(), 0x40 | 0x0E);
    screen.text_background(Colour::black);
    EXPECT_EQ(screen.attribute(), 0x0E);
}

TEST(TextScreen, CopiesOfARectangleGoBackExactly) {
    TextScreen screen;
    screen.text_colour(Colour::cyan);
    screen.write_at(3, 2, "hello");
    const auto block = screen.copy_out(2, 2, 7, 3);
    // Six columns by two rows; block[1] is the second cell of the top row, absolute (3, 2).
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[1].character, 'h');
    EXPECT_EQ(block[1].attribute, Colour::cyan);
    screen.set_window(1, 1, 80, 25);
    // Wipes the original text, so what is read below can only come from the block.
    screen.clear_window();
    screen.copy_in(2, 2, 7, 3, block);
    EXPECT_EQ(screen.text(2, 2, 6), " hello");
    EXPECT_EQ(screen.cell(3, 2).attribute, Colour::cyan);
}

} // namespace

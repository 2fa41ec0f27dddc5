/*
 * Keeps a stack of framed pop-up windows on a text screen. Opening saves the covered cells, the
 * cursor and the attribute in the next slot, draws the frame and makes the interior the text
 * window; closing restores them from that slot, so windows close in the reverse order of opening.
 * Slot 0 is a sentinel lying one cell outside the screen on every side, whose interior is
 * therefore the whole screen. The size of the saved blocks is summed in allocated_bytes and held
 * against allocation_budget.
 */
#include "ui/window_manager.h"

#include <cstdint>

namespace {

// Code page 437 codes of the double-line box, from 201 for ╔ to 188 for ╝.
constexpr std::uint8_t frame_top_left = 201;
constexpr std::uint8_t frame_horizontal = 205;
constexpr std::uint8_t frame_top_right = 187;
constexpr std::uint8_t frame_vertical = 186;
constexpr std::uint8_t frame_bottom_left = 200;
constexpr std::uint8_t frame_bottom_right = 188;

// Two bytes a cell, character and attribute, with both corners included: 1,1 to 10,10 gives 10 *
// 10 * 2 = 200. The corners must be in order, since a negative width would turn into a huge
// unsigned number.
std::size_t block_bytes(int x1, int y1, int x2, int y2) {
    return static_cast<std::size_t>(x2 - x1 + 1) * static_cast<std::size_t>(y2 - y1 + 1) * 2;
}

bool within(int value, int low, int high) {
    return value >= low && value <= high;
}

// The limits in the order the refusal has always tested them; the smallest window they
// admit is 3 x 3 cells with a one-cell interior.
bool refused(const WindowManager& windows, int x1, int y1, int x2, int y2) {
    const int columns = windows.screen_columns;
    const int rows = windows.screen_rows;
    if (windows.open_count >= WindowManager::max_open) {
        return true;
    }
    // Clamped to 0: with a budget set below what is already held, the unsigned difference would
    // wrap to a huge allowance.
    const std::size_t available = windows.allocated_bytes < windows.allocation_budget
                                      ? windows.allocation_budget - windows.allocated_bytes
                                      : 0;
    // A reversed rectangle has no meaningful size; the corner tests below refuse it.
    if (x2 >= x1 && y2 >= y1 && available < block_bytes(x1, y1, x2, y2)) {
        return true;
    }
    // On an 80 x 25 screen x1 may be 1 to 78, x2 3 to 80, y1 1 to 23 and y2 3 to 25, with the
    // corners at least 2 apart each way.
    return !within(x1, 1, columns - 2) || !within(x2, 3, columns) || x2 - x1 < 2 ||
           !within(y1, 1, rows - 2) || !within(y2, 3, rows) || y2 - y1 < 2;
}

// The frame less one cell on each side. For the sentinel, 0,0 to 81,26, this gives 1,1 to 80,25.
void set_interior(TextScreen& screen, const ScreenWindow& slot) {
    screen.set_window(slot.x1 + 1, slot.y1 + 1, slot.x2 - 1, slot.y2 - 1);
}

// Frame cells are put straight into the screen rather than written through the cursor:
// a corner on the text window's last cell would otherwise scroll the window.
void put_frame_cell(TextScreen& screen, int x, int y, std::uint8_t character,
                    std::uint8_t attribute) {
    const TextWindow& window = screen.window();
    // x and y count from the text window's corner; a cell outside the window is dropped.
    if (x < 1 || y < 1 || x > window.width() || y > window.height()) {
        return;
    }
    screen.cell(window.x1 + x - 1, window.y1 + y - 1) = Cell{character, attribute};
}

void put_frame_row(TextScreen& screen, int x1, int x2, int y, std::uint8_t left, std::uint8_t right,
                   std::uint8_t attribute) {
    put_frame_cell(screen, x1, y, left, attribute);
    for (int x = x1 + 1; x < x2; ++x) {
        put_frame_cell(screen, x, y, frame_horizontal, attribute);
    }
    put_frame_cell(screen, x2, y, right, attribute);
}

} // namespace

void detect_screen_segment(WindowManager& windows) {
    // Saved cells are dropped without going back to the screen, so a window still open here could
    // no longer be closed.
    for (auto& slot : windows.window_stack) {
        slot = ScreenWindow{};
    }
    windows.open_count = 0;
    windows.allocated_bytes = 0;
    // The terminal console is always the 80 x 25 colour text mode.
    windows.screen_segment = 0xB800;
}

bool open_window(WindowManager& windows, Console& console, ScreenRect frame,
                 WindowColours colours) {
    const auto [x1, y1, x2, y2] = frame;
    TextScreen& screen = console.screen();
    // The size must be stored before refused runs, which takes its limits from it. If the caller
    // has narrowed the text window, the limits shrink with it.
    if (windows.open_count == 0) {
        windows.screen_columns = static_cast<std::uint8_t>(screen.window().x2);
        windows.screen_rows = static_cast<std::uint8_t>(screen.window().y2);
        ScreenWindow& sentinel = windows.window_stack[0];
        sentinel = ScreenWindow{};
        sentinel.x2 = static_cast<std::int16_t>(windows.screen_columns + 1);
        sentinel.y2 = static_cast<std::int16_t>(windows.screen_rows + 1);
    }
    if (refused(windows, x1, y1, x2, y2)) {
        error_beep(console);
        return true;
    }

    // Counting up first leaves slot 0 to the sentinel; the first window gets slot 1.
    ++windows.open_count;
    ScreenWindow& slot = windows.window_stack[static_cast<std::size_t>(windows.open_count)];
    slot.x1 = static_cast<std::int16_t>(x1);
    slot.y1 = static_cast<std::int16_t>(y1);
    slot.x2 = static_cast<std::int16_t>(x2);
    slot.y2 = static_cast<std::int16_t>(y2);
    // Saved before the first change to the screen. The cursor is relative to the text window
    // beneath, which set_window replaces below.
    slot.saved_cells = save_rectangle(screen, x1, y1, x2, y2);
    slot.cursor_x = static_cast<std::int16_t>(screen.cursor_x());
    slot.cursor_y = static_cast<std::int16_t>(screen.cursor_y());
    slot.text_attribute = screen.attribute();
    windows.allocated_bytes += block_bytes(x1, y1, x2, y2);

    // draw_double_box counts from the text window and clips to it, so the absolute corners fit
    // only while that window is the whole screen.
    screen.set_window(1, 1, windows.screen_columns, windows.screen_rows);
    draw_double_box(screen, frame, colours.frame);
    // Set before the clearing, so that clear_window spares the frame.
    set_interior(screen, slot);
    screen.text_colour(colours.text.foreground);
    screen.text_background(colours.text.background);
    screen.clear_window();
    return false;
}

void close_window(WindowManager& windows, Console& console) {
    if (windows.open_count <= 0) {
        return;
    }
    TextScreen& screen = console.screen();
    ScreenWindow& top = windows.window_stack[static_cast<std::size_t>(windows.open_count)];
    restore_rectangle(screen, top.x1, top.y1, top.x2, top.y2, top.saved_cells);
    // Swapping with an empty vector gives the memory back; clear() would keep it as capacity.
    std::vector<Cell>().swap(top.saved_cells);
    windows.allocated_bytes -= block_bytes(top.x1, top.y1, top.x2, top.y2);
    screen.set_attribute(top.text_attribute);

    // The count now names the window beneath, or the sentinel. top still refers to the closed
    // slot, and its cursor is set last because it is relative to the text window restored here.
    --windows.open_count;
    set_interior(screen, windows.window_stack[static_cast<std::size_t>(windows.open_count)]);
    screen.go_to(top.cursor_x, top.cursor_y);
}

void draw_double_box(TextScreen& screen, ScreenRect frame, ColourPair colours) {
    const auto [x1, y1, x2, y2] = frame;
    const std::uint8_t attribute = colour_attribute(colours.foreground, colours.background);
    put_frame_row(screen, x1, x2, y1, frame_top_left, frame_top_right, attribute);
    // put_frame_row draws the corners, so the sides run from y1 + 1 to y2 - 1.
    for (int y = y1 + 1; y < y2; ++y) {
        put_frame_cell(screen, x1, y, frame_vertical, attribute);
        put_frame_cell(screen, x2, y, frame_vertical, attribute);
    }
    put_frame_row(screen, x1, x2, y2, frame_bottom_left, frame_bottom_right, attribute);
}

std::vector<Cell> save_rectangle(const TextScreen& screen, int x1, int y1, int x2, int y2) {
    return screen.copy_out(x1, y1, x2, y2);
}

void restore_rectangle(TextScreen& screen, int x1, int y1, int x2, int y2,
                       const std::vector<Cell>& block) {
    screen.copy_in(x1, y1, x2, y2, block);
}

void error_beep(Console& console) {
    console.tone(200, 100);
    console.tone(350, 100);
    console.tone(100, 100);
}

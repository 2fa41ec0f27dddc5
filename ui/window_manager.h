#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/console.h"

/// One slot of the window stack.
struct ScreenWindow {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    std::vector<Cell> saved_cells; // the covered cells, frame included, row by row
    std::int16_t cursor_x = 1;
    std::int16_t cursor_y = 1;
    std::uint8_t text_attribute = 0;
};

/// The pop-up window stack over the console's text screen.
struct WindowManager {
    static constexpr int slot_count = 11;
    static constexpr int max_open = 10;

    std::array<ScreenWindow, slot_count> window_stack{};
    std::int8_t open_count = 0;
    std::uint8_t screen_columns = screen_width;
    std::uint8_t screen_rows = screen_height;
    std::uint16_t screen_segment = 0xB800;

    /// Bytes of saved screen that may be held at once (two bytes a cell, as the saved
    /// block is measured); a window whose block would not fit is refused. Tests lower it.
    std::size_t allocation_budget = 64 * 1024;
    std::size_t allocated_bytes = 0;
};

/// Empties the stack and sets the segment of the colour text mode, the only mode the
/// terminal console has. Runs once at start-up before anything is drawn.
void detect_screen_segment(WindowManager& windows);

/// Opens a framed window with the corners given in screen coordinates. Returns failed:
/// true when the window is refused (stack full, saved block beyond the budget, corners
/// outside the limits), after the error beep and with nothing else changed. On success
/// the text window is the interior, cleared in the text colours. With no window open, the
/// screen size is taken from the lower-right corner of the current text window.
bool open_window(WindowManager& windows, Console& console, int x1, int y1, int x2, int y2,
                 int text_colour, int text_background, int frame_colour, int frame_background);

/// Closes the top window, restoring the cells, the text attribute, the text window of
/// the window beneath and the cursor. Does nothing when no window is open.
void close_window(WindowManager& windows, Console& console);

/// Draws a double-line frame with corners relative to the current text window.
void draw_double_box(TextScreen& screen, int x1, int y1, int x2, int y2, int colour,
                     int background);

/// Copies the cells of an absolute rectangle out and back, row by row.
std::vector<Cell> save_rectangle(const TextScreen& screen, int x1, int y1, int x2, int y2);
void restore_rectangle(TextScreen& screen, int x1, int y1, int x2, int y2,
                       const std::vector<Cell>& block);

/// The failure sound: 200 Hz, 350 Hz, 100 Hz, 100 ms each.
void error_beep(Console& console);

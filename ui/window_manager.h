#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/window_stack.h"
#include "platform/console.h"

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

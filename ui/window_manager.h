#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/window_stack.h"
#include "platform/console.h"

/// A rectangle of the screen by its corner cells: columns and rows from 1, inclusive.
struct ScreenRect {
    int left;
    int top;
    int right;
    int bottom;
    bool operator==(const ScreenRect&) const = default;
};

/// A text colour (0..15, +128 blinks) on a background (0..7).
struct ColourPair {
    int foreground;
    int background;
};

/// The colours of a pop-up: its interior's text and its frame. A type of their own, so
/// that a window's colours and its corners cannot change places at a call.
struct WindowColours {
    ColourPair text;
    ColourPair frame;
};

/// Empties the stack and sets the segment of the colour text mode, the only mode the
/// terminal console has. Runs once at start-up before anything is drawn.
void detect_screen_segment(WindowManager& windows);

/// Opens a framed window with its frame on the rectangle, in screen coordinates. Returns failed:
/// true when the window is refused (stack full, saved block beyond the budget, corners
/// outside the limits), after the error beep and with nothing else changed. On success
/// the text window is the interior, cleared in the text colours. With no window open, the
/// screen size is taken from the lower-right corner of the current text window.
bool open_window(WindowManager& windows, Console& console, ScreenRect frame, WindowColours colours);

/// Closes the top window, restoring the cells, the text attribute, the text window of
/// the window beneath and the cursor. Does nothing when no window is open.
void close_window(WindowManager& windows, Console& console);

/// Draws a double-line frame on a rectangle relative to the current text window.
void draw_double_box(TextScreen& screen, ScreenRect frame, ColourPair colours);

/// Copies the cells of an absolute rectangle out and back, row by row.
std::vector<Cell> save_rectangle(const TextScreen& screen, int x1, int y1, int x2, int y2);
void restore_rectangle(TextScreen& screen, int x1, int y1, int x2, int y2,
                       const std::vector<Cell>& block);

/// The failure sound: 200 Hz, 350 Hz, 100 Hz, 100 ms each.
void error_beep(Console& console);

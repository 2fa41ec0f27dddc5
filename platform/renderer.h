#pragma once

#include <array>
#include <string>

#include "platform/text_screen.h"

/// Turns the text screen into the bytes that bring a terminal up to date. It remembers
/// the last frame it produced and sends only the cells that changed since, as absolute
/// cursor moves, SGR attributes and UTF-8 text, all in one string so that the console
/// writes a frame with one write().
///
/// Colours: the DOS order maps to ANSI as {0,4,2,6,1,5,3,7}; foreground 0..7 is SGR 30..37,
/// 8..15 SGR 90..97, background 40..47, blink SGR 5; every attribute starts from SGR 0 so
/// no earlier state leaks in. Characters are code page 437 shown as UTF-8; control bytes
/// appear as their glyphs, never raw. The renderer never relies on where the terminal
/// leaves the cursor after the last column, so autowrap cannot scroll the picture. The
/// hardware cursor is hidden unless the screen shows it, then it sits on the screen's
/// cursor cell.
class Renderer {
  public:
    Renderer();

    /// The bytes for this frame; empty when nothing visible changed.
    std::string render(const TextScreen& screen);

    /// The next frame repaints everything: the terminal's contents are unknown (after a
    /// resize, a suspension or a notice drawn over the picture).
    void invalidate();

  private:
    void repaint_all(const TextScreen& screen, std::string& out);
    void write_cell(std::string& out, int x, int y, const Cell& cell);
    void move_to(std::string& out, int x, int y);
    void place_cursor(const TextScreen& screen, std::string& out);

    std::array<Cell, screen_width * screen_height> shown_{};
    bool full_repaint_ = true;
    // What the terminal holds right now; -1 when unknown.
    int attribute_ = -1;
    int cursor_x_ = -1;
    int cursor_y_ = -1;
    bool cursor_shown_ = false;
    bool cursor_state_known_ = false;
};

/// The SGR sequence that selects a DOS attribute, e.g. "\x1b[0;5;93;44m".
std::string sgr_of(std::uint8_t attribute);

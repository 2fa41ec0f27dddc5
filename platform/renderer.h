#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/text_screen.h"

/// What the terminal can be trusted to do beyond cursor moves, SGR and text.
struct RendererOptions {
    /// DECSTBM with full-width margins, line feed at the bottom margin and reverse index
    /// at the top margin scroll only the rows between the margins.
    bool scroll_regions = true;
    /// Erasing (ED, and the rows a scroll brings in) fills cells with the current
    /// background colour rather than the terminal's default one.
    bool erase_in_colour = true;
};

/// The options for the terminal the program runs in: MORVEX_NO_SCROLL_REGIONS=1 turns
/// scroll regions off, MORVEX_NO_COLOUR_ERASE=1 colour erase; colour erase is also off
/// when TERM names screen and TMUX is unset (GNU screen erases in the default colour
/// unless told otherwise).
RendererOptions renderer_options_from_environment();

/// Turns the text screen into the bytes that bring a terminal up to date. It remembers
/// what the terminal shows and sends, in one string, only what changed since: for each
/// run of changed cells on a row the cheaper of a cursor move or rewriting the unchanged
/// cells before it, SGR parameters only for the attributes that change, and a block of
/// rows that moved up or down by whole rows as a scroll of a region plus the rows that
/// came in.
///
/// Cells compare by what the terminal shows: a blank cell (a space, 0x00, or a glyph in
/// its own background colour) shows only its background and blink, so it is sent as a
/// space and its foreground may differ from the model's, except under a visible cursor,
/// whose colour some terminals take from the cell. After the clear of a full repaint the
/// blank cells on black are not written (with colour erase).
///
/// Colours: the DOS order maps to ANSI as {0,4,2,6,1,5,3,7}; foreground 0..7 is SGR 30..37,
/// 8..15 SGR 90..97, background 40..47, blink SGR 5 (off: 25). Characters are code page 437
/// shown as UTF-8; control bytes appear as their glyphs, never raw (the only raw controls
/// sent are CR, LF and BS as cursor moves). The renderer never relies on where the
/// terminal leaves the cursor after the last column, so autowrap cannot scroll the
/// picture. The hardware cursor is hidden unless the screen shows it, then it sits on the
/// screen's cursor cell.
class Renderer {
  public:
    explicit Renderer(RendererOptions options = {});

    /// The bytes for this frame; empty when nothing visible changed.
    std::string render(const TextScreen& screen);

    /// The next frame repaints everything: the terminal's contents are unknown (after a
    /// resize, a suspension or a notice drawn over the picture).
    void invalidate();

    /// What the terminal holds for a cell as far as the renderer knows.
    struct Shown {
        std::int16_t character = -1; // -1: unknown
        std::int8_t foreground = -1; // -1: the terminal's default (an erased cell)
        std::uint8_t background = 0;
        bool blink = false;
    };
    /// The SGR state of the terminal; -2 unknown, -1 the terminal's default.
    struct Pen {
        int foreground = -2;
        int background = -2;
        int blink = -1;
    };

    /// The terminal as the renderer knows it.
    struct State {
        std::array<Shown, screen_width * screen_height> shown{};
        Pen pen;
        int cursor_x = -1; // -1 unknown (after the last column, say)
        int cursor_y = -1;
    };

  private:
    struct Scroll {
        int top = 0;
        int bottom = 0;
        int shift = 0; // > 0: content moved up by shift rows; < 0: down
    };
    void repaint_all(std::string& out);
    Scroll find_scroll(const TextScreen& screen) const;
    void apply_scroll(State& state, const Scroll& scroll, std::string& out) const;
    static void write_changes(State& state, const TextScreen& screen, std::string& out);
    void place_cursor(const TextScreen& screen, std::string& out);

    RendererOptions options_;
    State state_;
    bool full_repaint_ = true;
    bool cursor_shown_ = false;
    bool cursor_state_known_ = false;
};

/// The SGR sequence that selects a DOS attribute from a reset, e.g. "\x1b[0;5;93;44m".
std::string sgr_of(std::uint8_t attribute);

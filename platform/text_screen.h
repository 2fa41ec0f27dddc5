#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The PC colour text console as data: 80 x 25 cells of code page 437 character and
// attribute (background * 16 + foreground, + 128 for blink), a current text window, a
// cursor relative to that window and the current text attribute. Writes wrap at the
// window's right edge and scroll the window when they pass its bottom row, exactly as the
// DOS console did, so texts written by the controller land where its layout expects.

inline constexpr int screen_width = 80;
inline constexpr int screen_height = 25;

namespace Colour {
inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int green = 2;
inline constexpr int cyan = 3;
inline constexpr int red = 4;
inline constexpr int magenta = 5;
inline constexpr int brown = 6;
inline constexpr int light_grey = 7;
inline constexpr int dark_grey = 8;
inline constexpr int light_blue = 9;
inline constexpr int light_green = 10;
inline constexpr int light_cyan = 11;
inline constexpr int light_red = 12;
inline constexpr int light_magenta = 13;
inline constexpr int yellow = 14;
inline constexpr int white = 15;
inline constexpr int blink = 128;
} // namespace Colour

/// The attribute of a text colour on a background.
constexpr std::uint8_t colour_attribute(int colour, int background) {
    return static_cast<std::uint8_t>((background & 0x07) << 4 | (colour & 0x8F));
}

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = Colour::light_grey;
    bool operator==(const Cell&) const = default;
};

struct TextWindow {
    int x1 = 1; // absolute, 1-based, inclusive
    int y1 = 1;
    int x2 = screen_width;
    int y2 = screen_height;
    bool operator==(const TextWindow&) const = default;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
};

class TextScreen {
  public:
    TextScreen();

    /// Makes the rectangle (absolute, 1-based, inclusive) the text window and homes the
    /// cursor to its top-left cell. A rectangle outside the screen is ignored.
    void set_window(int x1, int y1, int x2, int y2);
    const TextWindow& window() const { return window_; }

    /// Cursor position relative to the text window (1-based). Positions outside the
    /// window are ignored, as the DOS console ignored them.
    void go_to(int x, int y);
    int cursor_x() const { return cursor_x_; }
    int cursor_y() const { return cursor_y_; }

    /// Foreground 0..15 plus 128 for blink; keeps the background.
    void text_colour(int colour);
    /// Background 0..7 (higher values use their low three bits); keeps foreground and blink.
    void text_background(int colour);
    std::uint8_t attribute() const { return attribute_; }
    void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }

    /// Writes code page 437 characters at the cursor in the current attribute. CR returns
    /// to column 1, LF moves down a row (scrolling at the bottom), BEL and BS act as on the
    /// console; every other byte is drawn as its glyph.
    void write(std::string_view text);
    void write_char(std::uint8_t character);
    /// CR LF: the cursor moves to column 1 of the next row, scrolling at the bottom.
    void new_line();
    /// Writes text at (x, y) relative to the text window.
    void write_at(int x, int y, std::string_view text);

    /// Fills the window with spaces in the current attribute and homes the cursor.
    void clear_window();
    /// Fills from the cursor to the window's right edge with spaces; the cursor stays.
    void clear_to_end_of_line();

    /// Absolute 1-based cell access.
    const Cell& cell(int x, int y) const;
    Cell& cell(int x, int y);

    /// Copies the cells of the absolute rectangle out, row by row (top row first, each
    /// row left to right), and back.
    std::vector<Cell> copy_out(int x1, int y1, int x2, int y2) const;
    void copy_in(int x1, int y1, int x2, int y2, const std::vector<Cell>& cells);

    /// Hardware cursor visibility (the console draws it only while shown).
    void show_cursor(bool visible) { cursor_visible_ = visible; }
    bool cursor_visible() const { return cursor_visible_; }
    /// The absolute position of the cursor.
    int absolute_cursor_x() const { return window_.x1 + cursor_x_ - 1; }
    int absolute_cursor_y() const { return window_.y1 + cursor_y_ - 1; }

    /// Text of an absolute screen row segment, characters only.
    std::string text(int x, int y, int length) const;

  private:
    void scroll_up();
    void advance_line();

    std::array<Cell, screen_width * screen_height> cells_{};
    TextWindow window_{};
    int cursor_x_ = 1;
    int cursor_y_ = 1;
    std::uint8_t attribute_ = Colour::light_grey;
    bool cursor_visible_ = false;
};

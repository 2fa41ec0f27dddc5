/*
 * Holds the console as an array of cells and turns bytes into changes of it. Text runs from write
 * through write_char, which stores a glyph at the cursor or obeys a control byte, to advance_line,
 * which scrolls when the cursor is already on the window's last row. The cursor is relative to the
 * window while the cells are addressed absolutely, so drawing converts through absolute_cursor_x
 * and absolute_cursor_y. Coordinates are checked when the window or cursor is set, and the drawing
 * loops index without testing again.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <string>

namespace {

bool on_screen(int x, int y) {
    return x >= 1 && x <= screen_width && y >= 1 && y <= screen_height;
}

std::size_t index_of(int x, int y) {
    // Row by row from 0: (1, 1) gives 0, (80, 1) gives 79, (1, 2) gives 80 and (80, 25) gives
    // 1999, the last cell.
    return static_cast<std::size_t>((y - 1) * screen_width + (x - 1));
}

} // namespace

TextScreen::TextScreen() {
    cells_.fill(Cell{});
}

void TextScreen::set_window(int x1, int y1, int x2, int y2) {
    // Tested before anything changes, so a refused rectangle leaves both window and cursor alone,
    // and window_ holds at least one cell, all on the screen.
    if (!on_screen(x1, y1) || !on_screen(x2, y2) || x1 > x2 || y1 > y2) {
        return;
    }
    window_ = TextWindow{x1, y1, x2, y2};
    // The old relative position could lie outside a smaller window, and write_char would then draw
    // beyond it.
    cursor_x_ = 1;
    cursor_y_ = 1;
}

void TextScreen::go_to(int x, int y) {
    if (x < 1 || y < 1 || x > window_.width() || y > window_.height()) {
        return;
    }
    cursor_x_ = x;
    cursor_y_ = y;
}

void TextScreen::text_colour(int colour) {
    // A colour without 128 also switches blink off: attribute 0xCF with colour 14 becomes 0x4E.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

void TextScreen::text_background(int colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextScreen::scroll_up() {
    // Rows must go from top to bottom, as each is read before it is overwritten; the other way
    // round would spread the bottom row over the window. A window of one row skips this loop and
    // is just blanked.
    for (int y = window_.y1; y < window_.y2; ++y) {
        for (int x = window_.x1; x <= window_.x2; ++x) {
            cells_[index_of(x, y)] = cells_[index_of(x, y + 1)];
        }
    }
    for (int x = window_.x1; x <= window_.x2; ++x) {
        cells_[index_of(x, window_.y2)] = Cell{' ', attribute_};
    }
}

void TextScreen::advance_line() {
    if (cursor_y_ < window_.height()) {
        ++cursor_y_;
        return;
    }
    scroll_up();
}

void TextScreen::write_char(std::uint8_t character) {
    switch (character) {
    case '\r':
        cursor_x_ = 1;
        return;
    case '\n':
        advance_line();
        return;
    case 7: // the bell is the speaker's business, not the screen's
        return;
    case 8:
        if (cursor_x_ > 1) {
            --cursor_x_;
        }
        return;
    default:
        break;
    }
    cells_[index_of(absolute_cursor_x(), absolute_cursor_y())] = Cell{character, attribute_};
    // The wrap happens with the glyph in the last column, not with the next one, so filling the
    // bottom right cell scrolls at once.
    if (cursor_x_ < window_.width()) {
        ++cursor_x_;
        return;
    }
    cursor_x_ = 1;
    advance_line();
}

void TextScreen::write(std::string_view text) {
    for (char character : text) {
        write_char(static_cast<std::uint8_t>(character));
    }
}

void TextScreen::new_line() {
    cursor_x_ = 1;
    advance_line();
}

void TextScreen::write_at(int x, int y, std::string_view text) {
    // A position outside the window is ignored by go_to, and the text then starts where the cursor
    // already was.
    go_to(x, y);
    write(text);
}

void TextScreen::clear_window() {
    for (int y = window_.y1; y <= window_.y2; ++y) {
        for (int x = window_.x1; x <= window_.x2; ++x) {
            cells_[index_of(x, y)] = Cell{' ', attribute_};
        }
    }
    cursor_x_ = 1;
    cursor_y_ = 1;
}

void TextScreen::clear_to_end_of_line() {
    const int y = absolute_cursor_y();
    for (int x = absolute_cursor_x(); x <= window_.x2; ++x) {
        cells_[index_of(x, y)] = Cell{' ', attribute_};
    }
}

const Cell& TextScreen::cell(int x, int y) const {
    // Coordinates off the screen go to the nearest edge: (0, 30) reads (1, 25).
    return cells_[index_of(std::clamp(x, 1, screen_width), std::clamp(y, 1, screen_height))];
}

Cell& TextScreen::cell(int x, int y) {
    return cells_[index_of(std::clamp(x, 1, screen_width), std::clamp(y, 1, screen_height))];
}

std::vector<Cell> TextScreen::copy_out(int x1, int y1, int x2, int y2) const {
    std::vector<Cell> block;
    if (!on_screen(x1, y1) || !on_screen(x2, y2) || x1 > x2 || y1 > y2) {
        return block;
    }
    block.reserve(static_cast<std::size_t>((x2 - x1 + 1) * (y2 - y1 + 1)));
    for (int y = y1; y <= y2; ++y) {
        const auto row = cells_.begin() + static_cast<std::ptrdiff_t>(index_of(x1, y));
        block.insert(block.end(), row, row + (x2 - x1 + 1));
    }
    return block;
}

void TextScreen::copy_in(int x1, int y1, int x2, int y2, const std::vector<Cell>& cells) {
    if (!on_screen(x1, y1) || !on_screen(x2, y2) || x1 > x2 || y1 > y2) {
        return;
    }
    const auto row_length = static_cast<std::size_t>(x2 - x1 + 1);
    // A block that is too short is refused whole, before any cell changes; surplus cells at its
    // end are ignored.
    if (cells.size() < row_length * static_cast<std::size_t>(y2 - y1 + 1)) {
        return;
    }
    auto source = cells.begin();
    for (int y = y1; y <= y2; ++y) {
        std::copy_n(source, row_length,
                    cells_.begin() + static_cast<std::ptrdiff_t>(index_of(x1, y)));
        source += static_cast<std::ptrdiff_t>(row_length);
    }
}

std::string TextScreen::text(int x, int y, int length) const {
    std::string result;
    // Stops at the screen's edge, so text(78, 1, 10) gives three characters; a length of 0 gives
    // none.
    for (int column = x; column < x + length && column <= screen_width; ++column) {
        result.push_back(static_cast<char>(cell(column, y).character));
    }
    return result;
}

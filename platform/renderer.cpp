#include "platform/renderer.h"

#include "platform/cp437.h"

namespace {

constexpr std::array<int, 8> ansi_of_dos = {0, 4, 2, 6, 1, 5, 3, 7};

std::size_t index_of(int x, int y) {
    return static_cast<std::size_t>((y - 1) * screen_width + (x - 1));
}

void append_number(std::string& out, int value) {
    out += std::to_string(value);
}

} // namespace

std::string sgr_of(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    std::string out = "\x1b[0";
    if ((attribute & Colour::blink) != 0) {
        out += ";5";
    }
    out += ';';
    append_number(out, (foreground < 8 ? 30 : 90) +
                           ansi_of_dos[static_cast<std::size_t>(foreground & 7)]);
    out += ';';
    append_number(out, 40 + ansi_of_dos[static_cast<std::size_t>(background)]);
    out += 'm';
    return out;
}

Renderer::Renderer() = default;

void Renderer::invalidate() {
    full_repaint_ = true;
}

std::string Renderer::render(const TextScreen& screen) {
    std::string out;
    const bool cursor_wanted = screen.cursor_visible();
    if (full_repaint_) {
        repaint_all(screen, out);
    } else {
        std::string cells;
        for (int y = 1; y <= screen_height; ++y) {
            for (int x = 1; x <= screen_width; ++x) {
                const Cell& cell = screen.cell(x, y);
                if (cell != shown_[index_of(x, y)]) {
                    write_cell(cells, x, y, cell);
                }
            }
        }
        if (!cells.empty() && cursor_shown_) {
            // Hide the cursor while cells change so it does not flicker along the run.
            out += "\x1b[?25l";
            cursor_shown_ = false;
        }
        out += cells;
    }
    place_cursor(screen, out);
    if (!cursor_wanted && (cursor_shown_ || !cursor_state_known_)) {
        out += "\x1b[?25l";
    }
    cursor_shown_ = cursor_wanted;
    cursor_state_known_ = true;
    return out;
}

void Renderer::repaint_all(const TextScreen& screen, std::string& out) {
    // Clearing first also wipes whatever lies outside 80 x 25 on a larger terminal.
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    cursor_shown_ = false;
    cursor_state_known_ = true;
    attribute_ = -1;
    cursor_x_ = -1;
    cursor_y_ = -1;
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            write_cell(out, x, y, screen.cell(x, y));
        }
    }
    full_repaint_ = false;
}

void Renderer::write_cell(std::string& out, int x, int y, const Cell& cell) {
    if (cursor_x_ != x || cursor_y_ != y) {
        move_to(out, x, y);
    }
    if (attribute_ != cell.attribute) {
        out += sgr_of(cell.attribute);
        attribute_ = cell.attribute;
    }
    append_utf8(out, cell.character);
    shown_[index_of(x, y)] = cell;
    // After the last column the terminal may hold a pending wrap: forget the position.
    cursor_x_ = x < screen_width ? x + 1 : -1;
}

void Renderer::move_to(std::string& out, int x, int y) {
    out += "\x1b[";
    append_number(out, y);
    out += ';';
    append_number(out, x);
    out += 'H';
    cursor_x_ = x;
    cursor_y_ = y;
}

void Renderer::place_cursor(const TextScreen& screen, std::string& out) {
    if (!screen.cursor_visible()) {
        return;
    }
    const int x = screen.absolute_cursor_x();
    const int y = screen.absolute_cursor_y();
    if (x != cursor_x_ || y != cursor_y_) {
        move_to(out, x, y);
    }
    if (!cursor_shown_) {
        out += "\x1b[?25h";
    }
}

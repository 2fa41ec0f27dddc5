/*
 * Turns a text screen into a short run of terminal bytes that changes only what differs from what
 * the terminal already shows. The renderer keeps a model of the terminal: its cells, its pen and
 * its cursor, where -1 marks what is not known. Each render clears the terminal if asked to, looks
 * for a block of rows that could be scrolled, writes the changed cells row by row, and places the
 * cursor last. Scrolling and plain rewriting are both tried on copies of the model, and the
 * shorter output wins. The model holds only if each returned string reaches the terminal whole and
 * in order, and `invalidate` is called after anything else has written there.
 */
#include "platform/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

using Shown = Renderer::Shown;
using Pen = Renderer::Pen;

// DOS has blue in the lowest bit and red in the third, ANSI the other way round, so DOS 1 (blue)
// maps to 4 and DOS 4 (red) to 1.
constexpr std::array<int, 8> ansi_of_dos = {0, 4, 2, 6, 1, 5, 3, 7};
// Must differ from the colours 0 to 15 and from -1, which a pen uses for an unknown foreground.
constexpr int any_colour = -3;

// Coordinates start at 1, so (1, 1) is index 0. Row `screen_height + 1` at column 1 gives the end
// of the array, which `apply_scroll` uses as an end position.
std::size_t index_of(int x, int y) {
    return static_cast<std::size_t>((y - 1) * screen_width + (x - 1));
}

void append_number(std::string& out, int value) {
    out += std::to_string(value);
}

int foreground_code(int foreground) {
    // Colours 8 to 15 are the bright set: 1 gives 34, and 9 gives 94.
    return (foreground < 8 ? 30 : 90) + ansi_of_dos[static_cast<std::size_t>(foreground & 7)];
}

int background_code(int background) {
    return 40 + ansi_of_dos[static_cast<std::size_t>(background & 7)];
}

// How a model cell must look on the terminal. A blank shows only its background and blink.
struct Look {
    std::uint8_t character;
    int foreground;
    int background;
    bool blink;
    bool blank;
};

// Attribute 0x1F gives foreground 15 on background 1. A glyph in its own background colour cannot
// be seen and counts as blank, so it is later written as a plain space.
Look look_of(const Cell& cell) {
    const int foreground = cell.attribute & 0x0F;
    const int background = (cell.attribute >> 4) & 0x07;
    const bool blank = cell.character == ' ' || cell.character == 0 || foreground == background;
    return {cell.character, foreground, background, (cell.attribute & Colour::blink) != 0, blank};
}

// exact: the foreground counts even on a blank (the cell under a visible cursor).
bool shows(const Shown& shown, const Look& look, bool exact) {
    // A negative character marks a cell whose content is unknown; it matches nothing and so gets
    // written.
    if (shown.character < 0 || shown.background != look.background || shown.blink != look.blink) {
        return false;
    }
    if (look.blank) {
        return shown.character == ' ' && (!exact || shown.foreground == look.foreground);
    }
    return shown.character == look.character && shown.foreground == look.foreground;
}

// The length in UTF-8 of what `write_segment` sends. Code page 437 has no character that needs
// four bytes; a line-drawing glyph takes three.
int glyph_bytes(const Look& look) {
    if (look.blank) {
        return 1;
    }
    const char32_t point = cp437_to_unicode(look.character);
    return point < 0x80 ? 1 : point < 0x800 ? 2 : 3;
}

// The parameters that take the pen to the look (foreground any_colour: keep it); the pen
// is updated. Changes only when that is shorter than a reset followed by the whole set.
std::string sgr_parameters(Pen& pen, const Look& look, int foreground) {
    // Going from a blinking pen to steady colour 7 on 0, with both colours wrong, the changes are
    // "25;37;40" and the reset is "0;37;40", so the reset wins by one byte. With only the
    // foreground wrong, "37" wins. A tie keeps the changes.
    std::string changes;
    const auto add = [](std::string& list, int value) {
        if (!list.empty()) {
            list += ';';
        }
        append_number(list, value);
    };
    if (pen.blink != static_cast<int>(look.blink)) {
        add(changes, look.blink ? 5 : 25);
    }
    if (foreground != any_colour && pen.foreground != foreground) {
        add(changes, foreground_code(foreground));
    }
    if (pen.background != look.background) {
        add(changes, background_code(look.background));
    }
    if (changes.empty()) {
        return changes;
    }
    std::string reset = "0";
    if (look.blink) {
        add(reset, 5);
    }
    if (foreground != any_colour) {
        add(reset, foreground_code(foreground));
    }
    add(reset, background_code(look.background));
    const bool use_reset = reset.size() < changes.size();
    pen.blink = look.blink ? 1 : 0;
    pen.background = look.background;
    if (foreground != any_colour) {
        pen.foreground = foreground;
    } else if (use_reset) {
        // The reset has put the foreground back to the terminal's default, which matches no known
        // colour here, so the next glyph must set its own.
        pen.foreground = -1;
    }
    return use_reset ? reset : changes;
}

void append_sgr(std::string& out, Pen& pen, const Look& look, int foreground) {
    const std::string parameters = sgr_parameters(pen, look, foreground);
    if (!parameters.empty()) {
        out += "\x1b[";
        out += parameters;
        out += 'm';
    }
}

// A terminal reads a missing count as 1, so one step right is "ESC[C" and five are "ESC[5C".
std::string csi(int count, char final_byte, bool omit_one = true) {
    std::string out = "\x1b[";
    if (count != 1 || !omit_one) {
        append_number(out, count);
    }
    out += final_byte;
    return out;
}

// The shortest way from (from_x, from_y) to (x, y); from_x or from_y -1 when unknown.
// Column moves come first, so that a CR ends a wrap that may be pending.
std::string move(int from_x, int from_y, int x, int y) {
    // Starts with the absolute position, leaving out coordinates that are 1, and replaces it only
    // by something strictly shorter. From (10, 5) to (1, 6), "ESC[6H" takes four bytes and a CR
    // with a line feed takes two.
    std::string best = "\x1b[";
    if (y != 1 || x != 1) {
        append_number(best, y);
        if (x != 1) {
            best += ';';
            append_number(best, x);
        }
    }
    best += 'H';
    // Relative row moves need a known row, so only the absolute form is left.
    if (from_y < 1) {
        return best;
    }
    std::vector<std::string> columns;
    if (from_x == x) {
        columns.emplace_back();
    }
    if (x == 1) {
        columns.emplace_back("\r");
    } else {
        columns.push_back("\r" + csi(x - 1, 'C'));
    }
    columns.push_back(csi(x, 'G'));
    if (from_x >= 1 && from_x < x) {
        columns.push_back(csi(x - from_x, 'C'));
    } else if (from_x > x) {
        columns.push_back(csi(from_x - x, 'D'));
        // Up to three backspaces are shorter than "ESC[3D", which takes four bytes.
        if (from_x - x <= 3) {
            columns.emplace_back(static_cast<std::size_t>(from_x - x), '\b');
        }
    }
    std::string rows;
    if (y > from_y) {
        // A line feed must move straight down and keep the column, so the terminal output must not
        // turn it into CR and LF. The target row exists on the screen, so this does not scroll.
        rows = y - from_y <= 3 ? std::string(static_cast<std::size_t>(y - from_y), '\n')
                               : csi(y - from_y, 'B');
    } else if (y < from_y) {
        rows = csi(from_y - y, 'A');
    }
    for (const std::string& column : columns) {
        if (column.size() + rows.size() < best.size()) {
            best = column + rows;
        }
    }
    return best;
}

// The foreground a cell is written in: a blank keeps the pen's unless the cursor sits on
// it, or the next glyph of the run wants the blank's own colour anyway (then switching
// here costs no more and the cell ends up exact).
int wanted_foreground(const std::array<Look, screen_width>& looks, int x, int last, bool exact,
                      const Pen& pen) {
    const Look& look = looks[static_cast<std::size_t>(x - 1)];
    if (!look.blank || exact) {
        return look.foreground;
    }
    // The pen already has the blank's colour, so leaving it alone makes the cell exact without a
    // byte.
    if (pen.foreground == look.foreground) {
        return any_colour;
    }
    // With the pen at 7, a blank of colour 14 followed by a glyph of colour 14 switches at the
    // blank, and the glyph then needs no switch. Where background or blink changes first, a new
    // sequence is due at that cell anyway and can carry the foreground.
    for (int next = x + 1; next <= last; ++next) {
        const Look& ahead = looks[static_cast<std::size_t>(next - 1)];
        if (ahead.background != look.background || ahead.blink != look.blink) {
            return any_colour;
        }
        if (!ahead.blank) {
            return ahead.foreground == look.foreground ? look.foreground : any_colour;
        }
    }
    return any_colour;
}

struct Segment {
    int first;
    int last;
};

// Bytes for writing cells first..last from the pen (which is updated), blanks in any colour.
int write_cost(const std::array<Look, screen_width>& looks, int first, int last, int exact_x,
               Pen& pen) {
    int cost = 0;
    for (int x = first; x <= last; ++x) {
        const Look& look = looks[static_cast<std::size_t>(x - 1)];
        const int foreground = look.blank && x != exact_x ? any_colour : look.foreground;
        const std::string parameters = sgr_parameters(pen, look, foreground);
        // The 3 counts the "ESC[" and the "m" around the parameters.
        cost +=
            glyph_bytes(look) + (parameters.empty() ? 0 : 3 + static_cast<int>(parameters.size()));
    }
    return cost;
}

// The runs of changed cells of a row, joined where rewriting the unchanged cells between
// costs no more than moving the cursor over them.
std::vector<Segment> plan_row(const std::array<Look, screen_width>& looks,
                              const std::array<bool, screen_width>& changed, int y, int exact_x,
                              Pen pen) {
    std::vector<Segment> segments;
    for (int x = 1; x <= screen_width; ++x) {
        if (!changed[static_cast<std::size_t>(x - 1)]) {
            continue;
        }
        if (segments.empty()) {
            segments.push_back({x, x});
            // Called for its effect on the pen; the cost is not needed, as this cell has to be
            // written in any case.
            write_cost(looks, x, x, exact_x, pen);
            continue;
        }
        Segment& previous = segments.back();
        if (previous.last == x - 1) {
            previous.last = x;
            write_cost(looks, x, x, exact_x, pen);
            continue;
        }
        // Both ways are priced from the same pen on separate copies, and the winner's copy carries
        // on. With cells 5 and 8 changed and one pen throughout, moving costs four bytes for
        // "ESC[2C" plus one for an ASCII glyph. Filling over two blanks costs three in all, so the
        // runs join. Two line-drawing glyphs in between would make it seven, and the runs stay
        // apart.
        Pen moved = pen;
        const int move_cost = static_cast<int>(move(previous.last + 1, y, x, y).size()) +
                              write_cost(looks, x, x, exact_x, moved);
        Pen filled = pen;
        const int fill_cost = write_cost(looks, previous.last + 1, x, exact_x, filled);
        if (fill_cost <= move_cost) {
            previous.last = x;
            pen = filled;
        } else {
            segments.push_back({x, x});
            pen = moved;
        }
    }
    return segments;
}

Shown erased_cell(const Pen& pen, bool erase_in_colour) {
    // Only a terminal that erases in the pen's background, with that background known and blink
    // known to be off, leaves cells whose look can be relied on. Otherwise the cell counts as
    // unknown and is rewritten.
    if (!erase_in_colour || pen.background < 0 || pen.blink != 0) {
        return Shown{};
    }
    // The foreground is unknown, which is enough for a blank but makes the cell under a visible
    // cursor be written again.
    return Shown{' ', -1, static_cast<std::uint8_t>(pen.background), false};
}

// A cell's look as a number, equal exactly when two cells look alike (blank foreground
// ignored); unknown cells match nothing.
std::uint32_t key_of(bool blank, std::uint8_t character, std::uint8_t foreground, int background,
                     bool blink) {
    const std::uint32_t common =
        static_cast<std::uint32_t>(background) << 1 | static_cast<std::uint32_t>(blink);
    if (blank) {
        return common;
    }
    // Bit 31 marks a glyph, the character starts at bit 16, the foreground at bit 8, the
    // background at bit 1, and blink is bit 0. An "A" in 7 on 1 without blink is 0x80410702.
    return 1U << 31 | static_cast<std::uint32_t>(character) << 16 |
           static_cast<std::uint32_t>(foreground) << 8 | common;
}

std::uint32_t key_of(const Look& look) {
    return key_of(look.blank, look.character, static_cast<std::uint8_t>(look.foreground),
                  look.background, look.blink);
}

std::uint32_t key_of(const Shown& shown) {
    if (shown.character < 0) {
        // No look gives this value, since bits 4 to 7 are clear in each look's key.
        return 0xFFFFFFFFU;
    }
    return key_of(shown.character == ' ', static_cast<std::uint8_t>(shown.character),
                  static_cast<std::uint8_t>(shown.foreground), shown.background, shown.blink);
}

// Index 1..25: a hash of each row's cell keys.
using RowHashes = std::array<std::uint64_t, screen_height + 1>;

// Each step multiplies after mixing in a key, so the order of the cells counts. Should two
// different rows share a hash, the scroll chosen may be a poor one, but the screen still comes out
// right, because `write_changes` compares the cells themselves.
template <typename KeyOf> RowHashes hash_rows(const KeyOf& key_at) {
    RowHashes hashes{};
    for (int y = 1; y <= screen_height; ++y) {
        std::uint64_t hash = 1469598103934665603ULL;
        for (int x = 1; x <= screen_width; ++x) {
            hash = (hash ^ key_at(x, y)) * 1099511628211ULL;
        }
        hashes[static_cast<std::size_t>(y)] = hash;
    }
    return hashes;
}

// Unset, empty and "0" mean off; any other value, even "false", means on.
bool flag_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

RendererOptions renderer_options_from_environment() {
    RendererOptions options;
    options.scroll_regions = !flag_set("MORVEX_NO_SCROLL_REGIONS");
    const char* term = std::getenv("TERM");
    // tmux can also set TERM to a name starting with "screen", so its own variable is used to tell
    // the two apart.
    const bool screen_multiplexer = term != nullptr &&
                                    std::string_view(term).substr(0, 6) == "screen" &&
                                    std::getenv("TMUX") == nullptr;
    options.erase_in_colour = !flag_set("MORVEX_NO_COLOUR_ERASE") && !screen_multiplexer;
    return options;
}

// Needs no knowledge of the pen, because it begins with a reset. Attribute 0x1F gives
// "ESC[0;97;44m".
std::string sgr_of(std::uint8_t attribute) {
    const Look look = look_of(Cell{'x', attribute});
    std::string out = "\x1b[0";
    if (look.blink) {
        out += ";5";
    }
    out += ';';
    append_number(out, foreground_code(look.foreground));
    out += ';';
    append_number(out, background_code(look.background));
    out += 'm';
    return out;
}

Renderer::Renderer(RendererOptions options) : options_(options) {}

// Sends nothing itself; the next `render` clears the terminal and draws from there.
void Renderer::invalidate() {
    full_repaint_ = true;
}

// Returns an empty string when the terminal already matches the screen, cursor included.
std::string Renderer::render(const TextScreen& screen) {
    std::string out;
    const bool cursor_wanted = screen.cursor_visible();
    if (full_repaint_) {
        repaint_all(out);
    }
    std::string cells;
    const Scroll scroll = find_scroll(screen);
    if (scroll.shift != 0) {
        // Both attempts start from the same state, and the one kept must bring its own state
        // along, or the model would describe bytes that were never sent. On a tie the plain
        // rewrite is used.
        State plain = state_;
        std::string plain_cells;
        write_changes(plain, screen, plain_cells);
        State scrolled = state_;
        std::string scrolled_cells;
        apply_scroll(scrolled, scroll, scrolled_cells);
        write_changes(scrolled, screen, scrolled_cells);
        const bool use_scroll = scrolled_cells.size() < plain_cells.size();
        state_ = use_scroll ? scrolled : plain;
        cells = use_scroll ? scrolled_cells : plain_cells;
    } else {
        write_changes(state_, screen, cells);
    }
    if (!cells.empty() && cursor_shown_) {
        // Hide the cursor while cells change so it does not flicker along the run.
        out += "\x1b[?25l";
        cursor_shown_ = false;
    }
    out += cells;
    // Must run before `cursor_shown_` takes its new value: the old value tells it whether the
    // cursor has to be switched on again after the cells.
    place_cursor(screen, out);
    if (!cursor_wanted && (cursor_shown_ || !cursor_state_known_)) {
        out += "\x1b[?25l";
    }
    cursor_shown_ = cursor_wanted;
    cursor_state_known_ = true;
    return out;
}

void Renderer::repaint_all(std::string& out) {
    // Clearing first also wipes whatever lies outside 80 x 25 on a larger terminal; a
    // region left behind by a suspended run would confine later scrolls.
    out += "\x1b[?25l";
    if (options_.scroll_regions) {
        out += "\x1b[r";
    }
    // The colour is set before the clear, so that terminals which erase in the pen's background
    // clear to black.
    out += "\x1b[0;40m\x1b[2J";
    cursor_shown_ = false;
    cursor_state_known_ = true;
    state_.pen = Pen{-1, 0, 0};
    // An unknown position makes the next move absolute, whatever the sequences above did to the
    // cursor.
    state_.cursor_x = -1;
    state_.cursor_y = -1;
    state_.shown.fill(erased_cell(state_.pen, options_.erase_in_colour));
    full_repaint_ = false;
}

// Finds the shift that puts the most changed rows right in one go. A positive shift moves content
// up: if rows 2 to 25 now belong in rows 1 to 24, the shift is 1 and the region is 1 to 25. A
// shift of 0 tells `render` there is nothing worth scrolling.
Renderer::Scroll Renderer::find_scroll(const TextScreen& screen) const {
    if (!options_.scroll_regions) {
        return {};
    }
    const RowHashes wanted =
        hash_rows([&screen](int x, int y) { return key_of(look_of(screen.cell(x, y))); });
    const RowHashes shown =
        hash_rows([this](int x, int y) { return key_of(state_.shown[index_of(x, y)]); });
    const auto row_changed = [&](int y) {
        return wanted[static_cast<std::size_t>(y)] != shown[static_cast<std::size_t>(y)];
    };
    Scroll best;
    int best_gain = 0;
    for (int shift = -(screen_height - 1); shift < screen_height; ++shift) {
        if (shift == 0) {
            continue;
        }
        int run_start = 0;
        int gain = 0;
        // Goes one row past the screen, where nothing can match, so that a run reaching the last
        // row is closed and judged as well.
        for (int y = 1; y <= screen_height + 1; ++y) {
            const int from = y + shift;
            const bool moved =
                y <= screen_height && from >= 1 && from <= screen_height &&
                wanted[static_cast<std::size_t>(y)] == shown[static_cast<std::size_t>(from)];
            if (moved) {
                run_start = run_start == 0 ? y : run_start;
                // Only rows that are wrong now count as gain; a row that already looks right, such
                // as one of many empty ones, gains nothing by being moved.
                gain += row_changed(y) ? 1 : 0;
                continue;
            }
            if (run_start != 0 && gain > best_gain) {
                best_gain = gain;
                // The region covers both where the run lies now and where it goes. For a shift of
                // -1 and wanted rows 2 to 25, it starts at 2 - 1 = 1 and ends at 25.
                best = shift > 0 ? Scroll{run_start, y - 1 + shift, shift}
                                 : Scroll{run_start + shift, y - 1, shift};
            }
            run_start = 0;
            gain = 0;
        }
    }
    return best;
}

// Changes only the state passed in, so `render` can try it on a copy. The uncovered rows are left
// to `write_changes`, which must follow.
void Renderer::apply_scroll(State& state, const Scroll& scroll, std::string& out) const {
    if (state.pen.blink == 1) {
        // Some terminals give erased cells the pen's blink.
        out += "\x1b[25m";
        state.pen.blink = 0;
    }
    out += "\x1b[";
    append_number(out, scroll.top);
    out += ';';
    append_number(out, scroll.bottom);
    out += 'r';
    const int count = std::abs(scroll.shift);
    if (scroll.shift > 0) {
        // Setting the region moves the cursor, so the position is given absolutely. A line feed on
        // the region's last row scrolls it up by one; on the other branch, "ESC M" on its first
        // row scrolls it down.
        out += move(-1, -1, 1, scroll.bottom);
        out.append(static_cast<std::size_t>(count), '\n');
    } else {
        out += move(-1, -1, 1, scroll.top);
        for (int line = 0; line < count; ++line) {
            out += "\x1bM";
        }
    }
    // Gives the whole screen back as the region, or later line feeds would scroll inside the old
    // one. This moves the cursor again, so its position is forgotten.
    out += "\x1b[r";
    state.cursor_x = -1;
    state.cursor_y = -1;
    auto& cells = state.shown;
    const auto row = [&cells](int y) {
        return cells.begin() + static_cast<std::ptrdiff_t>(index_of(1, y));
    };
    if (scroll.shift > 0) {
        // The ranges overlap, so the direction matters: rows moving up are copied from the front,
        // rows moving down from the back, or cells would be overwritten before they are read. With
        // region 1 to 25 and count 1, rows 2 to 25 land on 1 to 24 and row 25 is filled as erased.
        std::copy(row(scroll.top + count), row(scroll.bottom + 1), row(scroll.top));
        std::fill(row(scroll.bottom + 1 - count), row(scroll.bottom + 1),
                  erased_cell(state.pen, options_.erase_in_colour));
    } else {
        std::copy_backward(row(scroll.top), row(scroll.bottom + 1 - count), row(scroll.bottom + 1));
        std::fill(row(scroll.top), row(scroll.top + count),
                  erased_cell(state.pen, options_.erase_in_colour));
    }
}

namespace {

// Writes the cells first..last of row y, moving there first.
void write_segment(Renderer::State& state, const std::array<Look, screen_width>& looks, int first,
                   int last, int y, int exact_x, std::string& out) {
    out += move(state.cursor_x, state.cursor_y, first, y);
    for (int x = first; x <= last; ++x) {
        const Look& look = looks[static_cast<std::size_t>(x - 1)];
        append_sgr(out, state.pen, look,
                   wanted_foreground(looks, x, last, x == exact_x, state.pen));
        if (look.blank) {
            out += ' ';
        } else {
            append_utf8(out, look.character);
        }
        // Stores the pen's foreground, not the look's: a blank may have been written in another
        // colour, and `shows` has to notice that once the cursor sits on it.
        state.shown[index_of(x, y)] =
            Shown{static_cast<std::int16_t>(look.blank ? ' ' : look.character),
                  static_cast<std::int8_t>(state.pen.foreground < 0 ? -1 : state.pen.foreground),
                  static_cast<std::uint8_t>(look.background), look.blink};
    }
    // After the last column the terminal may hold a pending wrap: forget the column.
    state.cursor_x = last < screen_width ? last + 1 : -1;
    state.cursor_y = y;
}

} // namespace

void Renderer::write_changes(State& state, const TextScreen& screen, std::string& out) {
    const bool cursor_wanted = screen.cursor_visible();
    const int cursor_x = screen.absolute_cursor_x();
    const int cursor_y = screen.absolute_cursor_y();
    std::array<Look, screen_width> looks{};
    std::array<bool, screen_width> changed{};
    for (int y = 1; y <= screen_height; ++y) {
        // Columns start at 1, so 0 means that no cell of this row needs its exact foreground.
        const int exact_x = cursor_wanted && cursor_y == y ? cursor_x : 0;
        bool any = false;
        for (int x = 1; x <= screen_width; ++x) {
            const auto at = static_cast<std::size_t>(x - 1);
            looks[at] = look_of(screen.cell(x, y));
            // Compares with the state passed in, which after `apply_scroll` already holds the
            // moved rows, so only what the scroll did not put right is written.
            changed[at] = !shows(state.shown[index_of(x, y)], looks[at], x == exact_x);
            any = any || changed[at];
        }
        if (!any) {
            continue;
        }
        // The whole row is planned from the current pen before its first segment is written.
        for (const Segment& segment : plan_row(looks, changed, y, exact_x, state.pen)) {
            write_segment(state, looks, segment.first, segment.last, y, exact_x, out);
        }
    }
}

void Renderer::place_cursor(const TextScreen& screen, std::string& out) {
    if (!screen.cursor_visible()) {
        return;
    }
    const int x = screen.absolute_cursor_x();
    const int y = screen.absolute_cursor_y();
    // An unknown column is -1 and so always differs, which forces a move after a write that ended
    // in the last column.
    if (x != state_.cursor_x || y != state_.cursor_y) {
        out += move(state_.cursor_x, state_.cursor_y, x, y);
        state_.cursor_x = x;
        state_.cursor_y = y;
    }
    if (!cursor_shown_) {
        out += "\x1b[?25h";
    }
}

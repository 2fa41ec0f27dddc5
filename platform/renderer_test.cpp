/*
 * Replays the renderer's output on a small terminal model and compares the resulting cells with
 * the text screen, so most tests judge the picture and a few pin exact bytes. Frames are
 * differences against what earlier frames left behind, so a renderer and its model form a pair,
 * and each non-empty frame has to be applied once and in order. The model reports bad input
 * through gtest failures while parsing, and expect_shows then walks the 80 by 25 cells. The
 * model's counters add up over frames, so tests that measure one frame zero glyphs_written just
 * before applying it.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// A small model of an xterm-like terminal: enough of CUP, CUU/CUD/CUF/CUB/CHA, CR, LF,
// BS, SGR, ED, DECSTBM, RI and cursor visibility to replay what the renderer sends, with
// autowrap as xterm does it (a pending wrap after the last column, a scroll when text goes
// on past the bottom-right cell) and erases in the current background colour.
class ModelTerminal {
  public:
    // The default colours are -1, which no ANSI index equals. A cell that was neither painted nor
    // erased under a chosen background therefore fails the background check in expect_shows, even
    // if it would look black on a real terminal.
    struct Shown {
        std::string glyph = " ";
        int foreground = -1; // ANSI index; -1 the default (an erased cell)
        int background = -1;
        bool blink = false;
    };

    // Pen, margins, cursor and pending wrap live in the members, so they carry over from one call
    // to the next. A sequence must be complete within one call, because no partly read escape is
    // kept.
    void apply(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            // ESC M has to be tested before the general escape branch, since it has no '[' and
            // escape() accepts CSI sequences alone.
            if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == 'M') {
                reverse_index();
                at += 2;
            } else if (byte == 0x1B) {
                at = escape(bytes, at);
            } else if (byte == '\r' || byte == '\n' || byte == '\b') {
                cursor_control(byte);
                ++at;
            } else if (byte < 0x20 || byte == 0x7F) {
                // The failure is not fatal and the byte is skipped, so the rest of the frame is
                // still replayed. UTF-8 lead bytes are 0xC2 or higher and go on to text().
                ADD_FAILURE() << "raw control byte " << int{byte};
                ++at;
            } else {
                at = text(bytes, at);
            }
        }
    }

    // Coordinates are 1-based and cells are stored row by row: (1,1) is index 0 and (80,25) is
    // index 1999. There is no range check.
    const Shown& at(int x, int y) const {
        return cells_[static_cast<std::size_t>((y - 1) * 80 + x - 1)];
    }
    // Counts characters, not bytes: a box glyph of three UTF-8 bytes adds one.
    int glyphs_written = 0;
    int line_scrolls = 0;  // inside a region set by the renderer
    bool scrolled = false; // the whole picture, as autowrap or a stray LF would do it
    bool cursor_visible = true;
    int cursor_x = 1;
    int cursor_y = 1;

  private:
    // Splits off one CSI sequence and returns the index just after it. For "\x1b[12;40H" control()
    // receives "12;40" and 'H'.
    std::size_t escape(const std::string& bytes, std::size_t at) {
        EXPECT_LT(at + 1, bytes.size());
        EXPECT_EQ(bytes[at + 1], '[') << "only CSI sequences and RI expected";
        std::size_t end = at + 2;
        // Digits, ';' and '?' all lie below 0x40, so the first byte from 0x40 to 0x7E ends the
        // sequence. If none comes, end stops at the string's size, where a std::string reads as
        // NUL, and control() reports an unexpected sequence.
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
            ++end;
        }
        const std::string parameters = bytes.substr(at + 2, end - at - 2);
        control(parameters, bytes[end]);
        return end + 1;
    }

    // An omitted parameter takes its default; std::stoi throws on text that doesn't start with a
    // number.
    static int number(const std::string& parameters, int fallback) {
        return parameters.empty() ? fallback : std::stoi(parameters);
    }

    void control(const std::string& parameters, char final_byte) {
        const bool private_mode = !parameters.empty() && parameters[0] == '?';
        // The first parameter, or 1 if it is omitted. Private sequences bypass the conversion
        // because std::stoi would throw on the '?'.
        const int count = private_mode ? 0 : number(parameters.substr(0, parameters.find(';')), 1);
        // A colour change keeps the pending wrap, so SGR followed by text after column 80 still
        // wraps; every other sequence handled here cancels it.
        if (final_byte != 'm') {
            pending_wrap_ = false;
        }
        if (parameters == "?25" && (final_byte == 'h' || final_byte == 'l')) {
            cursor_visible = final_byte == 'h';
        } else if (final_byte == 'H') {
            // Without a ';' the whole string is the row and the column is 1, so "19" means row 19,
            // column 1.
            const std::size_t split = parameters.find(';');
            cursor_y = number(parameters.substr(0, split), 1);
            cursor_x = split == std::string::npos ? 1 : number(parameters.substr(split + 1), 1);
        } else if (final_byte == 'A' || final_byte == 'B') {
            // Relative moves aren't clamped as a real terminal would do it, so the range check at
            // the end of this method catches a move that goes too far.
            cursor_y += final_byte == 'A' ? -count : count;
        } else if (final_byte == 'C' || final_byte == 'D') {
            cursor_x += final_byte == 'D' ? -count : count;
        } else if (final_byte == 'G') {
            cursor_x = count;
        } else if (final_byte == 'J' && parameters == "2") {
            // The fill uses the background selected at this moment, so the SGR must precede the
            // clear. The cursor stays where it was.
            cells_.assign(cells_.size(), erased());
        } else if (final_byte == 'r') {
            const std::size_t split = parameters.find(';');
            // "2;19" sets rows 2 to 19 and an empty string restores the full 25 rows. Either way
            // the cursor goes home, so a renderer has to position it again after setting or
            // resetting the margins.
            top_ = parameters.empty() ? 1 : number(parameters.substr(0, split), 1);
            bottom_ = parameters.empty() ? 25 : number(parameters.substr(split + 1), 25);
            cursor_x = 1;
            cursor_y = 1;
        } else if (final_byte == 'm') {
            select(parameters);
        } else {
            ADD_FAILURE() << "unexpected sequence " << parameters << final_byte;
        }
        EXPECT_TRUE(cursor_x >= 1 && cursor_x <= 80 && cursor_y >= 1 && cursor_y <= 25)
            << "cursor moved off the screen: " << parameters << final_byte;
    }

    // A line feed keeps the column and moves down, except on the bottom margin, where the region
    // scrolls and the cursor stays put. Each of the three controls cancels a pending wrap.
    void cursor_control(unsigned char byte) {
        if (byte == '\r') {
            cursor_x = 1;
        } else if (byte == '\b') {
            cursor_x = std::max(1, cursor_x - 1);
        } else if (cursor_y == bottom_) {
            scroll_region(1);
        } else if (cursor_y == 25) {
            scrolled = true;
        } else {
            ++cursor_y;
        }
        pending_wrap_ = false;
    }

    // Mirrors the line feed: on the top margin the region moves down one row, elsewhere the cursor
    // goes up, stopping at row 1.
    void reverse_index() {
        if (cursor_y == top_) {
            scroll_region(-1);
        } else if (cursor_y > 1) {
            --cursor_y;
        }
    }

    // Moves the region by one row; just the sign of the argument counts. With margins 2 and 19,
    // moving up copies rows 3 to 19 onto 2 to 18 and erases row 19, while rows outside the margins
    // keep their cells.
    void scroll_region(int up) {
        ++line_scrolls;
        const auto row = [this](int y) {
            return cells_.begin() + static_cast<std::ptrdiff_t>((y - 1) * 80);
        };
        if (up > 0) {
            std::copy(row(top_ + 1), row(bottom_ + 1), row(top_));
            std::fill(row(bottom_), row(bottom_ + 1), erased());
        } else {
            // Source and destination overlap with the destination further on, so copying must
            // start from the end; a forward copy would repeat the top row through the region.
            std::copy_backward(row(top_), row(bottom_), row(bottom_ + 1));
            std::fill(row(top_), row(top_ + 1), erased());
        }
    }

    Shown erased() const { return Shown{" ", -1, background_, false}; }

    // Applies the parameters from left to right, so in "0;37;40" the reset comes first and the
    // colours survive it. At least one number is required, because std::stoi throws on an empty
    // string.
    void select(const std::string& parameters) {
        std::size_t start = 0;
        while (start <= parameters.size()) {
            // On the last parameter find() yields npos and the minimum turns it into the string's
            // size, so start then passes the size and the loop ends. For "5;97" start runs through
            // 0, 2 and 5.
            const std::size_t end = std::min(parameters.find(';', start), parameters.size());
            const int value = std::stoi(parameters.substr(start, end - start));
            if (value == 0) {
                foreground_ = -1;
                background_ = -1;
                blink_ = false;
            } else if (value == 5 || value == 25) {
                blink_ = value == 5;
            } else if (value >= 30 && value <= 37) {
                foreground_ = value - 30;
            } else if (value >= 90 && value <= 97) {
                foreground_ = 8 + value - 90;
            } else if (value >= 40 && value <= 47) {
                background_ = value - 40;
            } else {
                ADD_FAILURE() << "unexpected SGR " << value;
            }
            start = end + 1;
        }
    }

    std::size_t text(const std::string& bytes, std::size_t at) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // The lead byte gives the length of the UTF-8 character, for example 0xE2 means three
        // bytes. Each character fills one cell.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The wrap happens when the next glyph arrives, not when column 80 is filled. Past row 25
        // the model sets the flag without moving the cells, so tests have to check scrolled as
        // well as the picture.
        if (pending_wrap_) {
            pending_wrap_ = false;
            cursor_x = 1;
            if (++cursor_y > 25) {
                scrolled = true;
                cursor_y = 25;
            }
        }
        cells_[static_cast<std::size_t>((cursor_y - 1) * 80 + cursor_x - 1)] = {
            bytes.substr(at, length), foreground_, background_, blink_};
        ++glyphs_written;
        // The cursor stays on column 80 with a wrap pending, so filling the bottom-right cell
        // alone scrolls nothing.
        if (cursor_x == 80) {
            pending_wrap_ = true;
        } else {
            ++cursor_x;
        }
        return at + length;
    }

    std::vector<Shown> cells_ = std::vector<Shown>(80 * 25);
    int foreground_ = -1;
    int background_ = -1;
    bool blink_ = false;
    int top_ = 1;
    int bottom_ = 25;
    bool pending_wrap_ = false;
};

// The two orders differ in that bits 0 and 2 trade places: DOS blue 1 becomes ANSI 4 and DOS red 4
// becomes ANSI 1. The brightness bit, 8, is handled outside the table.
constexpr int ansi_of_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// By what a user sees: a blank cell (a space, or a glyph in its background colour) shows
// only its background and blink, except under a visible cursor.
void expect_shows(const ModelTerminal& terminal, const TextScreen& screen) {
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            const Cell& cell = screen.cell(x, y);
            // The low four bits are the foreground and bits 4 to 6 the background. Attribute 0x1E
            // gives foreground 14 and background 1, which are expected as ANSI 11 and 4.
            const int foreground = cell.attribute & 0x0F;
            const int background = (cell.attribute >> 4) & 7;
            // The foreground has four bits and the background three, so a bright foreground can't
            // equal the background: dark grey on black, 8 against 0, counts as visible.
            const bool blank =
                cell.character == ' ' || cell.character == 0 || foreground == background;
            const bool under_cursor = screen.cursor_visible() && screen.absolute_cursor_x() == x &&
                                      screen.absolute_cursor_y() == y;
            std::string glyph = " ";
            if (!blank) {
                glyph.clear();
                append_utf8(glyph, cell.character);
            }
            const ModelTerminal::Shown& shown = terminal.at(x, y);
            // ASSERT leaves this helper at the first wrong cell, which avoids up to 2000 messages,
            // but the calling test carries on.
            ASSERT_EQ(shown.glyph, glyph) << "at " << x << "," << y;
            ASSERT_EQ(shown.background, ansi_of_dos[background]) << "at " << x << "," << y;
            ASSERT_EQ(shown.blink, (cell.attribute & Colour::blink) != 0) << "at " << x << "," << y;
            // Erased cells hold foreground -1, so comparing it for blank cells would reject the
            // shortcut of not writing them.
            if (!blank || under_cursor) {
                ASSERT_EQ(shown.foreground, ansi_of_dos[foreground & 7] + (foreground & 8))
                    << "at " << x << "," << y;
            }
        }
    }
}

// Something like the main screen: a box, texts in several colours, a blinking lamp.
TextScreen sample_screen() {
    TextScreen screen;
    screen.text_colour(Colour::light_cyan);
    // The corners and 64 line glyphs span columns 1 to 66, which is why the right-hand side is
    // drawn at column 66.
    screen.write_at(1, 1, "\xDA" + std::string(64, '\xC4') + "\xBF");
    for (int y = 2; y < 20; ++y) {
        screen.write_at(1, y, "\xB3");
        screen.write_at(66, y, "\xB3");
    }
    screen.text_colour(Colour::white);
    screen.write_at(18, 5, "NORLAKE COMPONENTS");
    screen.text_colour(Colour::yellow + Colour::blink);
    screen.text_background(Colour::blue);
    screen.write_at(62, 4, "\xDB\xDB\xDB");
    // Sets both colours at once and drops the lamp's blink and blue background before the next
    // text.
    screen.set_attribute(colour_attribute(Colour::yellow, Colour::black));
    screen.write_at(1, 25, "BUFFER CONTENTS:");
    // The last cell in row order, so the first frame ends with the pen at white on red and the
    // cursor past the last column. Tests that expect exact bytes after this screen depend on both.
    screen.cell(80, 25) = {'#', colour_attribute(Colour::white, Colour::red)};
    return screen;
}

TEST(Renderer, FirstFrameClearsInBlackAndSkipsTheBlankCells) {
    const TextScreen screen = sample_screen();
    int glyphs = 0;
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            // Every character other than a space must be written at least once, so this count is
            // the lower bound for the frame.
            glyphs += screen.cell(x, y).character != ' ' ? 1 : 0;
        }
    }
    Renderer renderer;
    ModelTerminal terminal;
    const std::string frame = renderer.render(screen);
    // "\x1b[0;40m" is 7 bytes long, so the equation holds when it stands directly before the
    // clear. If neither is found, npos differs from npos - 7 and the check still fails.
    EXPECT_EQ(frame.find("\x1b[0;40m\x1b[2J"), frame.find("\x1b[2J") - 7);
    terminal.apply(frame);
    expect_shows(terminal, screen);
    EXPECT_GE(terminal.glyphs_written, glyphs);
    EXPECT_LT(terminal.glyphs_written, glyphs + 40) << "only short gaps are rewritten";
    EXPECT_FALSE(terminal.scrolled);
    EXPECT_FALSE(terminal.cursor_visible);
    // An unchanged screen yields no bytes, which shows that the first call recorded what it sent.
    EXPECT_EQ(renderer.render(screen), "");
}

TEST(Renderer, OneCellChangeSendsOnlyThatCell) {
    TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));

    // The cursor's position is unknown after the corner cell, so the expected frame starts with an
    // absolute move.
    screen.cell(40, 12) = {'x', colour_attribute(Colour::light_red, Colour::black)};
    const std::string frame = renderer.render(screen);
    terminal.glyphs_written = 0;
    terminal.apply(frame);
    EXPECT_EQ(terminal.glyphs_written, 1);
    expect_shows(terminal, screen);
    // The last cell written was white on red: the background changes, blink stays off.
    EXPECT_EQ(frame, "\x1b[12;40H\x1b[91;40mx");
}

TEST(Renderer, LampChangeIsOneShortRun) {
    TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));

    screen.text_colour(Colour::light_green);
    screen.text_background(Colour::black);
    screen.write_at(62, 4, "\xDB\xDB\xDB");
    const std::string frame = renderer.render(screen);
    terminal.glyphs_written = 0;
    terminal.apply(frame);
    EXPECT_EQ(terminal.glyphs_written, 3);
    // The first 'm' closes the SGR, and no further CSI may follow it, so the three cells share one
    // attribute run.
    EXPECT_EQ(frame.find("\x1b[", frame.find('m')), std::string::npos) << "one move, one SGR";
    expect_shows(terminal, screen);
}

TEST(Renderer, SgrSendsOnlyTheAttributesThatChange) {
    struct Case {
        std::uint8_t from;
        std::uint8_t to;
        const char* sgr;
    };
    const Case cases[] = {
        {colour_attribute(Colour::yellow + Colour::blink, Colour::black),
         colour_attribute(Colour::yellow, Colour::black), "\x1b[25m"},
        {colour_attribute(Colour::yellow, Colour::black),
         colour_attribute(Colour::yellow, Colour::blue), "\x1b[44m"},
        {colour_attribute(Colour::yellow, Colour::black),
         colour_attribute(Colour::light_cyan, Colour::black), "\x1b[96m"},
        {colour_attribute(Colour::light_grey, Colour::black),
         colour_attribute(Colour::white + Colour::blink, Colour::black), "\x1b[5;97m"},
        // Blink off and both colours new: a reset is shorter than 25;37;40.
        {colour_attribute(Colour::yellow + Colour::blink, Colour::red),
         colour_attribute(Colour::light_grey, Colour::black), "\x1b[0;37;40m"},
        {colour_attribute(Colour::green, Colour::black),
         colour_attribute(Colour::green, Colour::black), ""},
    };
    for (const Case& entry : cases) {
        TextScreen screen;
        Renderer renderer;
        ModelTerminal terminal;
        terminal.apply(renderer.render(screen));
        // Writing 'a' leaves the pen at the first attribute and the cursor on column 11. The next
        // cell is exactly there, so the second frame needs no move and holds just the SGR
        // difference and 'b'.
        screen.cell(10, 10) = {'a', entry.from};
        terminal.apply(renderer.render(screen));
        screen.cell(11, 10) = {'b', entry.to};
        const std::string frame = renderer.render(screen);
        EXPECT_EQ(frame, std::string(entry.sgr) + "b")
            << int{entry.from} << " to " << int{entry.to};
        terminal.apply(frame);
        expect_shows(terminal, screen);
    }
}

TEST(Renderer, ShortUnchangedGapsAreRewrittenLongOnesSkipped) {
    TextScreen screen;
    screen.write_at(1, 5, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));

    // After 'X' the cursor is on column 4, and rewriting "de" costs two bytes, less than any CSI
    // move. After 'Y' it is on column 7, and 33 unchanged cells cost far more than the five bytes
    // of "\x1b[40G".
    screen.cell(3, 5).character = 'X';
    screen.cell(6, 5).character = 'Y';  // two equal cells between: cheaper to rewrite them
    screen.cell(40, 5).character = 'Z'; // far: cheaper to move
    const std::string frame = renderer.render(screen);
    EXPECT_EQ(frame, "\x1b[3GXdeY\x1b[40GZ") << "the cursor was left on row 5";
    terminal.apply(frame);
    expect_shows(terminal, screen);
}

TEST(Renderer, ChangesNobodyCanSeeSendNothingButTheCursorCellCounts) {
    TextScreen screen;
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));

    // A window of spaces in another foreground, with a frame in black on black, closed or
    // opened over blank cells: nothing visible changes.
    for (int y = 1; y <= 20; ++y) {
        screen.write_at(67, y, std::string(14, ' '));
        screen.cell(67, y) = {0xB3, colour_attribute(Colour::black, Colour::black)};
        for (int x = 68; x <= 80; ++x) {
            screen.cell(x, y).attribute = colour_attribute(Colour::yellow, Colour::black);
        }
    }
    EXPECT_EQ(renderer.render(screen), "");

    // Under a visible cursor a blank's foreground shows (as the cursor's colour).
    screen.show_cursor(true);
    screen.go_to(70, 3);
    // The empty frame before this one needed no replay, so the model still matches the renderer's
    // record.
    const std::string frame = renderer.render(screen);
    terminal.apply(frame);
    expect_shows(terminal, screen);
    EXPECT_EQ(terminal.at(70, 3).foreground, 3 + 8) << "yellow is bright ANSI 3";
}

// The viewer's data rows 2 to 19 between frame columns 1 and 80, each a distinct line.
void draw_rows(TextScreen& screen, int first_line) {
    for (int y = 2; y <= 19; ++y) {
        const std::string number = std::to_string(first_line + y);
        screen.set_attribute(colour_attribute(Colour::yellow, Colour::black));
        screen.write_at(1, y, "\xBA");
        screen.write_at(80, y, "\xBA");
        screen.set_attribute(colour_attribute(Colour::white, Colour::black));
        screen.write_at(3, y,
                        "line " + number +
                            std::string(60, static_cast<char>('a' + (first_line + y) % 26)));
    }
}

TEST(Renderer, RowsThatMovedAreScrolledInARegionAndOnlyNewRowsWritten) {
    struct Case {
        bool regions;
        int lines;
        const char* scroll; // the region and the scroll, when regions are used
    };
    const Case cases[] = {
        {true, 1, "\x1b[2;19r\x1b[19H\n\x1b[r"},
        {true, -1, "\x1b[2;19r\x1b[2H\x1bM\x1b[r"},
        {true, 3, "\x1b[2;19r\x1b[19H\n\n\n\x1b[r"},
        {false, 1, nullptr},
    };
    for (const Case& entry : cases) {
        TextScreen screen;
        draw_rows(screen, 100);
        Renderer renderer(RendererOptions{entry.regions, true});
        ModelTerminal terminal;
        terminal.apply(renderer.render(screen));

        // With a shift of 3, rows 2 to 16 take what rows 5 to 19 showed and rows 17 to 19 are new.
        // A negative shift brings new rows in at the top.
        draw_rows(screen, 100 + entry.lines);
        const std::string frame = renderer.render(screen);
        terminal.glyphs_written = 0;
        terminal.apply(frame);
        expect_shows(terminal, screen);
        EXPECT_FALSE(terminal.scrolled);
        if (entry.scroll != nullptr) {
            // Compares just the start of the frame, since the new rows follow the scroll.
            EXPECT_EQ(frame.substr(0, std::string(entry.scroll).size()), entry.scroll)
                << entry.lines;
            EXPECT_EQ(terminal.line_scrolls, std::abs(entry.lines));
            EXPECT_LE(terminal.glyphs_written, 80 * std::abs(entry.lines)) << entry.lines;
        } else {
            EXPECT_EQ(frame.find('r'), std::string::npos);
            EXPECT_EQ(terminal.line_scrolls, 0);
        }
    }
}

TEST(Renderer, OptionsComeFromTheEnvironment) {
    struct Case {
        const char* term;
        const char* tmux;
        const char* no_scroll_regions;
        const char* no_colour_erase;
        bool scroll_regions;
        bool erase_in_colour;
    };
    // The last case sets a switch to "0", which must leave scroll regions on: being set isn't
    // enough to turn them off.
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, nullptr, true, true},
        {"screen.xterm-256color", nullptr, nullptr, nullptr, true, false}, // GNU screen
        {"screen", "/tmp/tmux-1000/default,1,0", nullptr, nullptr, true, true},
        {"linux", nullptr, "1", nullptr, false, true},
        {"linux", nullptr, "0", "1", true, false},
    };
    // A null value removes the variable, so nothing set by the previous case leaks into the next
    // one.
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    const char* term = std::getenv("TERM");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    const std::string saved_term = term != nullptr ? term : "";
    for (const Case& entry : cases) {
        set("TERM", entry.term);
        set("TMUX", entry.tmux);
        set("MORVEX_NO_SCROLL_REGIONS", entry.no_scroll_regions);
        set("MORVEX_NO_COLOUR_ERASE", entry.no_colour_erase);
        const RendererOptions options = renderer_options_from_environment();
        EXPECT_EQ(options.scroll_regions, entry.scroll_regions) << entry.term;
        EXPECT_EQ(options.erase_in_colour, entry.erase_in_colour) << entry.term;
    }
    for (const char* name : {"TMUX", "MORVEX_NO_SCROLL_REGIONS", "MORVEX_NO_COLOUR_ERASE"}) {
        ::unsetenv(name);
    }
    set("TERM", term != nullptr ? saved_term.c_str() : nullptr);
}

TEST(Renderer, DosColoursMapToAnsiStartingFromReset) {
    struct Case {
        std::uint8_t attribute;
        const char* sgr;
    };
    const Case cases[] = {
        {colour_attribute(Colour::light_grey, Colour::black), "\x1b[0;37;40m"},
        {colour_attribute(Colour::blue, Colour::black), "\x1b[0;34;40m"},
        {colour_attribute(Colour::cyan, Colour::black), "\x1b[0;36;40m"},
        {colour_attribute(Colour::red, Colour::black), "\x1b[0;31;40m"},
        {colour_attribute(Colour::brown, Colour::black), "\x1b[0;33;40m"},
        {colour_attribute(Colour::light_cyan, Colour::black), "\x1b[0;96;40m"},
        {colour_attribute(Colour::yellow, Colour::black), "\x1b[0;93;40m"},
        {colour_attribute(Colour::dark_grey, Colour::black), "\x1b[0;90;40m"},
        {colour_attribute(Colour::black, Colour::light_grey), "\x1b[0;30;47m"},
        {colour_attribute(Colour::white, Colour::red), "\x1b[0;97;41m"},
        {colour_attribute(Colour::green, Colour::magenta), "\x1b[0;32;45m"},
        {colour_attribute(Colour::light_magenta, Colour::green), "\x1b[0;95;42m"},
        {colour_attribute(Colour::yellow + Colour::blink, Colour::blue), "\x1b[0;5;93;44m"},
        {colour_attribute(Colour::red + Colour::blink, Colour::cyan), "\x1b[0;5;31;46m"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(sgr_of(entry.attribute), entry.sgr) << int{entry.attribute};
    }
}

TEST(Renderer, EveryCharacterIsAGlyphNeverARawControl) {
    TextScreen screen;
    for (int code = 0; code < 256; ++code) {
        // Places 64 codes on each of four rows, so code 1 lands at (2,1) and 0x7F at (64,2), the
        // two cells checked by glyph below.
        screen.cell(code % 64 + 1, code / 64 + 1).character = static_cast<std::uint8_t>(code);
    }
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen)); // fails on any raw control byte
    expect_shows(terminal, screen);
    EXPECT_EQ(terminal.at(2, 1).glyph, "\u263A");
    EXPECT_EQ(terminal.at(64, 2).glyph, "\u2302"); // 0x7F
}

TEST(Renderer, EdgeCellsNeverScrollOrWrapText) {
    TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));
    // (80,24) and (1,25) follow each other in writing order, so the second is reached right after
    // the last column was filled, where a pending wrap could misplace it.
    screen.cell(80, 24).character = 'a';
    screen.cell(1, 25).character = 'b';
    screen.cell(80, 25).character = 'c';
    screen.cell(1, 1).character = 'd';
    terminal.apply(renderer.render(screen));
    EXPECT_FALSE(terminal.scrolled);
    expect_shows(terminal, screen);
}

TEST(Renderer, HardwareCursorShowsOnlyWhileTheScreenShowsIt) {
    TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));
    EXPECT_FALSE(terminal.cursor_visible);

    screen.show_cursor(true);
    screen.go_to(5, 24);
    terminal.apply(renderer.render(screen));
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor_x, 5);
    EXPECT_EQ(terminal.cursor_y, 24);

    // Text written while the cursor shows leaves the cursor on the screen's cursor cell.
    screen.write("ab");
    terminal.apply(renderer.render(screen));
    EXPECT_TRUE(terminal.cursor_visible);
    // Two characters written from column 5 move the screen's cursor to column 7.
    EXPECT_EQ(terminal.cursor_x, 7);
    EXPECT_EQ(terminal.cursor_y, 24);
    expect_shows(terminal, screen);

    screen.show_cursor(false);
    terminal.apply(renderer.render(screen));
    EXPECT_FALSE(terminal.cursor_visible);
}

TEST(Renderer, InvalidateRepaintsAnUnknownTerminal) {
    const TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal first;
    first.apply(renderer.render(screen));
    renderer.invalidate();
    // Starts with default colours and a visible cursor, so the frame has to clear, paint and hide
    // the cursor again, although the renderer had already done so on the first terminal.
    ModelTerminal fresh; // contents lost, e.g. after a suspension
    fresh.apply(renderer.render(screen));
    expect_shows(fresh, screen);
    EXPECT_FALSE(fresh.cursor_visible);
}

} // namespace

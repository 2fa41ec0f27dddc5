#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// A small model of an xterm-like terminal: enough of CUP, SGR, ED and cursor visibility
// to replay what the renderer sends, with autowrap as xterm does it (a pending wrap after
// the last column, a scroll when text goes on past the bottom-right cell).
class ModelTerminal {
  public:
    struct Shown {
        std::string glyph = " ";
        int attribute = -1; // DOS attribute the SGR state gave, -1 before any SGR
    };

    void apply(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (byte == 0x1B) {
                at = escape(bytes, at);
            } else if (byte < 0x20 || byte == 0x7F) {
                ADD_FAILURE() << "raw control byte " << int{byte};
                ++at;
            } else {
                at = text(bytes, at);
            }
        }
    }

    const Shown& at(int x, int y) const {
        return cells_[static_cast<std::size_t>((y - 1) * 80 + x - 1)];
    }
    int glyphs_written = 0;
    bool scrolled = false;
    bool cursor_visible = true;
    int cursor_x = 1;
    int cursor_y = 1;

  private:
    std::size_t escape(const std::string& bytes, std::size_t at) {
        EXPECT_LT(at + 1, bytes.size());
        EXPECT_EQ(bytes[at + 1], '[') << "only CSI sequences expected";
        std::size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
            ++end;
        }
        const std::string parameters = bytes.substr(at + 2, end - at - 2);
        control(parameters, bytes[end]);
        return end + 1;
    }

    void control(const std::string& parameters, char final_byte) {
        if (parameters == "?25" && (final_byte == 'h' || final_byte == 'l')) {
            cursor_visible = final_byte == 'h';
        } else if (final_byte == 'H') {
            std::sscanf(parameters.c_str(), "%d;%d", &cursor_y, &cursor_x);
            pending_wrap_ = false;
        } else if (final_byte == 'J' && parameters == "2") {
            cells_.assign(cells_.size(), Shown{});
        } else if (final_byte == 'm') {
            select(parameters);
        } else {
            ADD_FAILURE() << "unexpected sequence " << parameters << final_byte;
        }
    }

    void select(const std::string& parameters) {
        int foreground = -1;
        int background = -1;
        bool blink = false;
        std::size_t start = 0;
        while (start <= parameters.size()) {
            const std::size_t end = std::min(parameters.find(';', start), parameters.size());
            const int value = std::stoi(parameters.substr(start, end - start));
            if (value == 5) {
                blink = true;
            } else if (value >= 30 && value <= 37) {
                foreground = dos_of_ansi[value - 30];
            } else if (value >= 90 && value <= 97) {
                foreground = 8 + dos_of_ansi[value - 90];
            } else if (value >= 40 && value <= 47) {
                background = dos_of_ansi[value - 40];
            } else {
                EXPECT_EQ(value, 0);
            }
            start = end + 1;
        }
        attribute_ = (foreground < 0 || background < 0)
                         ? -1
                         : background * 16 + foreground + (blink ? 128 : 0);
    }

    std::size_t text(const std::string& bytes, std::size_t at) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (pending_wrap_) {
            pending_wrap_ = false;
            cursor_x = 1;
            if (++cursor_y > 25) {
                scrolled = true;
                cursor_y = 25;
            }
        }
        cells_[static_cast<std::size_t>((cursor_y - 1) * 80 + cursor_x - 1)] = {
            bytes.substr(at, length), attribute_};
        ++glyphs_written;
        if (cursor_x == 80) {
            pending_wrap_ = true;
        } else {
            ++cursor_x;
        }
        return at + length;
    }

    static constexpr int dos_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<Shown> cells_ = std::vector<Shown>(80 * 25);
    int attribute_ = -1;
    bool pending_wrap_ = false;
};

void expect_shows(const ModelTerminal& terminal, const TextScreen& screen) {
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            const Cell& cell = screen.cell(x, y);
            std::string glyph;
            append_utf8(glyph, cell.character);
            ASSERT_EQ(terminal.at(x, y).glyph, glyph) << "at " << x << "," << y;
            ASSERT_EQ(terminal.at(x, y).attribute, cell.attribute) << "at " << x << "," << y;
        }
    }
}

// Something like the main screen: a box, texts in several colours, a blinking lamp.
TextScreen sample_screen() {
    TextScreen screen;
    screen.text_colour(Colour::light_cyan);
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
    screen.set_attribute(colour_attribute(Colour::yellow, Colour::black));
    screen.write_at(1, 25, "BUFFER CONTENTS:");
    screen.cell(80, 25) = {'#', colour_attribute(Colour::white, Colour::red)};
    return screen;
}

TEST(Renderer, FirstFramePaintsEveryCellAndASecondFrameSendsNothing) {
    const TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));
    expect_shows(terminal, screen);
    EXPECT_EQ(terminal.glyphs_written, screen_width * screen_height);
    EXPECT_FALSE(terminal.scrolled);
    EXPECT_FALSE(terminal.cursor_visible);
    EXPECT_EQ(renderer.render(screen), "");
}

TEST(Renderer, OneCellChangeSendsOnlyThatCell) {
    TextScreen screen = sample_screen();
    Renderer renderer;
    ModelTerminal terminal;
    terminal.apply(renderer.render(screen));

    screen.cell(40, 12) = {'x', colour_attribute(Colour::light_red, Colour::black)};
    const std::string frame = renderer.render(screen);
    terminal.glyphs_written = 0;
    terminal.apply(frame);
    EXPECT_EQ(terminal.glyphs_written, 1);
    expect_shows(terminal, screen);
    EXPECT_EQ(frame, "\x1b[12;40H\x1b[0;91;40mx");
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
    EXPECT_EQ(frame.find("\x1b[", frame.find('m')), std::string::npos) << "one move, one SGR";
    expect_shows(terminal, screen);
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
    ModelTerminal fresh; // contents lost, e.g. after a suspension
    fresh.apply(renderer.render(screen));
    expect_shows(fresh, screen);
    EXPECT_FALSE(fresh.cursor_visible);
}

} // namespace

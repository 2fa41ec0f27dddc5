// The renderer's output replayed by a real terminal emulator (libvterm): after every one of
// thousands of random frames, scrolls among them, the terminal must show what the model
// holds, cell by cell.

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace {

// Indexed by the low three bits of a DOS colour, where bit 0 is blue and bit 2 is red. The
// terminal palette has these the other way round, so the table swaps the two bits: 1 becomes 4, 6
// becomes 3, while 0, 2, 5 and 7 stay.
constexpr int ansi_of_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Owns one libvterm terminal of the model's size: bytes go in through feed(), and the resulting
// cells and cursor are read back. The destructor frees the terminal, so a copy would free it
// twice; that is why copying is deleted.
class Emulator {
  public:
    Emulator() : vterm_(vterm_new(screen_height, screen_width)) {
        // Without UTF-8 mode the line and block glyphs, which take several bytes each, would not
        // be decoded into single characters.
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        // libvterm needs this reset before its first input. It has to precede the autowrap setting
        // below, which a hard reset would undo.
        vterm_screen_reset(screen_, 1);
        // As the terminal console leaves it: autowrap off.
        feed("\x1b[?7l");
    }
    ~Emulator() { vterm_free(vterm_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int x, int y) const {
        VTermScreenCell cell{};
        // The model counts from 1 with the column first, libvterm from 0 with the row first: x 5,
        // y 2 is read at row 1, column 4.
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
        return cell;
    }
    // The result stays in libvterm's zero-based coordinates; run_random_frames adds the 1 before
    // it compares.
    VTermPos cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
        return position;
    }

  private:
    VTerm* vterm_;
    VTermScreen* screen_;
};

// -1 equals no entry of ansi_of_dos, so a cell whose colour is not a palette index is reported as
// a difference.
int index_of_colour(const VTermColor& colour) {
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

// Empty when the terminal shows the cell as the model has it: the character, the
// background and blink, and the foreground of every glyph (and of the cell under a
// visible cursor); else what differs.
std::string difference(const Emulator& emulator, const TextScreen& screen, int x, int y) {
    const Cell& cell = screen.cell(x, y);
    const VTermScreenCell shown = emulator.cell(x, y);
    // Attribute 0xCE gives foreground 14 and background 4; its top bit belongs to neither.
    const int foreground = cell.attribute & 0x0F;
    const int background = (cell.attribute >> 4) & 0x07;
    // A glyph in its own background colour cannot be seen, so a space is wanted for it as well.
    // The four-bit foreground is compared with the three-bit background: 0x77 is blank, 0xFF (15
    // on 7) is not.
    const bool blank = cell.character == ' ' || cell.character == 0 || foreground == background;
    const bool under_cursor = screen.cursor_visible() && screen.absolute_cursor_x() == x &&
                              screen.absolute_cursor_y() == y;
    // libvterm gives 0 for an erased cell, which looks the same as a written space.
    const std::uint32_t character = shown.chars[0] == 0 ? U' ' : shown.chars[0];
    const std::uint32_t wanted = blank ? U' ' : cp437_to_unicode(cell.character);
    // The low three bits are mapped and brightness adds 8: 14 is 6 plus bright, so 3 + 8 = 11.
    const int wanted_foreground = ansi_of_dos[foreground & 7] + (foreground >= 8 ? 8 : 0);
    std::string what;
    if (character != wanted) {
        what += " character " + std::to_string(character) + " for " + std::to_string(wanted);
    }
    if (index_of_colour(shown.bg) != ansi_of_dos[background]) {
        what += " background " + std::to_string(index_of_colour(shown.bg));
    }
    if ((shown.attrs.blink != 0) != ((cell.attribute & Colour::blink) != 0)) {
        what += " blink";
    }
    if ((!blank || under_cursor) && index_of_colour(shown.fg) != wanted_foreground) {
        what += " foreground " + std::to_string(index_of_colour(shown.fg)) + " for " +
                std::to_string(wanted_foreground);
    }
    return what;
}

// Random screen changes of the kinds the controller makes, with a bias to few colours and
// characters so that equal cells and rows (and therefore cheap paths) come up often.
class RandomScreens {
  public:
    // One generator feeds all the draws, so the same seed repeats the same changes and a failing
    // frame can be reached again.
    explicit RandomScreens(unsigned seed) : random_(seed) {}

    void change(TextScreen& screen) {
        // The number of case labels sets the weights: of ten draws, three write a run, two scroll,
        // two change nothing, and one each goes to the fill, the cursor and the scattered cells.
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
            write_run(screen);
            break;
        case 3:
            fill_rectangle(screen);
            break;
        case 4:
        case 5:
            scroll_block(screen);
            break;
        case 6:
            screen.show_cursor(pick(0, 1) == 1);
            screen.go_to(pick(1, screen_width), pick(1, screen_height));
            break;
        case 7:
            for (int count = pick(1, 4); count > 0; --count) {
                screen.cell(pick(1, screen_width), pick(1, screen_height)) = random_cell();
            }
            break;
        default:
            break; // an unchanged frame
        }
    }

    // Both ends are included, and low must not exceed high; the callers shape their ranges to keep
    // to that.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  private:
    std::uint8_t attribute() {
        static constexpr std::uint8_t common[] = {0x07, 0x0E, 0x0B, 0x03, 0x0A, 0x02,
                                                  0x70, 0x00, 0x1F, 0x8F, 0x4F, 0xCE};
        // Three draws in four take a listed attribute, the fourth takes any byte. The elements are
        // one byte wide, so sizeof is also their count.
        if (pick(0, 3) != 0) {
            return common[pick(0, sizeof common - 1)];
        }
        return static_cast<std::uint8_t>(pick(0, 255));
    }
    std::uint8_t character() {
        static constexpr std::uint8_t common[] = {' ', ' ', ' ', 'A', '0', 0xC4, 0xB3, 0xDB, 0xB0};
        if (pick(0, 2) != 0) {
            return common[pick(0, sizeof common - 1)];
        }
        return static_cast<std::uint8_t>(pick(0, 255));
    }
    Cell random_cell() { return Cell{character(), attribute()}; }

    void write_run(TextScreen& screen) {
        const int y = pick(1, screen_height);
        const int x = pick(1, screen_width);
        // The run ends inside its row: from the last column the only possible length is 1.
        const int length = pick(1, screen_width - x + 1);
        const std::uint8_t shared = attribute();
        for (int at = x; at < x + length; ++at) {
            // About one cell in six draws its own attribute, which breaks the run into stretches
            // of different colour.
            screen.cell(at, y) = Cell{character(), pick(0, 5) == 0 ? attribute() : shared};
        }
    }

    void fill_rectangle(TextScreen& screen) {
        const int x1 = pick(1, screen_width);
        const int y1 = pick(1, screen_height);
        // The second corner is drawn from the first one onwards, so the rectangle has at least one
        // cell.
        const int x2 = pick(x1, screen_width);
        const int y2 = pick(y1, screen_height);
        const Cell fill = random_cell();
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                screen.cell(x, y) = fill;
            }
        }
    }

    // A block of whole rows moves up or down, as the viewer scrolls, and the rows that
    // come in get new text.
    void scroll_block(TextScreen& screen) {
        const int top = pick(1, screen_height - 1);
        const int bottom = pick(top + 1, screen_height);
        // The shift stays below the number of rows in the block, so at least one old row survives.
        // With top 5 and bottom 6 it can only be 1.
        const int shift = pick(1, std::min(3, bottom - top));
        const bool up = pick(0, 1) == 1;
        const std::vector<Cell> rows = screen.copy_out(1, top, screen_width, bottom);
        std::vector<Cell> moved(rows.size());
        const auto row_cells = static_cast<std::size_t>(screen_width);
        // For a block of ten rows and a shift of 3, kept covers seven rows of cells and offset
        // three.
        const auto kept = rows.size() - static_cast<std::size_t>(shift) * row_cells;
        const auto offset =
            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(shift) * row_cells);
        // Moving up drops the first rows, moving down the last. The gap left in moved holds
        // default cells until the loop below fills those rows.
        if (up) {
            std::copy(rows.begin() + offset, rows.end(), moved.begin());
        } else {
            std::copy(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept),
                      moved.begin() + offset);
        }
        screen.copy_in(1, top, screen_width, bottom, moved);
        // With top 5, bottom 10 and shift 2, the new rows are 9 and 10 after a move up, 5 and 6
        // after a move down.
        const int first_new = up ? bottom - shift + 1 : top;
        for (int y = first_new; y < first_new + shift; ++y) {
            for (int x = 1; x <= screen_width; ++x) {
                screen.cell(x, y) = random_cell();
            }
        }
    }

    std::mt19937 random_;
};

// Renderer and emulator both live through the whole run, so each output is applied on top of what
// the earlier ones left on the terminal. The first mismatch ends the run, since later frames would
// build on a wrong screen.
void run_random_frames(const RendererOptions& options, unsigned seed, int frames) {
    Renderer renderer(options);
    Emulator emulator;
    RandomScreens random(seed);
    TextScreen screen;
    for (int frame = 0; frame < frames; ++frame) {
        for (int count = random.pick(1, 3); count > 0; --count) {
            random.change(screen);
        }
        // About one frame in 401 is rendered after invalidate(), some seven in a run of 3000, and
        // has to pass the same check.
        if (random.pick(0, 400) == 0) {
            renderer.invalidate();
        }
        emulator.feed(renderer.render(screen));
        for (int y = 1; y <= screen_height; ++y) {
            for (int x = 1; x <= screen_width; ++x) {
                const std::string what = difference(emulator, screen, x, y);
                ASSERT_EQ(what, "") << "frame " << frame << " at " << x << "," << y;
            }
        }
        // A hidden cursor may be left anywhere, so its position is compared only while it is
        // shown.
        if (screen.cursor_visible()) {
            const VTermPos cursor = emulator.cursor();
            ASSERT_EQ(cursor.col + 1, screen.absolute_cursor_x()) << "frame " << frame;
            ASSERT_EQ(cursor.row + 1, screen.absolute_cursor_y()) << "frame " << frame;
        }
    }
}

TEST(RendererInATerminal, RandomFramesShowTheModel) {
    struct Case {
        const char* name;
        RendererOptions options;
    };
    const Case cases[] = {
        {"scroll regions and colour erase", {true, true}},
        {"no scroll regions", {false, true}},
        {"no colour erase", {true, false}},
    };
    // The cases run with seeds 1, 2 and 3, so each gets its own frames. An ASSERT in the helper
    // leaves only the helper, and the next case still runs.
    unsigned seed = 1;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        run_random_frames(entry.options, seed++, 3000);
    }
}

} // namespace

/*
 * Runs a hexadecimal page browser over the code buffer. view_buffer draws the bars, opens the
 * window and hands over to browse, which reads a key, passes it through act_on and
 * act_on_extended, then clamps the top address and redraws the page until an Outcome::leave comes
 * back. The top address is shared through current_address in the controller state. The text window
 * is shared too: actions that draw outside the page switch to the whole screen first and must
 * finish with data_area, because draw_viewer_page writes relative to it.
 */
#include "screens/buffer_viewer.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "screens/save_file.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

constexpr int line_bytes = 16;
constexpr int progress_column = 72;
constexpr int progress_row = ScreenRow::prompt_top;
constexpr int page_lines = 18;
constexpr int page_bytes = line_bytes * page_lines;

constexpr std::string_view encryption_bar =
    "    Save To File         Flush Buffer           (De)Encrypt Buffer        "
    " Quit ";
constexpr std::string_view plain_bar =
    "    Save To File         Flush Buffer                                     "
    " Quit ";
// Either bar has to cover the full row, so that drawing it replaces whatever stood there before.
static_assert(encryption_bar.size() == screen_width && plain_bar.size() == screen_width);

enum class Outcome { stay, leave };

void whole_screen(Controller& ctl) {
    ctl.screen().set_window(1, 1, screen_width, screen_height);
}

// Columns 2 to 79 and rows 2 to 19 lie just inside the frame; the 18 rows match page_lines.
void data_area(Controller& ctl) {
    ctl.screen().set_window(2, 2, 79, 19);
    ctl.screen().text_colour(Colour::white);
}

// An undefined location is converted as if it were erased, since its own text holds no hexadecimal
// digits. Only 32 to 126 pass as characters: 41 gives "A", while 1F and 7F give a dot.
char ascii_of(Controller& ctl, const Location& location) {
    const Location shown = location == undefined_location ? erased_location : location;
    const int value = hex_value(ctl.state, location_text(shown));
    return value >= 32 && value <= 126 ? static_cast<char>(value) : '.';
}

void draw_key_caps(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.text_background(Colour::light_grey);
    screen.text_colour(Colour::black);
    screen.write_at(16, ScreenRow::prompt_top, " \x18 ");
    screen.write_at(22, ScreenRow::prompt_top, " \x19 ");
    screen.write_at(28, ScreenRow::prompt_top, " PgUp ");
    screen.write_at(38, ScreenRow::prompt_top, " PgDn ");
    screen.write_at(48, ScreenRow::prompt_top, " Home ");
    screen.write_at(57, ScreenRow::prompt_top, " End ");
    screen.text_colour(Colour::light_grey);
    screen.text_background(Colour::black);
}

// The whole row is written in grey first; the key names then go in cyan over the blanks that the
// bar texts leave for them. Reversing the order would wipe the names.
void draw_function_bar(Controller& ctl) {
    const bool encryption = ctl.state.config.encryption_enabled;
    write_at(ctl, 1, ScreenRow::prompt_bottom, Colour::light_grey,
             encryption ? encryption_bar : plain_bar);
    write_at(ctl, 1, ScreenRow::prompt_bottom, Colour::light_cyan, "F1.");
    write_at(ctl, 22, ScreenRow::prompt_bottom, Colour::light_cyan, "F2.");
    if (encryption) {
        write_at(ctl, 45, ScreenRow::prompt_bottom, Colour::light_cyan, "F3.");
    }
    write_at(ctl, 71, ScreenRow::prompt_bottom, Colour::light_cyan, "F10.");
    ctl.screen().text_colour(Colour::light_grey);
}

// The top address is held aside and put back, so the same page returns whatever the save does to
// current_address.
void save(Controller& ctl) {
    const std::int16_t top = ctl.state.current_address;
    whole_screen(ctl);
    save_hex_file(ctl);
    draw_viewer_bars(ctl);
    data_area(ctl);
    ctl.state.current_address = top;
}

// Unlike save and crypt, this goes back to address 0. The bars print fill_percent, so they are
// drawn after the buffer has been emptied and measured, and the two status texts are set before
// show_buffer_status.
void flush(Controller& ctl) {
    ControllerState& state = ctl.state;
    whole_screen(ctl);
    flush_code_buffer(ctl);
    clear_encryption_buffer(ctl);
    measure_code_buffer(ctl);
    state.current_address = 0;
    state.buffer_source_text = std::string(Text::empty_buffer);
    state.checksum_text = "----";
    show_buffer_status(ctl);
    draw_viewer_bars(ctl);
    data_area(ctl);
}

void crypt(Controller& ctl) {
    // F3 arrives here in either mode, so the mode is checked here and not in the key switch.
    if (!ctl.state.config.encryption_enabled) {
        return;
    }
    const std::int16_t top = ctl.state.current_address;
    whole_screen(ctl);
    crypt_code_buffer(ctl);
    measure_code_buffer(ctl);
    show_buffer_status(ctl);
    draw_viewer_bars(ctl);
    ctl.state.current_address = top;
    data_area(ctl);
}

// The top address that a scrolling key asks for, before the clamp to the ROM.
std::optional<int> scrolled_top(const Controller& ctl, int scan_code) {
    const int top = ctl.state.current_address;
    switch (scan_code) {
    case Key::up:
        return top - line_bytes;
    case Key::down:
        return top + line_bytes;
    case Key::page_up:
        return top - page_bytes;
    case Key::page_down:
        return top + page_bytes;
    case Key::home:
        return 0;
    case Key::end:
        // Deliberately past the last page: clamp_top brings it back, for a ROM of 1024 bytes from
        // 1024 to 736 (02E0).
        return rom_size(ctl);
    default:
        return std::nullopt;
    }
}

struct HelpKey {
    int scan_code;
    HelpTopic topic;
    bool encryption_only;
};

constexpr HelpKey help_keys[] = {
    {Key::alt_f1, HelpTopic::save_to_file, false},
    {Key::alt_f2, HelpTopic::flush_buffer, false},
    {Key::alt_f3, HelpTopic::encrypt_buffer, true},
    {Key::alt_f10, HelpTopic::quit_menu, false},
};

void help_for_key(Controller& ctl, int scan_code) {
    for (const HelpKey& key : help_keys) {
        if (key.scan_code == scan_code &&
            (!key.encryption_only || ctl.state.config.encryption_enabled)) {
            show_help_and_swallow_key(ctl, key.topic, Colour::white);
        }
    }
}

Outcome act_on_extended(Controller& ctl, int scan_code) {
    if (const auto top = scrolled_top(ctl, scan_code)) {
        // The value may lie outside the ROM for a moment, such as -16 after Up at address 0;
        // browse clamps it before drawing.
        ctl.state.current_address = static_cast<std::int16_t>(*top);
        return Outcome::stay;
    }
    switch (scan_code) {
    case Key::f1:
        save(ctl);
        return Outcome::stay;
    case Key::f2:
        flush(ctl);
        return Outcome::stay;
    case Key::f3:
        crypt(ctl);
        return Outcome::stay;
    case Key::f10:
        return Outcome::leave;
    default:
        help_for_key(ctl, scan_code);
        return Outcome::stay;
    }
}

Outcome act_on(Controller& ctl, int key) {
    if (is_leave_key(key)) {
        return Outcome::leave;
    }
    switch (key) {
    case Key::extended:
        // An extended key takes two reads, the marker and then the scan code. Leaving the second
        // unread would make the loop take it for an ordinary key.
        return act_on_extended(ctl, ctl.console.read_key());
    case '?':
        show_help_and_swallow_key(ctl, HelpTopic::buffer_viewer, Colour::white);
        return Outcome::stay;
    default:
        return Outcome::stay;
    }
}

// Keeps the top between 0 and the start of the last full page. With 1024 bytes the limit is 1024 -
// 288 = 736.
void clamp_top(Controller& ctl) {
    std::int16_t& top = ctl.state.current_address;
    const int last_top = rom_size(ctl) - page_bytes;
    if (top < 0) {
        top = 0;
    }
    if (top > last_top) {
        top = static_cast<std::int16_t>(last_top);
    }
}

void browse(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    ctl.state.current_address = 0;
    // The window covers the frame for a moment, so that the hint can be written into its top line.
    screen.set_window(1, 1, 80, 20);
    screen.write_at(32, 1, " Type ? for Help ");
    data_area(ctl);
    draw_viewer_page(ctl, 0);
    while (act_on(ctl, ctl.console.read_key()) == Outcome::stay) {
        // draw_viewer_page corrects only its own copy of the address. Without the clamp, End would
        // leave 1024 in current_address and the next Up would give 1008, which still shows the
        // last page.
        clamp_top(ctl);
        draw_viewer_page(ctl, ctl.state.current_address);
    }
}

} // namespace

// The width is 2 + 4 + 3 for the address, 16 times 3 for the values, then 2 + 16 for the
// characters, 75 in all. The caller must make sure that 16 locations follow the address.
void draw_viewer_line(Controller& ctl, int& address) {
    std::string line = "  " + hex_text(address, 4) + "   ";
    std::string ascii;
    for (int offset = 0; offset < line_bytes; ++offset) {
        const Location& location =
            ctl.code_buffer.locations[static_cast<std::size_t>(address + offset)];
        line.append(location.data(), location.size());
        line += ' ';
        ascii += ascii_of(ctl, location);
    }
    line += "  " + ascii;
    ctl.screen().write(line);
    address += line_bytes;
}

void draw_viewer_page(Controller& ctl, int top) {
    // Clearing the low bits works because line_bytes is a power of two: 02E7 becomes 02E0.
    int start = top & ~(line_bytes - 1);
    // Steps back a line at a time until the page fits: 03F0 in a ROM of 1024 bytes ends at 02E0.
    // The test for 0 stops the loop where the ROM is shorter than a page.
    while (start > 0 && start + page_bytes > rom_size(ctl)) {
        start -= line_bytes;
    }
    TextScreen& screen = ctl.screen();
    screen.go_to(1, 1);
    for (int line = 0; line < page_lines; ++line) {
        // The line break comes before a line, not after it, so the last line does not push the
        // cursor beyond the bottom row.
        if (line > 0) {
            screen.new_line();
        }
        draw_viewer_line(ctl, start);
    }
}

void draw_viewer_bars(Controller& ctl) {
    clear_status_lines(ctl);
    TextScreen& screen = ctl.screen();
    screen.text_background(Colour::black);
    write_at(ctl, 75, ScreenRow::status, Colour::yellow, "Full");
    // The figure varies in length, so its four cells are blanked first; otherwise "7%" written
    // over "55%" would read "7%%".
    write_at(ctl, 71, ScreenRow::status, Colour::light_grey, "    ");
    write_at(ctl, 71, ScreenRow::status, Colour::light_grey,
             std::to_string(ctl.state.fill_percent) + "%");
    draw_key_caps(ctl);
    draw_function_bar(ctl);
}

void view_buffer(Controller& ctl) {
    draw_viewer_bars(ctl);
    // open_window returns true when it could not open the window. Browsing and closing are then
    // skipped, but the rows below are still tidied up.
    const bool refused = open_window(
        ctl.windows, ctl.console, {1, 1, 80, 20},
        {.text = {Colour::yellow, Colour::black}, .frame = {Colour::yellow, Colour::black}});
    if (!refused) {
        browse(ctl);
        close_window(ctl.windows, ctl.console);
    }
    whole_screen(ctl);
    show_encryption_indicator(ctl);
    TextScreen& screen = ctl.screen();
    screen.text_colour(Colour::light_grey);
    // Removes the fill figure and "Full" from the status row, and further down the "F10. Quit" end
    // of the function bar.
    screen.go_to(71, ScreenRow::status);
    screen.clear_to_end_of_line();
    screen.go_to(70, ScreenRow::prompt_bottom);
    screen.clear_to_end_of_line();
    rest_cursor(ctl);
}

void crypt_code_buffer(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    crypt_rom_image(ctl, [&screen](int address, int rom_size) {
        // Rounded half away from zero, as the progress figure always was.
        const long percent = std::lround(100.0 * address / rom_size);
        char figure[8];
        // The fixed width lets each figure cover the one before. Even 100 takes five characters
        // and the terminator, which fit in the eight bytes.
        std::snprintf(figure, sizeof figure, " %3ld%%", percent);
        screen.write_at(progress_column, progress_row, figure);
    });
    screen.go_to(progress_column, progress_row);
    screen.clear_to_end_of_line();
    rest_cursor(ctl);
}

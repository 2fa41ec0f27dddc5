#include "screens/file_pickers.h"

#include <string_view>
#include <vector>

#include "buffers/encryption_file_reader.h"
#include "buffers/hex_file_reader.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "help/key_menu.h"
#include "platform/file_names.h"
#include "platform/key_codes.h"
#include "screens/file_load_screen.h"
#include "screens/line_editor.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

constexpr int field_column = Place::file_name.column;
constexpr int prompt_row = Place::file_name.row;

// What the two pickers do differently.
struct Picker {
    FileKind kind;
    std::string_view pattern;
    std::string_view title;
    std::string_view extension;
};

constexpr Picker hex_picker{FileKind::hex, "*.HEX", "HEX Files", ".HEX"};
constexpr Picker encryption_picker{FileKind::encryption, "*.ENC", "ENC Files", ".ENC"};

// Ends a name cut to the column, so that a cut name is not read as a shorter file's.
constexpr unsigned char cut_mark = 0xAF; // the code page's right guillemet

// One name on one row of the list. A file name may hold any byte but "/"; a control
// character would move the cursor. A name wider than the column would wrap onto the next
// row and break the list's grid, so it is cut to the column with the mark as its last
// cell; a name that fills the column moves to the next row by itself.
void write_listed_name(TextScreen& screen, const std::string& name) {
    const auto width = static_cast<std::size_t>(screen.window().width());
    const bool cut = name.size() > width;
    const std::size_t shown = cut ? width - 1 : name.size();
    for (std::size_t i = 0; i < shown; ++i) {
        const auto code = static_cast<unsigned char>(name[i]);
        screen.write_char(code < 0x20 || code == 0x7F ? '?' : code);
    }
    if (cut) {
        screen.write_char(cut_mark);
    }
    if (shown + (cut ? 1 : 0) < width) {
        screen.new_line();
    }
}

// The list sits in a window whose frame is black on black, so that only the names show.
// Returns whether the window opened.
bool show_file_list(Controller& ctl, const Picker& picker) {
    const Result<std::vector<std::string>> found = find_files(picker.pattern);
    if (!found || found.value().empty()) {
        return false;
    }
    if (open_window(
            ctl.windows, ctl.console, {67, 1, 80, 20},
            {.text = {Colour::yellow, Colour::black}, .frame = {Colour::black, Colour::black}})) {
        return false;
    }
    TextScreen& screen = ctl.screen();
    screen.write(picker.title);
    screen.new_line();
    screen.write("~~~~~~~~~");
    screen.new_line();
    screen.text_colour(Colour::light_grey);
    // Over the frame's sides and bottom row: a long list scrolls up inside it.
    screen.set_window(67, 5, 80, 20);
    for (const std::string& name : found.value()) {
        write_listed_name(screen, name);
    }
    return true;
}

// Asks until a name of the right kind names a file that opens, or the line is left empty.
// Returns whether a name was accepted.
bool ask_for_file(Controller& ctl, const Picker& picker, std::string& name) {
    const bool hex = picker.kind == FileKind::hex;
    while (true) {
        edit_file_name(ctl, name, HelpTopic::file_name_prompt);
        if (name.empty()) {
            return false;
        }
        normalise_file_name(ctl, name, picker.extension);
        if (name.find(picker.extension) == std::string::npos) {
            show_file_required(ctl, picker.kind);
            continue;
        }
        if (hex) {
            ctl.state.hex_file_ready = true;
        }
        // The completed name may be longer than the field; it must not wrap onto row 23.
        const auto field_width = static_cast<std::size_t>(screen_width - field_column + 1);
        write_at(ctl, field_column, prompt_row, Colour::light_cyan, name.substr(0, field_width));
        if (check_readable_file(name).ok()) {
            return true;
        }
        show_file_not_found(ctl, name, hex ? HexReady::clear : HexReady::keep);
    }
}

void clear_prompt_row(Controller& ctl, const Picker& picker) {
    TextScreen& screen = ctl.screen();
    if (picker.kind == FileKind::hex) {
        screen.write_at(1, prompt_row, std::string(54, ' '));
        return;
    }
    screen.go_to(1, prompt_row);
    screen.clear_to_end_of_line();
}

void load_encryption_file(Controller& ctl, const std::string& name) {
    read_encryption_file_on_screen(ctl, name);
    note_encryption_table_loaded(ctl);
}

// Both pickers; name is the edited name, in and out.
void pick_file(Controller& ctl, const Picker& picker, std::string& name) {
    const bool list_shown = show_file_list(ctl, picker);
    ctl.screen().set_window(1, 1, screen_width, screen_height);
    if (picker.kind == FileKind::hex) {
        ctl.state.hex_file_ready = false;
    }
    draw_file_name_prompt(ctl);
    const bool accepted = ask_for_file(ctl, picker, name);
    clear_prompt_row(ctl, picker);
    if (accepted) {
        // The list stays up while the file is read.
        if (picker.kind == FileKind::hex) {
            read_hex_file_on_screen(ctl);
        } else {
            load_encryption_file(ctl, name);
        }
    }
    if (list_shown) {
        close_window(ctl.windows, ctl.console);
    }
}

void show_name_message(Controller& ctl, std::string_view message) {
    TextScreen& screen = ctl.screen();
    screen.go_to(field_column, prompt_row);
    screen.clear_to_end_of_line();
    screen.write(message);
    ctl.console.delay_ms(1500);
    screen.go_to(field_column, prompt_row);
    screen.clear_to_end_of_line();
}

} // namespace

void pick_hex_file(Controller& ctl) {
    pick_file(ctl, hex_picker, ctl.state.hex_file_name);
}

void pick_encryption_file(Controller& ctl) {
    std::string name;
    pick_file(ctl, encryption_picker, name);
}

namespace {

constexpr int read_file_row = ScreenRow::prompt_bottom;

constexpr MenuEntry read_file_entries[] = {
    {Key::f1, {2, read_file_row}, "F1.", "Read Hex File", HelpTopic::read_file, pick_hex_file},
    {Key::f2,
     {24, read_file_row},
     "F2.",
     "Read Encryption File",
     HelpTopic::read_encryption_file,
     pick_encryption_file},
    {Key::f10, {56, read_file_row}, "F10.", "Quit", HelpTopic::quit_menu, nullptr},
};

constexpr KeyMenu read_file_key_menu = {.entries = read_file_entries,
                                        .overview_topic = HelpTopic::read_file_menu,
                                        .entry_help_close = HelpClose::swallowed,
                                        .overview_help_close = HelpClose::swallowed,
                                        .after_action = AfterAction::leave,
                                        .clear = clear_status_lines,
                                        .title_place = {},
                                        .title = {},
                                        .rest = {1, ScreenRow::status}};

} // namespace

void read_file_menu(Controller& ctl) {
    run_key_menu(ctl, read_file_key_menu);
}

void show_file_not_found(Controller& ctl, std::string& name, HexReady ready) {
    if (ready == HexReady::clear) {
        ctl.state.hex_file_ready = false;
    }
    name.clear();
    ctl.console.tone(1000, 200);
    show_name_message(ctl, " File not found");
}

void show_file_required(Controller& ctl, FileKind kind) {
    ctl.console.tone(1000, 200);
    show_name_message(ctl, kind == FileKind::hex ? " HEX file Required" : " ENC file Required");
}

/*
 * Edits one line at the cursor, keeping the string and its echo in step: each accepted character
 * adds one to both the value and the field's column, and Backspace takes one from both. read_line
 * owns the Field and hands it to the helpers, which rely on that match. A file dialogue calls
 * draw_file_name_prompt first and then edit_file_name, which sets position and colour but draws no
 * prompt.
 */
#include "screens/line_editor.h"

#include <algorithm>

#include "help/help.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "ui/screen_map.h"

namespace {

constexpr std::size_t longest_value = 255;
constexpr int file_field_column = Place::file_name.column;
constexpr int file_prompt_row = Place::file_name.row;

// Space and the wildcards "*" and "?" never belong in a file name typed here.
bool accepted(int key) {
    return key >= 0x21 && key <= 0x7E && key != '*' && key != '?';
}

struct Field {
    int start_column;
    int row;
    int column; // where the next character goes; may stand one past the last screen column
};

// The console wraps after the last column, so the cursor is put back on the row: the
// field never spills onto the next prompt row.
void place_cursor(TextScreen& screen, const Field& field) {
    screen.go_to(std::min(field.column, screen.window().width()), field.row);
}

void type_character(TextScreen& screen, Field& field, std::string& value, int key) {
    // From column 20 of an 80-column row the first test stops typing, at 61 characters; the length
    // limit matters only in a wider window.
    if (field.column > screen.window().width() || value.size() >= longest_value) {
        return;
    }
    value.push_back(static_cast<char>(key));
    screen.write_char(static_cast<std::uint8_t>(key));
    ++field.column;
    place_cursor(screen, field);
}

void erase_last(TextScreen& screen, Field& field, std::string& value) {
    // Also keeps pop_back off an empty string, since the value is empty exactly when the column is
    // at its start.
    if (field.column <= field.start_column) {
        return;
    }
    --field.column;
    screen.go_to(field.column, field.row);
    screen.write(" ");
    // Writing the space moved the cursor on, so it has to go back once more.
    screen.go_to(field.column, field.row);
    value.pop_back();
}

void help_in_field(Controller& ctl, const Field& field, HelpTopic help_topic) {
    cursor_off(ctl);
    show_help(ctl, help_topic);
    cursor_on(ctl);
    TextScreen& screen = ctl.screen();
    screen.text_colour(Colour::light_cyan);
    // Must come before place_cursor, which limits the column by the width of the current window.
    screen.set_window(1, 1, screen_width, screen_height);
    place_cursor(screen, field);
    // The key that closed the help window only closed it.
    read_whole_key(ctl.console);
}

} // namespace

void cursor_on(Controller& ctl) {
    ctl.screen().show_cursor(true);
}

void cursor_off(Controller& ctl) {
    ctl.screen().show_cursor(false);
}

void read_line(Controller& ctl, std::string& value, HelpTopic help_topic) {
    TextScreen& screen = ctl.screen();
    // Copied before the clear, because F10 has to restore it even after typing.
    const std::string previous = value;
    value.clear();
    Field field{screen.cursor_x(), screen.cursor_y(), screen.cursor_x()};
    while (true) {
        const int key = ctl.console.read_key();
        if (key == Key::enter) {
            return;
        }
        // The second code is read here whatever the key, or it would be taken for a typed
        // character, as PgDn's 81 would be for "Q".
        if (key == Key::extended) {
            if (ctl.console.read_key() == Key::f10) {
                value = previous;
                return;
            }
        } else if (key == '?') {
            help_in_field(ctl, field, help_topic);
        } else if (key == Key::backspace) {
            erase_last(screen, field, value);
        } else if (accepted(key)) {
            type_character(screen, field, value, key);
        }
    }
}

void draw_file_name_prompt(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    clear_status_lines(ctl);
    screen.text_background(Colour::light_grey);
    write_at(ctl, 1, file_prompt_row, Colour::black, " Enter File Name :");
    screen.text_colour(Colour::white);
    screen.text_background(Colour::black);
}

void edit_file_name(Controller& ctl, std::string& name, HelpTopic help_topic) {
    TextScreen& screen = ctl.screen();
    screen.go_to(file_field_column, file_prompt_row);
    screen.text_colour(Colour::light_cyan);
    cursor_on(ctl);
    read_line(ctl, name, help_topic);
    cursor_off(ctl);
}

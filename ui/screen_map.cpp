/*
 * Paints the prompt rows, the encryption indicator and the status row, and supplies the positioned
 * writes that other drawing code uses. The show functions take what they display from the
 * controller's state. Colours persist in the shared TextScreen between calls: rest_cursor sets the
 * text colour and the cursor but not the background, so code that changes the background has to
 * set it back itself.
 */
#include "ui/screen_map.h"

#include <algorithm>
#include <string>

#include "platform/text_screen.h"

namespace {

// The indicator is 14 columns wide, 67 to 80: a star, 12 characters of text and a star at 67 + 13.
constexpr int indicator_column = 67;
constexpr int indicator_row = 18;
constexpr int buffer_note_column = 69;

constexpr int status_row = ScreenRow::status;
constexpr int source_column = 20;
constexpr int checksum_label_column = 45;
constexpr int checksum_column = 56;
// Written from column 1, so the position of "CheckSum" in this text has to agree with
// checksum_label_column.
constexpr std::string_view status_labels =
    " Buffer Contains :                          CheckSum :                  ";

// Returns with the background still red; the caller sets it back to black.
void write_encryption_box(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.text_background(Colour::red);
    write_at(ctl, indicator_column, indicator_row, Colour::white + Colour::blink, "*");
    write_at(ctl, indicator_column + 1, indicator_row, Colour::white, " ENCRYPT ON ");
    write_at(ctl, indicator_column + 13, indicator_row, Colour::white + Colour::blink, "*");
}

/// A status text as it fits its field: cut to the width, control characters shown as '?'
/// (a line feed on the bottom row would scroll the whole screen).
std::string field_text(std::string_view text, std::size_t width) {
    std::string shown(text.substr(0, std::min(width, text.size())));
    for (char& character : shown) {
        // Without the cast, a platform with signed char would see codes from 0x80 up as negative
        // and turn them into '?' too.
        if (static_cast<unsigned char>(character) < 0x20) {
            character = '?';
        }
    }
    return shown;
}

} // namespace

void clear_status_lines(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    // A prompt row left in a dialogue's colours would stain the next menu drawn there.
    screen.text_colour(Colour::light_grey);
    screen.text_background(Colour::black);
    for (int row = ScreenRow::prompt_top; row <= ScreenRow::prompt_bottom; ++row) {
        screen.go_to(1, row);
        screen.clear_to_end_of_line();
    }
    // Light grey is already set above, so moving the cursor is enough here.
    go_to(ctl, Place::rest);
}

void show_encryption_indicator(Controller& ctl) {
    const bool encryption_mode = ctl.state.config.encryption_enabled;
    ctl.screen().text_background(Colour::black);
    if (encryption_mode) {
        write_encryption_box(ctl);
    } else {
        write_at(ctl, indicator_column, indicator_row, Colour::light_grey, "              ");
    }
    // Otherwise the two lines below, and later writes, would come out on the box's red.
    ctl.screen().text_background(Colour::black);

    // With encryption off the note is blanked even if the buffer is empty.
    if (encryption_mode && ctl.state.encryption_buffer_empty) {
        write_at(ctl, indicator_column, indicator_row + 1, Colour::white, "ENCRYPT BUFFER");
        write_at(ctl, buffer_note_column, indicator_row + 2, Colour::white, "IS  EMPTY");
    } else {
        write_at(ctl, indicator_column, indicator_row + 1, Colour::white, "              ");
        write_at(ctl, buffer_note_column, indicator_row + 2, Colour::white, "         ");
    }
    rest_cursor(ctl);
}

void show_buffer_status(Controller& ctl) {
    const auto& state = ctl.state;
    // The labels go first: their spaces remove an older, longer source text, which field_text
    // would not do because it cuts but never pads.
    write_at(ctl, 1, status_row, Colour::yellow, status_labels);
    // The width is 45 - 20 = 25, so the text ends in column 44, just before the checksum label.
    write_at(ctl, source_column, status_row, Colour::light_grey,
             field_text(state.buffer_source_text, checksum_label_column - source_column));
    // Column 80 of the bottom row stays untouched: writing it would scroll the screen.
    write_at(ctl, checksum_column, status_row, Colour::light_grey,
             field_text(state.checksum_text, screen_width - checksum_column));
    rest_cursor(ctl);
}

void hide_checksum_field(Controller& ctl) {
    // No colour is set, so the spaces take whatever background is current.
    ctl.screen().write_at(checksum_label_column, status_row, std::string(28, ' '));
    rest_cursor(ctl);
}

void rest_cursor(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.text_colour(Colour::light_grey);
    go_to(ctl, Place::rest);
}

// The colour stays in force after the call, and the background is the one already set.
void write_at(Controller& ctl, int x, int y, int colour, std::string_view text) {
    TextScreen& screen = ctl.screen();
    screen.text_colour(colour);
    screen.write_at(x, y, text);
}

void write_at(Controller& ctl, ScreenPlace place, int colour, std::string_view text) {
    write_at(ctl, place.column, place.row, colour, text);
}

void go_to(Controller& ctl, ScreenPlace place) {
    ctl.screen().go_to(place.column, place.row);
}

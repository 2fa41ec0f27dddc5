/*
 * Puts the two file readers on the screen: a notice stands on the message row while the file is
 * read, then the notices in the result are shown one after another, and the row is cleared. The
 * result goes back to the caller unchanged. Reading an encryption file can also end with a warning
 * window that waits for a key. The calls block for as long as their pauses and that key take.
 */
#include "screens/file_load_screen.h"

#include <string>

#include "buffers/code_buffer.h"
#include "buffers/encryption_file_reader.h"
#include "buffers/hex_file_reader.h"
#include "platform/whole_key.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

constexpr int message_row = ScreenRow::prompt_bottom;
constexpr int reading_column = 24;
constexpr std::string_view reading_text = "    Reading File     ";
constexpr int hex_pause_ms = 1000;
constexpr int encryption_pause_ms = 2000;

void show_reading_notice(Controller& ctl) {
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow, reading_text);
}

void clear_reading_notice(Controller& ctl) {
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow,
             std::string(reading_text.size(), ' '));
}

int notice_column(FileLoadKind kind) {
    return kind == FileLoadKind::exceeds_size ? 18 : 16;
}

void show_load_notices(Controller& ctl, const FileLoadResult& result, int pause_ms) {
    // The notices share one row, so each is shown, held and erased before the next one is written.
    for (const FileLoadNotice& notice : result.notices) {
        show_load_notice(ctl, notice, pause_ms);
    }
}

} // namespace

FileLoadResult read_hex_file_on_screen(Controller& ctl) {
    show_reading_notice(ctl);
    FileLoadResult result = read_hex_file(ctl);
    show_load_notices(ctl, result, hex_pause_ms);
    clear_reading_notice(ctl);
    // Comes after the read, so that the status describes the buffer as it is now.
    show_buffer_status(ctl);
    return result;
}

FileLoadResult read_encryption_file_on_screen(Controller& ctl, std::string_view file_name) {
    show_reading_notice(ctl);
    FileLoadResult result = read_encryption_file(ctl, file_name);
    show_load_notices(ctl, result, encryption_pause_ms);
    clear_reading_notice(ctl);
    // The warning is optional and is read only when present. It waits until the row is clear,
    // because it stays up until a key is pressed.
    if (result.signature_warning) {
        show_signature_warning(ctl, *result.signature_warning);
    }
    rest_cursor(ctl);
    return result;
}

void show_load_notice(Controller& ctl, const FileLoadNotice& notice, int pause_ms) {
    TextScreen& screen = ctl.screen();
    const int column = notice_column(notice.kind);
    screen.text_background(Colour::light_grey);
    write_at(ctl, column, message_row, Colour::black, notice.text);
    ctl.console.tone(1000, 200);
    ctl.console.delay_ms(pause_ms);
    screen.text_background(Colour::black);
    // Blanks of the same length at the same column erase exactly the notice. The background has to
    // be black again by then, or a grey strip would remain.
    write_at(ctl, column, message_row, Colour::light_grey, std::string(notice.text.size(), ' '));
    rest_cursor(ctl);
}

void show_signature_warning(Controller& ctl, const SignatureWarning& warning) {
    // A true result means that the window was refused; the warning is then dropped without waiting
    // for a key.
    if (open_window(
            ctl.windows, ctl.console, {2, 1, 48, 11},
            {.text = {Colour::yellow, Colour::black}, .frame = {Colour::red, Colour::black}})) {
        return;
    }
    // Any reading other than an empty socket is worded as a faulty device.
    const bool empty_socket = warning.reading == SignatureReading::empty_socket;
    const std::string lines[] = {
        "Using a value of $" + std::string(location_text(warning.value)) + " at location $" +
            hex_text(warning.index, 2) + " in the",
        "encryption array will result in the",
        std::string("signature byte check indicating ") + (empty_socket ? "an empty" : "a faulty"),
        empty_socket ? "socket." : "device.",
        "",
        "",
        "You may wish to alter the file before",
        "proceeding with this data.",
    };
    TextScreen& screen = ctl.screen();
    screen.text_colour(Colour::yellow);
    int row = 1;
    for (const auto& text : lines) {
        screen.write_at(1, row++, text);
    }
    // Holds the text on the screen; without it the window would close at once.
    wait_for_key(ctl.console);
    close_window(ctl.windows, ctl.console);
}

#include "buffers/encryption_file_reader.h"

#include <string>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/record_file.h"
#include "core/controller.h"
#include "core/device_catalogue.h"
#include "help/help.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

constexpr int exceeds_column = 18;
constexpr int message_pause_ms = 2000;

// The end-record test looks at fixed positions, whatever the line starts with.
bool marks_end_record(std::string_view line) {
    return copy_text(line, 8, 2) == "01";
}

/// A table whose signature entry reads 15 or EA makes the programmer's signature-byte
/// check report an empty socket or a faulty device, so the user is told before using it.
void warn_about_signature_entry(Controller& ctl) {
    const int index = device_info(ctl.state.device).encryption_last_index & 0x30;
    const Location entry = ctl.encryption_buffer.entries[static_cast<std::size_t>(index)];
    const bool empty_socket = entry == Location{'1', '5'};
    if (!empty_socket && entry != Location{'E', 'A'}) {
        return;
    }
    if (open_window(ctl.windows, ctl.console, 2, 1, 48, 11, Colour::yellow, Colour::black,
                    Colour::red, Colour::black)) {
        return;
    }
    const std::string lines[] = {
        "Using a value of $" + std::string(location_text(entry)) + " at location $" +
            hex_text(index, 2) + " in the",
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
    wait_for_key(ctl.console);
    close_window(ctl.windows, ctl.console);
}

} // namespace

void read_encryption_file(Controller& ctl, std::string_view file_name) {
    auto& state = ctl.state;
    const int table_size = device_info(state.device).encryption_last_index + 1;
    ctl.encryption_buffer.entries.fill(erased_location);
    state.record_error = false;
    show_reading_notice(ctl);

    int position = 0;
    const RecordFileResult load = read_record_file(
        ctl, file_name, marks_end_record,
        [&ctl, &position](std::string_view line) { parse_encryption_record(ctl, line, position); });
    report_record_file_failure(ctl, load, message_pause_ms);
    if (position > table_size) {
        const std::string text = "  File Exceeds " + std::to_string(table_size) + " bytes.  ";
        show_load_message(ctl, exceeds_column, text, message_pause_ms);
        state.operation_error = true;
    }
    if (state.operation_error) {
        state.operation_error = false;
        if (!state.record_error) {
            clear_encryption_buffer(ctl);
        }
    }
    clear_reading_notice(ctl);
    state.record_error = false;
    warn_about_signature_entry(ctl);
    rest_cursor(ctl);
}

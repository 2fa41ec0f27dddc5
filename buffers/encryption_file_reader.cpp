#include "buffers/encryption_file_reader.h"

#include <string>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/hex_file_reader.h"
#include "platform/file_names.h"
#include "shell/controller.h"
#include "shell/device_catalogue.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

constexpr int message_row = 23;
constexpr int reading_column = 24;
constexpr std::string_view reading_text = "    Reading File     ";
constexpr std::string_view no_terminator_text = "  No Terminator Record Found  ";
constexpr std::string_view read_error_text = "      Error Reading File      ";
constexpr int no_terminator_column = 16;
constexpr int exceeds_column = 18;
constexpr int message_pause_ms = 2000;
constexpr int key_poll_ms = 1000;

struct LoadResult {
    bool terminator_seen = false;
    bool read_failed = false;
    int position = 0;
};

LoadResult load_table(Controller& ctl, std::string_view file_name) {
    LoadResult result;
    auto file = TextFileReader::open(file_name);
    if (!file) {
        result.read_failed = true;
        return result;
    }
    std::string line;
    while (!ctl.state.operation_error) {
        auto more = file.value().read_line(line);
        if (!more) {
            result.read_failed = true;
            break;
        }
        if (!more.value()) {
            break;
        }
        // The end-record test looks at fixed positions, whatever the line starts with.
        const bool end_record = copy_text(line, 8, 2) == "01";
        if (!line.empty() && line.front() == ':' && !end_record) {
            parse_encryption_record(ctl, line, result.position);
        }
        result.terminator_seen = result.terminator_seen || end_record;
    }
    file.value().close();
    return result;
}

void wait_for_key(Controller& ctl) {
    while (!ctl.console.key_pressed()) {
        ctl.console.wait_for_input(key_poll_ms, -1);
    }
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
    wait_for_key(ctl);
    close_window(ctl.windows, ctl.console);
}

} // namespace

void read_encryption_file(Controller& ctl, std::string_view file_name) {
    auto& state = ctl.state;
    const int table_size = device_info(state.device).encryption_last_index + 1;
    ctl.encryption_buffer.entries.fill(erased_location);
    state.record_error = false;
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow, reading_text);

    const LoadResult load = load_table(ctl, file_name);
    if (load.read_failed) {
        show_load_message(ctl, no_terminator_column, read_error_text, message_pause_ms);
        state.operation_error = true;
    }
    if (!load.terminator_seen && !state.operation_error) {
        show_load_message(ctl, no_terminator_column, no_terminator_text, message_pause_ms);
        state.operation_error = true;
    }
    if (load.position > table_size) {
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
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow,
             std::string(reading_text.size(), ' '));
    state.record_error = false;
    rest_cursor(ctl);
    warn_about_signature_entry(ctl);
    rest_cursor(ctl);
}

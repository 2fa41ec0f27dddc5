#include "screens/save_file.h"

#include <algorithm>
#include <array>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "help/help_topics.h"
#include "platform/atomic_file.h"
#include "platform/file_names.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "screens/line_editor.h"
#include "ui/screen_map.h"

namespace {

constexpr int field_column = Place::file_name.column;
constexpr int prompt_row = Place::file_name.row;

constexpr std::array<std::string_view, 7> day_names = {
    "Sunday, ", "Monday, ", "Tuesday, ", "Wednesday, ", "Thursday, ", "Friday, ", "Saturday, ",
};

constexpr std::array<std::string_view, 12> month_names = {
    "January ", "Febuary ", "March ",     "April ",   "May ",      "June ",
    "July ",    "August ",  "September ", "October ", "November ", "December ",
};

std::string two_digits(int value) {
    const std::string digits = std::to_string(value);
    return value < 10 ? "0" + digits : digits;
}

std::string_view day_suffix(int day) {
    switch (day) {
    case 1:
    case 21:
    case 31:
        return "st ";
    case 2:
    case 22:
        return "nd ";
    case 3:
    case 23:
        return "rd ";
    default:
        return "th ";
    }
}

template <std::size_t size>
std::string_view name_of(const std::array<std::string_view, size>& names, int index) {
    return names[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(size) - 1))];
}

// The name to save under; empty when the user pressed Enter at once.
std::string ask_for_name(Controller& ctl) {
    draw_file_name_prompt(ctl);
    std::string name;
    edit_file_name(ctl, name, HelpTopic::save_to_file);
    return name;
}

bool overwrite_allowed(Controller& ctl) {
    write_at(ctl, field_column, prompt_row, Colour::light_cyan, "File Exists - OverWrite Y/N");
    write_at(ctl, 43, prompt_row, Colour::yellow, " Y/N");
    ctl.screen().text_colour(Colour::light_cyan);
    // The second half of an extended key would otherwise reach the viewer as a
    // key of its own (PgDn's 81 reads as "Q" and would leave it).
    const int key = read_whole_key(ctl.console).code;
    return key == 'Y' || key == 'y';
}

void show_write_error(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    ctl.console.tone(1000, 200);
    // Blanks the whole field to the end of row 22: the overwrite question or a long name
    // would otherwise show through beside the message, and a fixed run of 51 spaces from
    // the cursor would spill onto row 23.
    screen.go_to(field_column, prompt_row);
    screen.clear_to_end_of_line();
    screen.write_at(field_column, prompt_row, " ERROR Writing file");
    ctl.console.delay_ms(1500);
    screen.write_at(field_column, prompt_row, std::string(51, ' '));
    screen.go_to(field_column, prompt_row);
}

void adopt_saved_file(Controller& ctl, const std::string& name) {
    ControllerState& state = ctl.state;
    state.hex_file_name = name;
    measure_code_buffer(ctl);
    state.buffer_source_text = shorten_path(name);
    if (!state.operation_error) {
        state.checksum_text = "$" + hex_text(state.checksum, 4);
    }
    show_buffer_status(ctl);
}

// The target's folders are found whatever their case; a new file takes the name's own
// spelling.
Status write_file(Controller& ctl, const std::string& name, FileOperations& files) {
    const Result<std::string> path = resolve_for_creation(name);
    if (!path) {
        return path.error();
    }
    const Result<std::string> full_path = absolute_path(path.value());
    const std::string shown_path = full_path ? full_path.value() : path.value();
    return write_text_file(path.value(), hex_file_lines(ctl, shown_path), files);
}

} // namespace

std::string centre_text(std::string_view text) {
    const auto length = static_cast<int>(text.size());
    if (length < 2 || length > 75) {
        return std::string(text);
    }
    return std::string(static_cast<std::size_t>(38 - length / 2), ' ') + std::string(text);
}

std::string time_text(const CalendarTime& time) {
    return two_digits(time.hour) + ":" + two_digits(time.minute);
}

std::string date_text(const CalendarTime& time) {
    return std::string(name_of(day_names, time.weekday)) + std::to_string(time.day) +
           std::string(day_suffix(time.day)) + std::string(name_of(month_names, time.month - 1)) +
           std::to_string(time.year);
}

void write_hex_header(Controller& ctl, std::vector<std::string>& lines,
                      std::string_view full_path) {
    const ControllerState& state = ctl.state;
    const DeviceInfo& device = device_info(state.device);
    const CalendarTime now = ctl.console.local_time();
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back(centre_text("Hex file from Norlake Ardentis - MORVEX"));
    lines.emplace_back();
    lines.push_back(centre_text(full_path));
    lines.push_back(centre_text("Checksum for " + std::string(device.part_number) + " is  " +
                                state.checksum_text));
    lines.push_back(centre_text("Fills " + std::to_string(state.fill_percent) + "% of the " +
                                std::string(device.rom_size_label) + " ROM."));
    lines.push_back(centre_text("File saved at " + time_text(now) + " on " + date_text(now)));
    lines.emplace_back();
    lines.emplace_back();
}

void append_hex_records(Controller& ctl, std::vector<std::string>& lines) {
    ctl.state.current_address = 0;
    // A record carries at least one byte, so the ROM runs out after rom_size
    // records at most; the bound keeps a faulty builder from writing for ever.
    const int most_records = device_info(ctl.state.device).rom_size + 1;
    for (int count = 0; count < most_records; ++count) {
        lines.push_back(next_record(ctl, false));
        if (lines.back() == END_RECORD) {
            return;
        }
    }
    lines.emplace_back(END_RECORD);
}

std::vector<std::string> hex_file_lines(Controller& ctl, std::string_view full_path) {
    std::vector<std::string> lines;
    write_hex_header(ctl, lines, full_path);
    append_hex_records(ctl, lines);
    return lines;
}

void save_hex_file(Controller& ctl, FileOperations& files) {
    std::string name = ask_for_name(ctl);
    normalise_file_name(ctl, name, ".HEX");
    if (name.empty()) {
        return;
    }
    // Anything already at the name counts, not only a file that opens for reading: the
    // rename would replace an unreadable file just the same.
    if (resolve_existing(name).ok() && !overwrite_allowed(ctl)) {
        return;
    }
    if (!write_file(ctl, name, files)) {
        show_write_error(ctl);
        return;
    }
    adopt_saved_file(ctl, name);
}

#include "buffers/record_file.h"

#include <string>

#include "core/controller.h"
#include "platform/file_names.h"
#include "ui/screen_map.h"

namespace {

constexpr int message_row = 23;
constexpr int reading_column = 24;
constexpr std::string_view reading_text = "    Reading File     ";
constexpr std::string_view no_terminator_text = "  No Terminator Record Found  ";
constexpr std::string_view read_error_text = "      Error Reading File      ";
constexpr int failure_column = 16;

} // namespace

RecordFileResult read_record_file(Controller& ctl, std::string_view file_name,
                                  bool (*marks_end_record)(std::string_view line),
                                  const std::function<void(std::string_view line)>& parse_record) {
    RecordFileResult result;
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
        const bool end_record = marks_end_record(line);
        if (!line.empty() && line.front() == ':' && !end_record) {
            parse_record(line);
        }
        result.terminator_seen = result.terminator_seen || end_record;
    }
    file.value().close();
    return result;
}

void show_load_message(Controller& ctl, int column, std::string_view text, int pause_ms) {
    TextScreen& screen = ctl.screen();
    screen.text_background(Colour::light_grey);
    write_at(ctl, column, message_row, Colour::black, text);
    ctl.console.tone(1000, 200);
    ctl.console.delay_ms(pause_ms);
    screen.text_background(Colour::black);
    write_at(ctl, column, message_row, Colour::light_grey, std::string(text.size(), ' '));
    rest_cursor(ctl);
}

void show_reading_notice(Controller& ctl) {
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow, reading_text);
}

void clear_reading_notice(Controller& ctl) {
    ctl.screen().text_background(Colour::black);
    write_at(ctl, reading_column, message_row, Colour::yellow,
             std::string(reading_text.size(), ' '));
}

void report_record_file_failure(Controller& ctl, const RecordFileResult& load, int pause_ms) {
    if (load.read_failed) {
        show_load_message(ctl, failure_column, read_error_text, pause_ms);
        ctl.state.operation_error = true;
    }
    if (!load.terminator_seen && !ctl.state.operation_error) {
        show_load_message(ctl, failure_column, no_terminator_text, pause_ms);
        ctl.state.operation_error = true;
    }
}

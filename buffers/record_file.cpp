#include "buffers/record_file.h"

#include <charconv>
#include <string>
#include <utility>

#include "buffers/hex_codec.h"
#include "core/controller.h"
#include "platform/file_names.h"

namespace {

constexpr std::string_view no_terminator_text = "  No Terminator Record Found  ";
constexpr std::string_view read_error_text = "      Error Reading File      ";

} // namespace

RecordFilePass
read_record_file(Controller& ctl, std::string_view file_name,
                 bool (*marks_end_record)(std::string_view line),
                 const std::function<void(std::string_view line, int line_number)>& parse_record) {
    RecordFilePass result;
    auto file = TextFileReader::open(file_name);
    if (!file) {
        result.read_error = file.error();
        return result;
    }
    std::string line;
    int line_number = 0;
    while (!ctl.state.operation_error) {
        auto more = file.value().read_line(line);
        if (!more) {
            result.read_error = more.error();
            break;
        }
        if (!more.value()) {
            break;
        }
        ++line_number;
        const bool end_record = marks_end_record(line);
        if (!line.empty() && line.front() == ':' && !end_record) {
            parse_record(line, line_number);
        }
        result.terminator_seen = result.terminator_seen || end_record;
    }
    file.value().close();
    return result;
}

void note_record_file_failure(Controller& ctl, RecordFilePass pass, FileLoadResult& result) {
    if (pass.read_error) {
        result.read_error = std::move(pass.read_error);
        result.add_notice(FileLoadKind::unreadable, std::string(read_error_text));
        ctl.state.operation_error = true;
    }
    if (!pass.terminator_seen && !ctl.state.operation_error) {
        result.add_notice(FileLoadKind::no_end_record, std::string(no_terminator_text));
        ctl.state.operation_error = true;
    }
}

BadRecord bad_record_at(std::string_view line, int line_number) {
    BadRecord record;
    record.line = line_number;
    record.error_text = record_error_text(line);
    // The digits are filtered to 0-9 and A-F, so only their absence leaves the address 0.
    const std::string_view text = record.error_text;
    const std::string_view digits = text.substr(text.find('$') + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), record.address, 16);
    return record;
}

/*
 * Reads a file of record lines once, hands the data records to the caller's parser and gathers
 * evidence about the content on the way. The pass only collects; note_record_file_failure then
 * turns it into notices and sets operation_error, and note_load_reason comes last, because it
 * needs the judged result as well as the pass. operation_error in the shared state links the
 * steps: the parser stops the pass with it, and a failure already flagged holds back the missing
 * terminator notice.
 */
#include "buffers/record_file.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "buffers/hex_codec.h"
#include "core/controller.h"
#include "platform/file_names.h"

namespace {

constexpr std::string_view no_terminator_text = "  No Terminator Record Found  ";
constexpr std::string_view read_error_text = "      Error Reading File      ";

// Tab and carriage return turn up in text files; the end-of-file mark ends the reading.
bool holds_control_bytes(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char character) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20;
        // as unsigned values they do not count as control bytes.
        const auto byte = static_cast<unsigned char>(character);
        return (byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F;
    });
}

bool is_hex_digit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
           (character >= 'a' && character <= 'f');
}

/// "S", the record type digit, then hex digits alone: an S-record line.
bool reads_as_s_record(std::string_view line) {
    // end is an index, so a value below 7 means fewer than eight characters once trailing blanks
    // are dropped: too short for S, the type, a two-digit count and a four-digit address.
    const auto end = line.find_last_not_of(" \t");
    if (end == std::string_view::npos || end < 7) {
        return false;
    }
    const std::string_view text = line.substr(0, end + 1);
    return text[0] == 'S' && text[1] >= '0' && text[1] <= '9' &&
           std::all_of(text.begin() + 2, text.end(), is_hex_digit);
}

bool holds_lower_case_digits(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char character) { return character >= 'a' && character <= 'f'; });
}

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
    // Tested before each read, so a flag that is already set on entry means no line is read.
    while (!ctl.state.operation_error) {
        auto more = file.value().read_line(line);
        if (!more) {
            result.read_error = more.error();
            break;
        }
        if (!more.value()) {
            break;
        }
        // Counted ahead of every test, so comments and blank lines keep the number in step with
        // the file.
        ++line_number;
        result.control_bytes = result.control_bytes || holds_control_bytes(line);
        result.s_record_line = result.s_record_line || reads_as_s_record(line);
        // Asked of every line, also of one without a leading colon, which can therefore count as
        // the end record.
        const bool end_record = marks_end_record(line);
        if (!line.empty() && line.front() == ':' && !end_record) {
            ++result.record_lines;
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
    // Skipped after a read error, which has just set the flag, and after a record that stopped the
    // pass, since the end record may simply not have been reached.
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
    // "ERROR @ $0020" leaves "0020", read as 0x20. Without a "$", find gives npos, and adding 1
    // wraps to 0, so the whole text would be taken.
    const std::string_view digits = text.substr(text.find('$') + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), record.address, 16);
    record.type = std::string(copy_text(filter_record_characters(line), RecordField::type, 2));
    // Looks at the line as read, not at the filtered text that the type is taken from.
    record.lower_case = holds_lower_case_digits(line);
    return record;
}

void note_load_reason(const RecordFilePass& pass, FileLoadResult& result) {
    result.reason = LoadReason::none;
    const bool took_nothing = pass.record_lines == 0;
    // A load that succeeded without a single record line goes on, since it may be a file of
    // another format.
    if (result.loaded() && !took_nothing) {
        return;
    }
    // Binary content comes first, because a type or lower-case letters found in such a line would
    // say nothing useful.
    if (pass.control_bytes) {
        result.reason = LoadReason::binary;
    } else if (took_nothing && pass.s_record_line) {
        result.reason = LoadReason::s_records;
    } else if (!result.bad_record) {
        return;
    } else if (result.bad_record->lower_case) {
        result.reason = LoadReason::lower_case;
    } else if (result.bad_record->type.size() == 2 && result.bad_record->type != "00") {
        // Type "04" ends here; "00" and a type cut short by the line's end keep LoadReason::none.
        result.reason = LoadReason::unsupported_type;
    }
}

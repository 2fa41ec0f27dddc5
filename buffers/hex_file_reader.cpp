#include "buffers/hex_file_reader.h"

#include <algorithm>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/record_file.h"
#include "core/controller.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "platform/ascii_text.h"
#include "platform/file_names.h"

namespace {

constexpr std::string_view exceeds_rom_text = "  File Exceeds ROM size.  ";

/// The type field as the reader judges it: two characters seven after the first ":" (or
/// characters 7 and 8 of a line without one), whatever the line's first character.
bool marks_end_record(std::string_view line) {
    const auto colon = line.find(':');
    const int position = colon == std::string_view::npos ? 0 : static_cast<int>(colon) + 1;
    return copy_text(line, position + 7, 2) == "01";
}

/// One record line into the code buffer. A field that does not parse while the checksum
/// still matches would otherwise end the load as an empty buffer without a word; it is
/// reported as a failed record at its address, as a checksum mismatch is.
void load_record(Controller& ctl, std::string_view line, int line_number, int rom_size,
                 FileLoadResult& result) {
    auto& state = ctl.state;
    parse_code_record(ctl, line, RecordSource::file);
    if (state.operation_error && !state.record_error && state.current_address <= rom_size) {
        state.checksum_text = record_error_text(line);
        state.record_error = true;
    }
    if (state.record_error) {
        result.bad_record = bad_record_at(line, line_number);
    }
}

void set_status_texts(Controller& ctl) {
    auto& state = ctl.state;
    // A failed record is named with its address even when nothing of the file was kept:
    // an empty buffer here must not read as an empty file that loaded.
    if (!state.buffer_has_data && !state.record_error) {
        state.buffer_source_text = Text::empty_buffer;
        state.checksum_text = "----";
        return;
    }
    state.buffer_source_text = shorten_path(state.hex_file_name);
    if (!state.record_error) {
        state.checksum_text = "$" + hex_text(state.checksum, 4);
    }
}

} // namespace

FileLoadResult read_hex_file(Controller& ctl) {
    auto& state = ctl.state;
    const int rom_size = device_info(state.device).rom_size;
    flush_code_buffer(ctl);
    state.record_error = false;

    FileLoadResult result;
    const RecordFilePass pass =
        read_record_file(ctl, state.hex_file_name, marks_end_record,
                         [&ctl, rom_size, &result](std::string_view line, int line_number) {
                             load_record(ctl, line, line_number, rom_size, result);
                         });
    note_record_file_failure(ctl, pass, result);
    if (state.current_address > rom_size) {
        result.add_notice(FileLoadKind::exceeds_size, std::string(exceeds_rom_text));
        state.operation_error = true;
    }
    if (state.operation_error) {
        state.operation_error = false;
        if (!state.record_error) {
            flush_code_buffer(ctl);
        }
    }
    undefine_blank_bytes(ctl);
    measure_code_buffer(ctl);
    set_status_texts(ctl);
    state.record_error = false;
    note_load_reason(pass, result);
    return result;
}

std::string normalised_file_name(std::string_view name, std::string_view extension) {
    std::string result;
    result.reserve(name.size() + extension.size());
    for (char character : name) {
        result += ascii_upper(character);
    }
    std::string_view examined = result;
    const auto dot_slash = std::min(examined.find("./"), examined.find(".\\"));
    if (dot_slash != std::string_view::npos) {
        examined = examined.substr(dot_slash + 2);
    }
    if (examined.find('.') == std::string_view::npos) {
        result += extension;
    }
    if (result == extension) {
        result.clear();
    }
    return result;
}

void normalise_file_name(Controller& ctl, std::string& name, std::string_view extension) {
    name = normalised_file_name(name, extension);
    ctl.screen().go_to(20, 22);
}

std::string shorten_path(std::string_view path) {
    const auto last = path.find_last_of("/\\");
    if (last == std::string_view::npos) {
        return std::string(path);
    }
    return std::string("...") + path_separator + std::string(path.substr(last + 1));
}

#include "buffers/encryption_file_reader.h"

#include <algorithm>
#include <optional>
#include <string>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/record_file.h"
#include "core/controller.h"
#include "core/device_catalogue.h"

namespace {

// The end-record test looks at fixed positions, whatever the line starts with.
bool marks_end_record(std::string_view line) {
    return copy_text(line, 8, 2) == "01";
}

void load_record(Controller& ctl, std::string_view line, int line_number, int& position,
                 int table_size, FileLoadResult& result) {
    parse_encryption_record(ctl, line, position);
    // A record that stopped the pass inside the table failed its checksum test or held a
    // field that does not parse. One that ran past the table is only too long: the parser
    // stops summing at the first byte too many, so its checksum verdict means nothing.
    if (ctl.state.operation_error && position <= table_size) {
        result.bad_record = bad_record_at(line, line_number);
    }
}

/// A table whose signature entry reads 15 or EA makes the programmer's signature-byte
/// check report an empty socket or a faulty device, so the user is to be told before
/// using it.
std::optional<SignatureWarning> signature_warning(const Controller& ctl) {
    const int index = device_info(ctl.state.device).encryption_last_index & 0x30;
    const Location entry = ctl.encryption_buffer.entries[static_cast<std::size_t>(index)];
    if (entry == Location{'1', '5'}) {
        return SignatureWarning{entry, index, SignatureReading::empty_socket};
    }
    if (entry == Location{'E', 'A'}) {
        return SignatureWarning{entry, index, SignatureReading::faulty_device};
    }
    return std::nullopt;
}

} // namespace

FileLoadResult read_encryption_file(Controller& ctl, std::string_view file_name) {
    auto& state = ctl.state;
    const int table_size = device_info(state.device).encryption_last_index + 1;
    ctl.encryption_buffer.entries.fill(erased_location);
    state.record_error = false;

    FileLoadResult result;
    int position = 0;
    const RecordFilePass pass = read_record_file(
        ctl, file_name, marks_end_record,
        [&ctl, &position, table_size, &result](std::string_view line, int line_number) {
            load_record(ctl, line, line_number, position, table_size, result);
        });
    note_record_file_failure(ctl, pass, result);
    if (position > table_size) {
        result.add_notice(FileLoadKind::exceeds_size,
                          "  File Exceeds " + std::to_string(table_size) + " bytes.  ");
        state.operation_error = true;
    }
    if (state.operation_error) {
        state.operation_error = false;
        if (!state.record_error) {
            clear_encryption_buffer(ctl);
        }
    }
    state.record_error = false;
    result.signature_warning = signature_warning(ctl);
    note_load_reason(pass, result);
    return result;
}

void note_encryption_table_loaded(Controller& ctl) {
    const auto& entries = ctl.encryption_buffer.entries;
    if (std::any_of(entries.begin(), entries.end(),
                    [](const Location& entry) { return entry != erased_location; })) {
        ctl.state.encryption_buffer_empty = false;
    }
}

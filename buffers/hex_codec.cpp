/*
 * Turns buffer contents into Intel HEX records and parses such records back into the code buffer
 * or the encryption table. next_record walks the code buffer with state.current_address as its
 * cursor, so successive calls give a whole stream. Both parsers filter the line, split it with
 * record_fields, store byte by byte while summing, and test the checksum last. Failures are not
 * returned but left in operation_error and record_error. The storing loops run only while
 * operation_error is false, so a caller must clear it before it parses a new record.
 */
#include "buffers/hex_codec.h"

#include <algorithm>

#include "buffers/code_buffer.h"
#include "core/controller.h"
#include "core/device_catalogue.h"

namespace {

// A full record has 1 + 2 + 4 + 2 + 32 + 2 = 43 characters, the value of max_built_record, so the
// two must change together.
constexpr int bytes_per_record = 16;

// A colon passes wherever it stands, so one in the middle of a line shifts nothing but makes the
// field that holds it fail to parse.
bool is_record_character(char character) {
    return (character >= '0' && character <= '9') || character == ':' ||
           (character >= 'A' && character <= 'F');
}

/// A two-digit field; anything shorter or longer does not parse.
int field_value(ControllerState& state, std::string_view text) {
    // copy_text gives a shorter text when the record is cut off. The field then counts as 0 and
    // the flag is set, so parsing goes on to the checksum test without storing more.
    if (text.size() != 2) {
        state.operation_error = true;
        return 0;
    }
    return hex_value(state, text);
}

// data_bytes is a view into the filtered text, which must outlive the Fields. It runs to the end
// of the record and so includes the checksum digits; only count tells where the data stops.
struct Fields {
    int count = 0;
    int address = 0;
    int check = 0;
    std::string_view data_bytes;
};

Fields record_fields(ControllerState& state, std::string_view text) {
    Fields fields;
    fields.count = field_value(state, copy_text(text, RecordField::count, 2));
    fields.address = field_value(state, copy_text(text, RecordField::address, 2)) * 256 +
                     field_value(state, copy_text(text, RecordField::address + 2, 2));
    const int length = static_cast<int>(text.size());
    // The checksum is taken from the last two characters, not from the place count points to. In
    // the 15 characters of ":02000000AABB00" it starts at position 14. The lower bound of 1 keeps
    // the position valid for a line of one character or none, which then fails as a field.
    fields.check = field_value(state, copy_text(text, std::max(length - 1, 1), 2));
    fields.data_bytes = copy_text(text, RecordField::data_bytes, length);
    return fields;
}

/// The j-th data byte (1-based) of the data field.
std::string_view data_byte(const Fields& fields, int j) {
    return copy_text(fields.data_bytes, 2 * j - 1, 2);
}

// Adds the address as two separate bytes, as the checksum needs: 01F0 counts as 01 + F0. The type
// is left out, so a record of another type fails unless its checksum ignores the type too.
int address_sum(const Fields& fields) {
    return fields.count + (fields.address >> 8) + (fields.address & 0xFF);
}

// Expects sum to hold the address and data bytes already and adds the count itself. For 02 00 30
// at address 0, sum arrives as 32 hex, becomes 35, and the checksum is CB.
std::string build_record(int start, int count, const std::string& data_text, int sum) {
    sum += count;
    const int checksum = -sum & 0xFF;
    return ":" + hex_text(count, 2) + hex_text(start, 4) + "00" + data_text + hex_text(checksum, 2);
}

} // namespace

std::string_view copy_text(std::string_view text, int position, int count) {
    // Tested before the subtraction below, because position 0 would wrap to a huge offset and make
    // substr throw.
    if (position < 1 || count <= 0 || static_cast<std::size_t>(position) > text.size()) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

std::string filter_record_characters(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    for (char character : line) {
        if (is_record_character(character)) {
            text += character;
        }
    }
    return text;
}

std::string record_error_text(std::string_view line) {
    // Filtering a second time changes nothing, so a caller may pass the raw line or one already
    // filtered.
    const std::string text = filter_record_characters(line);
    return "ERROR @ $" + std::string(copy_text(text, RecordField::address, 4));
}

std::string next_record(Controller& ctl, bool encrypt) {
    auto& state = ctl.state;
    const auto& locations = ctl.code_buffer.locations;
    const int rom_size = device_info(state.device).rom_size;
    int address = state.current_address;
    // Also keeps a negative cursor from being used as an index.
    if (address < 0 || address >= rom_size) {
        return std::string(END_RECORD);
    }
    const bool all_locations = state.verify_all_active || encrypt;
    if (!all_locations) {
        while (address < rom_size && !is_defined(locations[static_cast<std::size_t>(address)])) {
            ++address;
        }
    }
    const int start = address;
    int count = 0;
    int sum = (start & 0xFF) + (start >> 8);
    std::string data_text;
    while (address < rom_size && count < bytes_per_record) {
        Location text = locations[static_cast<std::size_t>(address)];
        if (!is_defined(text)) {
            // The cursor stays on the gap, and the next call skips it before starting its record.
            if (!all_locations) {
                break;
            }
            // Replaced before the encryption step, so an undefined location is encrypted as FF.
            text = erased_location;
        }
        if (encrypt) {
            text = encrypt_byte(ctl, text, address);
        }
        data_text += location_text(text);
        // Sums the byte as sent, after encryption, since the receiver checks what it gets.
        sum += hex_value(state, location_text(text));
        ++count;
        ++address;
    }
    // Stored even when no byte was found: the cursor then stands at the ROM end, and further calls
    // keep giving the end record.
    state.current_address = static_cast<std::int16_t>(address);
    if (count == 0) {
        return std::string(END_RECORD);
    }
    return build_record(start, count, data_text, sum);
}

void parse_code_record(Controller& ctl, std::string_view line, RecordSource source) {
    auto& state = ctl.state;
    const int rom_size = device_info(state.device).rom_size;
    const std::string text = filter_record_characters(line);
    const Fields fields = record_fields(state, text);
    int sum = address_sum(fields);

    // An address equal to rom_size passes, so an empty record there is accepted. A byte there is
    // stored before the end test below stops the loop.
    if (fields.address > rom_size) {
        state.operation_error = true;
        state.current_address = static_cast<std::int16_t>(rom_size + 1);
    } else {
        state.current_address = static_cast<std::int16_t>(fields.address);
    }
    const bool decrypt = source == RecordSource::device_read && state.config.encryption_enabled;
    // The ROM-end test stops every device but ZT3A00 at rom_size; the buffer's own end
    // bounds ZT3A00, whose bytes past 1 KiB the file reader judges afterwards.
    for (int j = 1;
         j <= fields.count && !state.operation_error && state.current_address < code_buffer_size;
         ++j) {
        const std::string_view byte = data_byte(fields, j);
        const int value = field_value(state, byte);
        sum += value;
        // Past this test the byte has exactly two digits, so both characters can be read.
        if (!state.operation_error) {
            Location& location =
                ctl.code_buffer.locations[static_cast<std::size_t>(state.current_address)];
            location = {byte[0], byte[1]};
            if (decrypt) {
                // Encryption is its own inverse, so the same call decrypts: 66 with table entry 3C
                // gives A5.
                location = encrypt_byte(ctl, location, state.current_address);
            }
        }
        ++state.current_address;
        // Runs after the store and the advance, so one byte beyond the end is kept: with a ROM of
        // 800 hex, data from 07F8 fills nine locations and leaves the address at 0801.
        if (state.device != Device::zt3a00 && state.current_address > rom_size) {
            state.operation_error = true;
        }
    }
    // Tested even after an earlier failure. A loop that stopped early has left bytes out of the
    // sum, so such a record usually gets record_error as well.
    if (((sum + fields.check) & 0xFF) != 0) {
        state.checksum_text = record_error_text(text);
        state.operation_error = true;
        state.record_error = true;
    }
}

void parse_encryption_record(Controller& ctl, std::string_view line, int& position) {
    auto& state = ctl.state;
    const int table_size = device_info(state.device).encryption_last_index + 1;
    const std::string text = filter_record_characters(line);
    const Fields fields = record_fields(state, text);
    int sum = address_sum(fields);

    // Set before any check, so even an empty record moves position, and the caller can compare it
    // with the table size.
    position = fields.address;
    for (int j = 1; j <= fields.count && !state.operation_error; ++j) {
        if (position >= encryption_buffer_size) {
            // The refused byte still counts, so the reader sees that the file ran past
            // even a 32-byte table instead of clearing it without a word.
            ++position;
            state.operation_error = true;
            break;
        }
        const std::string_view byte = data_byte(fields, j);
        const int value = field_value(state, byte);
        sum += value;
        if (!state.operation_error) {
            ctl.encryption_buffer.entries[static_cast<std::size_t>(position)] = {byte[0], byte[1]};
        }
        ++position;
        // Runs after the store, so on a 16-byte table entry 16 is written before the error is set.
        // If the checksum still matches, the table is not cleared here, and that is left to the
        // caller.
        if (position > table_size) {
            state.operation_error = true;
        }
    }
    if (((sum + fields.check) & 0xFF) != 0) {
        clear_encryption_buffer(ctl);
        state.operation_error = true;
        state.record_error = true;
    }
}

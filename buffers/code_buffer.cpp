/*
 * Converts between numbers and the two-character locations of the code buffer, and runs the passes
 * over that buffer: blanking, measuring and encrypting. A location is either two hexadecimal
 * digits or undefined, and an undefined one counts as 0xFF wherever a number is needed. The passes
 * for measuring and encrypting stop at the selected device's ROM size, while the blanking rule
 * covers the whole buffer. Conversion failures are reported through operation_error in the shared
 * state, which nothing here resets, so a caller that tests it must clear it first.
 */
#include "buffers/code_buffer.h"

#include <algorithm>

#include "core/controller.h"
#include "core/device_catalogue.h"
#include "core/texts.h"

namespace {

// Gives -1 for anything else, lower-case letters included, which hex_value turns into an error.
int digit_value(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

/// The encryption-table byte that transforms the location at the address.
int table_byte(Controller& ctl, int address, int last_index) {
    // The last index serves as a bit mask, so the table repeats over the ROM: with 15, address
    // 0x13 uses entry 3; with 31, it uses entry 0x13.
    const auto& entry =
        ctl.encryption_buffer.entries[static_cast<std::size_t>(address & last_index)];
    return hex_value(ctl.state, location_text(entry));
}

// Undefined locations are sorted out first, because hex_value would set operation_error on "..".
int location_value(Controller& ctl, const Location& location) {
    return is_defined(location) ? hex_value(ctl.state, location_text(location)) : 0xFF;
}

} // namespace

int rom_size(const Controller& ctl) {
    return device_info(ctl.state.device).rom_size;
}

int hex_value(ControllerState& state, std::string_view text) {
    if (text.empty()) {
        state.operation_error = true;
        return 0;
    }
    unsigned value = 0;
    for (char character : text) {
        const int digit = digit_value(character);
        if (digit < 0) {
            state.operation_error = true;
            return 0;
        }
        // Masking at each digit lets the oldest ones drop out: "12345" ends as 0x2345.
        value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFFF;
    }
    return static_cast<int>(value);
}

std::string hex_text(int value, int width) {
    width = std::clamp(width, 0, 8);
    // Going through unsigned makes negative values wrap, so -1 prints as "FFFF" at width 4.
    const auto bits = static_cast<unsigned>(value) & 0xFFFF;
    std::string text(static_cast<std::size_t>(width), '0');
    for (int digit = 0; digit < width && digit < 4; ++digit) {
        text[static_cast<std::size_t>(width - 1 - digit)] =
            Text::hex_digits[(bits >> (4 * digit)) & 0xF];
    }
    return text;
}

Location location_of(int value) {
    return {Text::hex_digits[(value >> 4) & 0xF], Text::hex_digits[value & 0xF]};
}

Location encrypt_byte(Controller& ctl, const Location& text, int address) {
    const int last_index = device_info(ctl.state.device).encryption_last_index;
    return location_of(crypt_value(hex_value(ctl.state, location_text(text)),
                                   table_byte(ctl, address, last_index)));
}

void flush_code_buffer(Controller& ctl) {
    ctl.code_buffer.locations.fill(undefined_location);
    ctl.state.current_address = 0;
    ctl.state.buffer_has_data = false;
}

void clear_encryption_buffer(Controller& ctl) {
    ctl.encryption_buffer.entries.fill(erased_location);
    ctl.state.encryption_buffer_empty = true;
}

void undefine_blank_bytes(Controller& ctl) {
    auto& locations = ctl.code_buffer.locations;
    // The last location is read only as a successor and is never changed itself.
    for (std::size_t index = 0; index + 1 < locations.size(); ++index) {
        Location& location = locations[index];
        const Location& next = locations[index + 1];
        // The pass works in place, so the successor is still as it was while the predecessor has
        // already been treated. In "12 FF FF 34" the first FF goes because another follows, and
        // the second because its predecessor is now "..".
        if (location == erased_location && (next == erased_location || !is_defined(next))) {
            location = undefined_location;
        }
        if (location == erased_location && index > 0 && !is_defined(locations[index - 1])) {
            location = undefined_location;
        }
    }
}

void measure_code_buffer(Controller& ctl) {
    auto& state = ctl.state;
    const int size = rom_size(ctl);
    state.buffer_has_data = false;
    state.highest_defined_address = 0;
    int count = 0;
    int sum = 0;
    for (int address = 0; address < size; ++address) {
        const Location& location = ctl.code_buffer.locations[static_cast<std::size_t>(address)];
        if (is_defined(location)) {
            state.highest_defined_address = static_cast<std::int16_t>(address);
            state.buffer_has_data = true;
            ++count;
        }
        sum = (sum + location_value(ctl, location)) & 0xFFFF;
    }
    state.checksum = sum;
    // For 2048 bytes the divisor is 2042 / 100 = 20, so 1000 defined bytes give 50 percent. A full
    // ROM gives 2048 / 20 = 102, hence the limit of 100.
    const int divisor = (size - 6) / 100;
    state.fill_percent = static_cast<std::int16_t>(std::min(count / divisor, 100));
    state.current_address = static_cast<std::int16_t>(size - 1);
}

void crypt_rom_image(Controller& ctl, const CryptProgress& progress) {
    const int size = rom_size(ctl);
    const int last_index = device_info(ctl.state.device).encryption_last_index;
    for (int address = 0; address < size; ++address) {
        if (progress && (address & 15) == 0) {
            progress(address, size);
        }
        Location& location = ctl.code_buffer.locations[static_cast<std::size_t>(address)];
        // An undefined location turns into the table byte itself, since 0xFF XOR table XOR 0xFF
        // leaves the table byte.
        const int result =
            crypt_value(location_value(ctl, location), table_byte(ctl, address, last_index));
        // A result of 0xFF is stored as undefined, which a second pass reads as 0xFF again, so
        // decrypting still works. A byte that was a defined "FF" comes back as "..", though.
        location = result == 0xFF ? undefined_location : location_of(result);
    }
}

/*
 * Converts between text and 16-bit numbers in upper-case hexadecimal; text that can't be read
 * raises the shared state's error flag, since the returned 0 is also a valid number.
 */
#include "core/hex_text.h"

#include <algorithm>

#include "core/controller_state.h"
#include "core/texts.h"

namespace {

int digit_value(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

int hex_value(ControllerState& state, std::string_view text) {
    if (text.empty()) {
        // The flag is raised but never cleared here, so an earlier error survives a later good
        // conversion.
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
        // Masking at each digit bounds the value however long the text is: "12345" reaches 0x1234,
        // then 0x2345.
        value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFFF;
    }
    return static_cast<int>(value);
}

std::string hex_text(int value, int width) {
    width = std::clamp(width, 0, 8);
    const auto bits = static_cast<unsigned>(value) & 0xFFFF;
    std::string text(static_cast<std::size_t>(width), '0');
    for (int digit = 0; digit < width && digit < 4; ++digit) {
        text[static_cast<std::size_t>(width - 1 - digit)] =
            Text::hex_digits[(bits >> (4 * digit)) & 0xF];
    }
    return text;
}

#pragma once

#include <array>
#include <string_view>

/// One buffer location in its two-character form: two upper-case hexadecimal digits, or
/// ".." for an undefined code location.
using Location = std::array<char, 2>;

inline constexpr Location undefined_location = {'.', '.'};
inline constexpr Location erased_location = {'F', 'F'};

inline constexpr int code_buffer_size = 8193;
inline constexpr int encryption_buffer_size = 32;

/// The copy of the selected device's program ROM, addresses 0..8192 (the last one lies
/// past every ROM).
struct CodeBuffer {
    std::array<Location, code_buffer_size> locations;
    CodeBuffer() { locations.fill(undefined_location); }
};

/// The copy of the device's encryption table; "FF" is the cleared value.
struct EncryptionBuffer {
    std::array<Location, encryption_buffer_size> entries;
    EncryptionBuffer() { entries.fill(erased_location); }
};

/// The text of a location, for the conversions below.
inline std::string_view location_text(const Location& location) {
    return std::string_view(location.data(), location.size());
}

inline bool is_defined(const Location& location) {
    return location != undefined_location;
}

#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The controller's texts are code page 437: only the ASCII letters have an upper case,
// whatever the locale says.

constexpr char ascii_upper(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

inline std::string ascii_upper_case(std::string text) {
    for (char& character : text) {
        character = ascii_upper(character);
    }
    return text;
}

/// The number that the whole text spells in the base (no sign but a leading "-", no
/// spaces), or nothing.
inline std::optional<std::int64_t> whole_number(std::string_view text, int base = 10) {
    std::int64_t number = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, base);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

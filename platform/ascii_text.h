#pragma once

#include <string>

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

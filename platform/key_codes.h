#pragma once

#include <array>
#include <cstddef>

// PC key codes: ASCII for ordinary keys; an extended key is 0 followed by its scan code.
namespace Key {
inline constexpr int extended = 0;
inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int enter = 13;
inline constexpr int escape = 27;
inline constexpr int space = 32;

// Scan codes that follow the 0 of an extended key.
inline constexpr int f1 = 59;
inline constexpr int f2 = 60;
inline constexpr int f3 = 61;
inline constexpr int f4 = 62;
inline constexpr int f5 = 63;
inline constexpr int f6 = 64;
inline constexpr int f7 = 65;
inline constexpr int f8 = 66;
inline constexpr int f9 = 67;
inline constexpr int f10 = 68;
inline constexpr int home = 71;
inline constexpr int up = 72;
inline constexpr int page_up = 73;
inline constexpr int left = 75;
inline constexpr int right = 77;
inline constexpr int end = 79;
inline constexpr int down = 80;
inline constexpr int page_down = 81;
inline constexpr int insert = 82;
inline constexpr int delete_key = 83;
inline constexpr int alt_f1 = 104;
inline constexpr int alt_f2 = 105;
inline constexpr int alt_f3 = 106;
inline constexpr int alt_f4 = 107;
inline constexpr int alt_f5 = 108;
inline constexpr int alt_f6 = 109;
inline constexpr int alt_f7 = 110;
inline constexpr int alt_f8 = 111;
inline constexpr int alt_f9 = 112;
inline constexpr int alt_f10 = 113;
inline constexpr int alt_x = 45;

/// The scan code of Alt with a function key: function_key is one of f1..f10.
constexpr int with_alt(int function_key) {
    return function_key + (alt_f1 - f1);
}
} // namespace Key

/// Esc, Q or X in either case: the keys that leave a screen (or ask to leave the program).
inline bool is_leave_key(int key) {
    return key == Key::escape || key == 'Q' || key == 'q' || key == 'X' || key == 'x';
}

/// The scan code Alt plus a letter reports; letter is A..Z in either case.
inline int alt_letter_scan_code(char letter) {
    constexpr std::array<int, 26> scan_codes = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, // A..M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, // N..Z
    };
    const int index = letter >= 'a' ? letter - 'a' : letter - 'A';
    return scan_codes[static_cast<std::size_t>(index)];
}

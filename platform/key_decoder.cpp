#include "platform/key_decoder.h"

#include <array>
#include <charconv>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace {

// Real key sequences are a few bytes long; anything longer is noise to be dropped.
constexpr std::size_t longest_parameters = 16;

constexpr int alt_bit = 2;
constexpr int ctrl_bit = 4;

bool is_letter(std::uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Numbers of a CSI parameter string such as "15;3"; an empty field counts as 0.
std::vector<int> split_numbers(const std::string& text) {
    std::vector<int> numbers;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (true) {
        int value = 0;
        const auto result = std::from_chars(begin, end, value);
        numbers.push_back(value);
        if (result.ptr == end || *result.ptr != ';') {
            if (result.ptr != end) {
                numbers.clear();
            }
            return numbers;
        }
        begin = result.ptr + 1;
    }
}

// The code page 437 byte of a Unicode character above ASCII, or 0 when it has none.
std::uint8_t cp437_byte_of(char32_t point) {
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> points{};
        for (std::size_t index = 0; index < points.size(); ++index) {
            points[index] = cp437_to_unicode(static_cast<std::uint8_t>(0x80 + index));
        }
        return points;
    }();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (table[index] == point) {
            return static_cast<std::uint8_t>(0x80 + index);
        }
    }
    return 0;
}

// The PC key of "ESC [ n ~", or 0 when the number names none.
int tilde_key(int number) {
    switch (number) {
    case 1:
    case 7:
        return Key::home;
    case 2:
        return Key::insert;
    case 3:
        return Key::delete_key;
    case 4:
    case 8:
        return Key::end;
    case 5:
        return Key::page_up;
    case 6:
        return Key::page_down;
    default:
        return 0;
    }
}

// The function key number (1..10) of "ESC [ n ~", or 0.
int tilde_function_key(int number) {
    if (number >= 11 && number <= 15) {
        return number - 10;
    }
    if (number >= 17 && number <= 21) {
        return number - 11;
    }
    return 0;
}

// The cursor and editing keys shared by CSI and SS3 finals, or 0.
int final_key(char final_byte) {
    switch (final_byte) {
    case 'A':
        return Key::up;
    case 'B':
        return Key::down;
    case 'C':
        return Key::right;
    case 'D':
        return Key::left;
    case 'H':
        return Key::home;
    case 'F':
        return Key::end;
    default:
        return 0;
    }
}

} // namespace

KeyDecoder::KeyDecoder(int escape_delay_ms)
    : escape_delay_ms_(escape_delay_ms < 0 ? 0 : escape_delay_ms) {}

int KeyDecoder::take_key() {
    const int code = codes_.front();
    codes_.pop_front();
    return code;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::ground || state_ == State::utf8) {
        return std::nullopt;
    }
    return last_byte_ms_ + escape_delay_ms_;
}

void KeyDecoder::on_timeout(std::int64_t now_ms) {
    const auto due = deadline();
    if (!due || now_ms < *due) {
        return;
    }
    if (state_ == State::escape) {
        codes_.push_back(Key::escape);
    }
    reset();
}

void KeyDecoder::push(std::uint8_t byte, std::int64_t now_ms) {
    // Strictly later: bytes of one sequence often share a millisecond, even with no delay.
    const auto due = deadline();
    if (due && now_ms > *due) {
        on_timeout(now_ms);
    }
    last_byte_ms_ = now_ms;
    switch (state_) {
    case State::ground:
        push_ground(byte);
        return;
    case State::escape:
        push_escape(byte);
        return;
    case State::csi:
    case State::ss3:
        push_sequence(byte);
        return;
    case State::csi_bracket:
        push_csi_bracket(byte);
        return;
    case State::utf8:
        push_utf8(byte);
        return;
    }
}

void KeyDecoder::push_ground(std::uint8_t byte) {
    // A lone 0 would pair with the next key as an extended key (Ctrl+Space then "-" would
    // be Alt+X); no PC key is a bare NUL, so it is dropped.
    if (byte == 0x00) {
        return;
    }
    const bool follows_cr = after_cr_;
    after_cr_ = false;
    if (byte == 0x1B) {
        state_ = State::escape;
        return;
    }
    if (byte == '\r') {
        after_cr_ = true;
        codes_.push_back(Key::enter);
        return;
    }
    if (byte == '\n') {
        if (!follows_cr) {
            codes_.push_back(Key::enter);
        }
        return;
    }
    if (byte == 0x7F || byte == 0x08) {
        codes_.push_back(Key::backspace);
        return;
    }
    if (byte < 0x80) {
        codes_.push_back(byte);
        return;
    }
    // UTF-8 lead bytes; stray continuation bytes and invalid leads are dropped.
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_point_ = byte & 0x1Fu;
        utf8_remaining_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_point_ = byte & 0x0Fu;
        utf8_remaining_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_point_ = byte & 0x07u;
        utf8_remaining_ = 3;
    } else {
        return;
    }
    state_ = State::utf8;
}

void KeyDecoder::push_utf8(std::uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {
        reset();
        push_ground(byte);
        return;
    }
    utf8_point_ = (utf8_point_ << 6) | (byte & 0x3Fu);
    if (--utf8_remaining_ > 0) {
        return;
    }
    const std::uint8_t character = cp437_byte_of(utf8_point_);
    if (character != 0) {
        codes_.push_back(character);
    }
    reset();
}

void KeyDecoder::push_escape(std::uint8_t byte) {
    if (byte == '[') {
        state_ = State::csi;
        return;
    }
    if (byte == 'O') {
        state_ = State::ss3;
        return;
    }
    if (byte == 0x1B) {
        // The first Esc was a key of its own; the second starts anew.
        codes_.push_back(Key::escape);
        return;
    }
    if (is_letter(byte)) {
        emit_extended(alt_letter_scan_code(static_cast<char>(byte)));
        reset();
        return;
    }
    codes_.push_back(Key::escape);
    reset();
    push_ground(byte);
}

void KeyDecoder::push_csi_bracket(std::uint8_t byte) {
    if (byte >= 'A' && byte <= 'E') {
        emit_function_key(byte - 'A' + 1, 1);
    }
    reset();
}

void KeyDecoder::push_sequence(std::uint8_t byte) {
    if (state_ == State::csi && byte == '[' && parameters_.empty()) {
        state_ = State::csi_bracket;
        return;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < longest_parameters) {
            parameters_.push_back(static_cast<char>(byte));
        } else {
            overlong_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        if (!overlong_) {
            if (state_ == State::csi) {
                finish_csi(static_cast<char>(byte));
            } else {
                finish_ss3(static_cast<char>(byte));
            }
        }
        reset();
        return;
    }
    // A control byte inside a sequence: the sequence is broken, the byte counts.
    reset();
    push_ground(byte);
}

void KeyDecoder::finish_csi(char final_byte) {
    const std::vector<int> numbers = split_numbers(parameters_);
    if (numbers.empty()) {
        return; // private markers, intermediates: not a key
    }
    const int modifier = numbers.size() > 1 ? numbers[1] : 1;
    if (final_byte == '~') {
        if (const int function = tilde_function_key(numbers[0])) {
            emit_function_key(function, modifier);
        } else if (const int key = tilde_key(numbers[0])) {
            emit_extended(key);
        }
        return;
    }
    // F1..F4 always carry 1 (or nothing) first; anything else is a report such as the
    // cursor position ("ESC [ row ; column R"), not a key.
    if (final_byte >= 'P' && final_byte <= 'S') {
        if (numbers[0] <= 1) {
            emit_function_key(final_byte - 'P' + 1, modifier);
        }
        return;
    }
    if (const int key = final_key(final_byte)) {
        emit_extended(key);
    }
}

void KeyDecoder::finish_ss3(char final_byte) {
    int modifier = 1;
    if (!parameters_.empty()) {
        const std::vector<int> numbers = split_numbers(parameters_);
        if (numbers.size() != 1) {
            return;
        }
        modifier = numbers[0];
    }
    if (final_byte >= 'P' && final_byte <= 'S') {
        emit_function_key(final_byte - 'P' + 1, modifier);
        return;
    }
    if (final_byte == 'M') {
        codes_.push_back(Key::enter); // keypad Enter in application mode
        return;
    }
    if (const int key = final_key(final_byte)) {
        emit_extended(key);
    }
}

void KeyDecoder::emit_extended(int scan_code) {
    codes_.push_back(Key::extended);
    codes_.push_back(scan_code);
}

void KeyDecoder::emit_function_key(int number, int modifier) {
    // Desktops take many Alt+F keys, so Ctrl+F gives the Alt+F codes as well.
    const int bits = modifier > 0 ? modifier - 1 : 0;
    const bool alt = (bits & (alt_bit | ctrl_bit)) != 0;
    emit_extended((alt ? Key::alt_f1 : Key::f1) + number - 1);
}

void KeyDecoder::reset() {
    state_ = State::ground;
    parameters_.clear();
    overlong_ = false;
    utf8_point_ = 0;
    utf8_remaining_ = 0;
}

#include "platform/json_text.h"

#include <cstdio>

namespace {

/// The length of the valid UTF-8 sequence that starts text at index, 0 when there is none
/// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, which rules out the bad forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (index + length > text.size() || byte(index + 1) < low || byte(index + 1) > high) {
        return 0;
    }
    for (std::size_t next = index + 2; next < index + length; ++next) {
        if (byte(next) < 0x80 || byte(next) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string unicode_escape(unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    return escape;
}

} // namespace

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t index = 0; index < text.size();) {
        const auto c = static_cast<unsigned char>(text[index]);
        const std::size_t length = c >= 0x80 ? utf8_sequence_length(text, index) : 1;
        const bool printable = c >= 0x20 && c != 0x7F && length > 0;
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        if (printable) {
            quoted += text.substr(index, length);
            index += length;
        } else {
            // A control character, or a byte that is no part of valid UTF-8.
            quoted += unicode_escape(c);
            ++index;
        }
    }
    return quoted + "\"";
}

std::string iso_time_text(const CalendarTime& at) {
    const int offset = at.utc_offset_minutes < 0 ? -at.utc_offset_minutes : at.utc_offset_minutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", at.year, at.month,
                  at.day, at.hour, at.minute, at.second, at.utc_offset_minutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The Unicode code point of a code page 437 character. Control bytes 0x00..0x1F and
/// 0x7F map to their glyphs (0x00 to a space), so a terminal is never sent a raw control.
char32_t cp437_to_unicode(std::uint8_t character);

/// Appends the UTF-8 encoding of a code page 437 character.
void append_utf8(std::string& out, std::uint8_t character);

/// A code page 437 text as UTF-8.
std::string cp437_to_utf8(std::string_view text);

#pragma once

#include <string_view>

// The constant texts that several parts of the controller share.
namespace Text {
inline constexpr std::string_view hex_digits = "0123456789ABCDEF";
inline constexpr std::string_view program_title = "MORVEX.2 Controller";
inline constexpr std::string_view version_text = "Version 3.10";
inline constexpr std::string_view maker_text = "Norlake Components";
inline constexpr std::string_view location_text = "Kestrel Bay";
inline constexpr std::string_view banner_separator = "  ";
inline constexpr std::string_view farewell =
    "         Norlake Microcontroller support tools  -  MORVEX";
inline constexpr std::string_view empty_buffer = " ***** EMPTY ***** ";
} // namespace Text

#pragma once

#include <string>
#include <string_view>

struct ControllerState;

// The hexadecimal conversions every layer uses: byte values travel as two upper-case
// hexadecimal characters in the buffers, the records, on screen and in files.

/// The text read as a hexadecimal number (digits 0-9, A-F). A text that is not one (empty,
/// "..", a stray character, a line end) gives 0 and sets state.operation_error. A number
/// above 0xFFFF keeps its low 16 bits.
int hex_value(ControllerState& state, std::string_view text);

/// The lowest `width` hexadecimal digits of the 16-bit unsigned value, upper case, with
/// leading zeros (widths up to 8; digits above the fourth are "0").
std::string hex_text(int value, int width);

#pragma once

#include <string_view>

#include "core/controller.h"

/// Empties the prompt rows 21 to 23 in light grey on black; the cursor rests at (1, 24).
void clear_status_lines(Controller& ctl);

/// Shows on rows 18 to 20 of the side strip whether encryption mode is on and whether
/// the encryption buffer is still empty.
void show_encryption_indicator(Controller& ctl);

/// Draws the buffer status line on row 25: the labels in yellow, buffer_source_text at
/// column 20 and checksum_text at column 56 in light grey. A text too long for its field
/// is cut to it, and control characters show as '?', so the line never wraps or scrolls.
void show_buffer_status(Controller& ctl);

/// Blanks the checksum half of row 25 (28 spaces from column 45) in the current colours.
void hide_checksum_field(Controller& ctl);

/// The rest state after a screen update: text colour light grey, cursor at (1, 24).
void rest_cursor(Controller& ctl);

/// Writes text at an absolute screen position in a text colour (0..15, +128 blinks),
/// keeping the background. The text window must be the whole screen.
void write_at(Controller& ctl, int x, int y, int colour, std::string_view text);

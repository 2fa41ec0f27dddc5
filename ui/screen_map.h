#pragma once

#include <string_view>

#include "core/controller.h"

/// Empties the prompt rows 21 to 23 in light grey on black; the cursor rests at (1, 24).
void clear_status_lines(Controller& ctl);

/// Shows on rows 18 to 20 of the side strip whether encryption mode is on and whether
/// the encryption buffer is still empty.
void show_encryption_indicator(Controller& ctl);

/// The rest state after a screen update: text colour light grey, cursor at (1, 24).
void rest_cursor(Controller& ctl);

/// Writes text at an absolute screen position in a text colour (0..15, +128 blinks),
/// keeping the background. The text window must be the whole screen.
void write_at(Controller& ctl, int x, int y, int colour, std::string_view text);

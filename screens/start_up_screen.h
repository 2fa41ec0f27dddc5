#pragma once

#include "core/controller.h"

/// Clears the screen and draws the picture of the programmer unit that stays as the upper
/// part of the main screen: outline, texts, lamps, connector and the five packages plain.
/// Leaves the text colour light grey.
void draw_start_up_screen(Controller& ctl);

#pragma once

#include "core/controller.h"

/// Draws " - GANG  MODE - " at (19, 8) in white on blue when gang_mode is set, otherwise
/// erases that place.
void show_gang_banner(Controller& ctl);

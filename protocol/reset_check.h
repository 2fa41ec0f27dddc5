#pragma once

#include "core/controller.h"

/// Takes the waiting text; when it holds "RESET" the programmer is identified again and
/// the panel ends showing COMPLETE (link_status complete), and the result is true.
bool check_for_reset(Controller& ctl);

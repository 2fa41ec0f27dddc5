#pragma once

#include "shell/controller.h"

/// The program: start-up in its fixed order, the main menu, and shutdown. Returns the
/// process exit code (0).
int run_controller(Controller& ctl);

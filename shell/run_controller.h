#pragma once

#include <string>

#include "core/controller.h"

/// The banner line: title, version, maker and location, separated by two spaces.
std::string compose_banner();

/// The program: start-up in its fixed order, the main menu until the user leaves, and
/// shutdown. Returns the process exit code, 0.
int run_controller(Controller& ctl);

/// The orderly end: "GOODBYE" to the programmer, the port left in the configured exit
/// setting and released, the screen cleared and the farewell line written.
void shut_down(Controller& ctl);

#pragma once

#include <string>

#include "core/controller.h"

/// The banner line: title, version, maker and location, separated by two spaces.
std::string compose_banner();

/// The program: start-up in its fixed order, the main menu until the user leaves, and
/// shutdown. Returns the process exit code, 0.
int run_controller(Controller& ctl);

/// The start-up alone, as run_controller begins: the start-up screen and banner, the port
/// and device choosers, the hex file, the buffer status and the programmer's
/// identification. Returns where the main menu would begin.
void start_up(Controller& ctl);

/// The orderly end: "GOODBYE" to the programmer, the port left in the configured exit
/// setting and released, the screen cleared and the farewell line written.
void shut_down(Controller& ctl);

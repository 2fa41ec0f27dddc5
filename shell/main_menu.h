#pragma once

#include "core/controller.h"

/// The controller's life between start-up and shutdown: draws the menu, waits for a key
/// while watching for the programmer's reset report, and runs one command per key until
/// the user leaves (F10, ESC, Q or X answered "Y", or Alt-X). While the programmer does
/// not answer at all it shows no menu and waits for it instead.
void main_menu_loop(Controller& ctl);

/// The wait while link_status is no_response: "?" shows help, any other key asks the exit
/// question, and a programmer that reports a reset ends the wait by itself.
void wait_for_programmer(Controller& ctl, bool& exit_requested);

/// The two menu rows 21 and 23 with their key caps (the keys that work differently in
/// encryption mode in light red) and the encryption indicator.
void draw_main_menu(Controller& ctl);

#pragma once

#include "core/controller.h"

/// The F9 screen: one setup command on row 22, then back to the main menu.
/// F1 Select Port closes the port, runs the port chooser until a port opens and
/// identifies the programmer again; F2 Select Device runs the device chooser and measures
/// the code buffer again for the new ROM (data beyond it stay in the buffer); F3 the
/// configuration menu, after which the encryption indicator is redrawn. Esc, Q, X and F10
/// leave; "?" shows help and leaves its closing key to be read as a setup key; Alt with
/// F1, F2, F3 or F10 shows that command's help.
void setup_menu(Controller& ctl);

/// Row 22: "   Select Port       Select Device       Configuration       Quit " with its
/// key caps in light cyan.
void draw_setup_menu(Controller& ctl);

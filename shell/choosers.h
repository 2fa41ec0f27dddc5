#pragma once

#include "core/controller.h"
#include "platform/system_error.h"
#include "ui/packages.h"

// The two choosers on the bottom rows of the main screen that settle the serial port and
// the device type before the controller talks to the programmer.

/// Returns only when a port is open (4800 baud, no parity, 8 data bits, 1 stop bit) and
/// port_confirmed is set. With port_confirmed already set it opens `port` without asking,
/// and asks only if that fails. A port that will not open beeps and shows why on row 24.
void choose_port(Controller& ctl);

/// Draws "  Com1  " .. on row 23 in the current colours, the given port highlighted, and
/// the port digit in the connector at (68, 17).
void draw_port_row(Controller& ctl, int highlighted_port);

/// Settles `device`; on return device_confirmed is set, the device's package is drawn
/// highlighted and bit_verify_supported follows the device. With device_confirmed already
/// set the row is shown and the package highlighted without asking.
void choose_device(Controller& ctl);

/// Writes why the port failed (the error's sentence) on row 24 in light red.
void show_port_error(Controller& ctl, const SystemError& error);

/// The package drawing of the current device, highlighted or dim.
void draw_device_package(Controller& ctl, Highlight highlight);

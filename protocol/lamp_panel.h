#pragma once

#include "core/controller.h"

/// The four lamps at column 62, rows 2, 4, 6 and 8 (row 2 * link_status).

/// Unlit lamps, the three labels in light grey, the detail column blanked.
void clear_lamps(Controller& ctl);
/// Lights the lamp of link_status (working..fail) with its label; COMMS ERROR and FAIL
/// beep unless quiet_alerts is set.
void light_lamp(Controller& ctl);
/// Unlit lamp of link_status (working..fail).
void dim_lamp(Controller& ctl);
/// All four lamps lit for one second, then cleared.
void flash_ready(Controller& ctl);

/// The alert beep, 1000 Hz for 200 ms, whatever quiet_alerts says.
void alert_beep(Controller& ctl);
/// The alert beep unless quiet_alerts is set.
void alert_beep_unless_quiet(Controller& ctl);

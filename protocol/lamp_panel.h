#pragma once

#include "core/controller.h"

/// Whether showing a fault sounds the alert beep. Callers choose quiet where the beep
/// would tell the user nothing new: the report at start-up, an operation that had nothing
/// to send, a part the user has just refused.
enum class Alert { sound, quiet };

/// The four lamps at Place::lamp_column, rows 2, 4, 6 and 8 (row 2 * link_status), each
/// with its label to the left; the lamp detail texts of the side strip go with them.

/// All four labels in light grey, as the picture of the unit shows them.
void draw_lamp_labels(Controller& ctl);

/// Unlit lamps, the three labels in light grey, the detail column blanked.
void clear_lamps(Controller& ctl);
/// Lights the lamp of link_status (working..fail) with its label; COMMS ERROR and FAIL
/// sound the alert.
void light_lamp(Controller& ctl);
/// light_lamp without the alert beep.
void light_lamp_quietly(Controller& ctl);
/// Unlit lamp of link_status (working..fail).
void dim_lamp(Controller& ctl);
/// All four lamps lit for one second, then cleared.
void flash_ready(Controller& ctl);

/// The alert beep, 1000 Hz for 200 ms, unless it is quiet.
void alert_beep(Controller& ctl, Alert alert = Alert::sound);

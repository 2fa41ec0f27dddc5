#pragma once

#include "core/controller.h"

/// Announces the programmer ("Initialising  MORVEX " at (24, 23)), identifies it, reads
/// its lamps and reports the result without the alert beep: the panel, or " No Response
/// from MORVEX " when it stays silent. Run at start-up and after a port change.
void initialise_programmer(Controller& ctl);

/// The exit box " Exit to DOS Y/N  ". "Y" sets exit_requested, "N" clears it, "?" shows
/// help and leaves it as it was; with prompt_on_exit off it is set without asking. When
/// the answer is to stay, the programmer is identified again; if that leaves link_status
/// at pc_comms_error the exit is forced.
void confirm_exit(Controller& ctl, bool& exit_requested);

/// While the port's device is lost (hung up or failed), says so on row 24, naming the
/// path; the waits of the main menu call it. Does nothing otherwise.
void show_lost_port(Controller& ctl);

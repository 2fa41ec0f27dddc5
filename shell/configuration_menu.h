#pragma once

#include "core/controller.h"
#include "platform/atomic_file.h"

/// The configuration menu in a framed window at (9, 4)-(56, 17): the seven start-up
/// settings, each stepped through its values by its letter (A to G), "S" to save them and
/// leave, Esc, "Q" or F10 to leave keeping the edits for this run only, "?" and Alt with
/// a letter for help, and the programmer's firmware revision. Edits change config at
/// once; a read exit_setting of 0 becomes 5 (the same parameters). On leaving with
/// encryption mode off the encryption buffer is emptied. A window that cannot be opened
/// shows nothing and edits nothing. `files` is what the save writes through.
void configuration_menu(Controller& ctl, FileOperations& files = system_file_operations());

/// Opens the window and draws the labels, the item letters and the firmware line.
/// Returns true when the window was refused (and nothing was drawn).
bool draw_configuration_menu(Controller& ctl);

/// The start-up hex file prompt (key "C") on row 22 of the whole screen: help topic 35,
/// the name completed with ".HEX"; an empty answer means "Select at Start", and a name
/// without the hex extension shows " HEX file Required" and asks again. The name is not
/// tested for existence. Leaves the configuration window's interior as text window.
void enter_startup_file(Controller& ctl);

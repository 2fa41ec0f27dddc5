#pragma once

#include "core/controller.h"

/// Has the programmer compare the part with the code buffer (" VERIFY " and the records):
/// every location encrypted when the encryption table is loaded, otherwise every location
/// or only the defined ones as the verify method says. ESC ends the stream with the end
/// record. The outcome is link_status (complete when the part matches) and the lamp panel;
/// after a difference outside gang mode the detail column shows where. Appends its outcome
/// to the journal.
void verify_device(Controller& ctl);

#pragma once

#include "core/controller.h"

/// Asks the programmer whether the part in its socket is still erased (" BLANK"): the
/// outcome is link_status (complete for a blank part, fail for one that is not) and the
/// lamp panel; after a failure outside gang mode the detail column shows SECURED, CHIP
/// FAULT or the first programmed address. Appends its outcome to the journal.
void blank_check(Controller& ctl);

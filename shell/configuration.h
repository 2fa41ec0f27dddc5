#pragma once

#include "core/controller.h"

/// Brings the run-time state to its initial values: an empty code buffer, a cleared
/// encryption buffer, every flag and text as at a fresh start, the cursor hidden, and the
/// configuration at its defaults. (The configuration file and the command line are read
/// here once they exist.)
void initialise_state(Controller& ctl);

#pragma once

#include "core/controller.h"

/// Programs the part's encryption array from the encryption buffer: " ENCRYPT ", 1000 ms,
/// then one 32-byte record sent as 34 pieces (":20000000", the 32 entries, the checksum)
/// and 50 ms later the end record. All 32 entries go out whatever the part's array size.
/// During the auto sequence " NO IDENT " goes 100 ms ahead of the command. The outcome is
/// the status read's (the programmer reports it only in its lamps); a failure shows
/// "ENCRYPTION" in the detail column. Appends its outcome to the journal.
void program_encryption_array(Controller& ctl);

/// F2 in encryption mode: program_device, then the encryption array when programming
/// completed (a programming the user ended with ESC did not). With an empty code buffer it
/// is program_device's notice alone: nothing goes to the programmer. In gang mode a failed
/// programming is held at the programmer (" HOLDFAIL "), the array is programmed all the
/// same, and the failure is restored at the end. Outside the auto sequence the programmer is
/// told " RELEASEFAIL " afterwards. The panel is redrawn at the end only for a restored
/// failure, so the detail column keeps what the failing part showed and its alert sounds
/// once. Appends the outcomes of its parts and then its own.
void program_with_encryption(Controller& ctl);

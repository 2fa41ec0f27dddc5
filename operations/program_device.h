#pragma once

#include <optional>

#include "core/controller.h"
#include "core/operation_outcome.h"

/// Writes the code buffer's defined locations into the part (" PROGRAM " and the records).
/// ESC before the command went out sends nothing; ESC during the records asks before
/// ending the stream. A part the programmer reports as foreign is programmed only when the
/// user confirms it. The outcome is link_status and the lamp panel; after a failure outside
/// gang mode (and not for a refused foreign part) the detail column shows SECURED, CHIP
/// FAULT or the failing address. Appends its outcome to the journal.
void program_device(Controller& ctl);

/// The programmer has reported the part as foreign: asks "Non Quillmark Part. - Continue ?
/// (Y/N)"; on "Y" sends " NO IDENT " and the " PROGRAM " command line again and streams the
/// records, otherwise leaves link_status fail. Returns the number of data records sent, or
/// no value when the user refused the part (its FAIL is then shown without the alert).
std::optional<int> confirm_foreign_part(Controller& ctl);

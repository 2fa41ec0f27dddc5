#pragma once

#include "core/controller.h"
#include "core/operation_outcome.h"

/// An outcome under way: started when the operation starts, filled as it goes, appended
/// to the journal by finish_outcome. Tells ctl.operation_started of the start.
OperationOutcome start_outcome(Controller& ctl, OperationKind kind);

/// Takes the final link status, user_abort, the fault flags, error_reply_text (of a device
/// read) and the end time from the controller, and appends the outcome to ctl.journal.
/// A final status that stands for a fault of the line (no response, a transmit time-out,
/// the programmer's COMMS report, a lost port) becomes the outcome's line_fault unless the
/// operation named one; received bytes lost while it ran make it an overrun whatever the
/// status; a fault of the line keeps no failing address. Call it after the operation's
/// closing steps, before anything clears the flags.
const OperationOutcome& finish_outcome(Controller& ctl, OperationOutcome outcome);

/// report_failure_detail, remembering in the outcome the failing address it showed when the
/// programmer named one (none for SECURED or CHIP FAULT, silence, or an answer that is no
/// location of the ROM).
void report_failure_into(Controller& ctl, OperationOutcome& outcome);

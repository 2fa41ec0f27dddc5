#pragma once

#include <string_view>

#include "core/controller_state.h"
#include "core/operation_outcome.h"

// How a device read judges the lines the programmer sends: the end record, a record that
// can stand in a whole copy, and what an error line says of the cause.

/// The record type of a line is the two characters 7 after its first ":"; "01" is the
/// end record.
bool is_end_record(std::string_view line);

/// The line is exactly one well-formed 16-byte data record as the programmer sends it
/// (":10", address, type 00, 32 data digits, checksum, upper case), a CR before the LF
/// allowed: nothing else on the line.
bool is_plain_record(std::string_view line);

/// For a plain record: its bytes, the checksum included, sum to 0 modulo 256.
bool checksum_holds(std::string_view line);

/// For a plain record: the location it starts at.
int record_start(std::string_view line);

/// What a programmer's error line says of the cause: none when it reports the part itself
/// (FAIL, or a secured or faulty part, as the flags already say), the programmer's COMMS
/// report, a programmer that restarted (RESET), else a transfer that stopped short
/// ("Incomplete File").
LineFault fault_of_report(const ControllerState& state, std::string_view line);

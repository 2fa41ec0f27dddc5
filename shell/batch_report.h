#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/operation_outcome.h"

/// Exit statuses of a run from a script.
namespace ExitStatus {
inline constexpr int done = 0;
inline constexpr int device_failed = 1; // not blank, programming or verify failed, secured
inline constexpr int usage = 2;
inline constexpr int file_error = 3;
inline constexpr int port_error = 4;
inline constexpr int line_failed = 5; // the programmer is silent or the line failed
inline constexpr int interrupted = 130;
/// A run ended by a signal: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int ended_by(int signal_number) {
    return signal_number > 0 ? 128 + signal_number : interrupted;
}
} // namespace ExitStatus

/// One device's result as a script reads it.
struct DeviceReport {
    std::string_view operation; // "program", ...
    std::string device;         // "ZT6B20"
    std::string file;           // the hex file, or the file written by a read; may be empty
    std::string checksum;       // four hexadecimal digits, or empty
    OperationOutcome outcome;
    std::int64_t bytes = 0; // bytes on the wire, both ways
};

/// The word for an outcome: complete, failed, aborted, no-response, line-error.
std::string_view outcome_word(const OperationOutcome& outcome);

/// The exit status an outcome stands for (interrupted outcomes give 130).
int exit_status_of(const OperationOutcome& outcome);

/// `program ZT6B20 PROG.HEX $1A2B complete 46.2 s`, with " at $0123" after a failure that
/// named an address, and " (secured)" / " (chip fault)" / " (foreign part)" when flagged.
std::string report_line(const DeviceReport& report);

/// The same as one JSON object on one line, fields: operation, device, file, checksum,
/// outcome, failing_address, secured, chip_fault, foreign_part, duration_s, bytes, records.
std::string report_json(const DeviceReport& report);

/// The progress line (without a line end): the operation, a bar of `bar_width` cells, done
/// of total in the unit, the rate, and the time left when it can be told.
std::string progress_line(std::string_view operation, std::int64_t done, std::int64_t total,
                          std::string_view unit, double rate_per_second, int bar_width);

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/operation_outcome.h"
#include "platform/console.h"
#include "platform/json_text.h"

/// Exit statuses of a run from a script.
namespace ExitStatus {
inline constexpr int done = 0;
inline constexpr int device_failed = 1; // not blank, programming or verify failed, secured
inline constexpr int usage = 2;
inline constexpr int file_error = 3;
inline constexpr int port_error = 4;
inline constexpr int line_failed = 5; // the programmer is silent or the line failed
/// The production database could not be reached or refused, or a serial number did not
/// fit its field.
inline constexpr int store_failed = 6;
inline constexpr int interrupted = 130;
/// A run ended by a signal: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int ended_by(int signal_number) {
    return signal_number > 0 ? 128 + signal_number : interrupted;
}
} // namespace ExitStatus

/// One pass of `morvex auto` as the run judged it, for the result line and for anyone
/// else who reports passes.
struct PassResult {
    int pass = 0; // from 1
    /// Blank, program, verify, security: the production log's step words (complete,
    /// fail, skipped, aborted, no-response, line-error).
    std::array<std::string_view, auto_step_count> steps{};
    std::string_view security_choice = "none"; // rom, encryption or none
    bool secured = false;                      // the Security step completed: the chosen bit is set
    OperationOutcome outcome; // the pass as one outcome: its first step that did not complete
};

/// One device's result as a script reads it.
struct DeviceReport {
    std::string_view operation; // "program", ...
    std::string device;         // "ZT6B20"
    std::string file;           // the hex file, or the file written by a read; may be empty
    std::string checksum;       // four hexadecimal digits, or empty
    OperationOutcome outcome;
    std::int64_t bytes = 0;             // bytes on the wire, both ways
    std::optional<PassResult> pass;     // auto only
    std::string port;                   // the port's path; empty when not known
    std::optional<CalendarTime> at;     // local time when the result was made
    std::optional<std::int64_t> serial; // the serial number the part was given
    std::string message;                // why the part got no serial number; empty: none
};

/// A run that ended before its operation: the word for what went wrong and the message.
struct ErrorReport {
    std::string_view operation;
    std::string_view outcome; // usage-error, file-error, port-error, no-response
    std::string message;
    std::string port; // empty when not known
    std::optional<CalendarTime> at;
};

/// The outcome word of an exit status that ends a run before its operation.
std::string_view error_word(int exit_status);

/// The word for an outcome: complete, failed, aborted, no-response, line-error.
std::string_view outcome_word(const OperationOutcome& outcome);

/// The exit status an outcome stands for (interrupted outcomes give 130).
int exit_status_of(const OperationOutcome& outcome);

/// The worse of two exit statuses: an interrupt over a fault of the line or port over a
/// failed device over success.
int worse_exit_status(int one, int other);

/// `program ZT6B20 PROG.HEX $1A2B complete 46.2 s` (` serial=1001` before the time for a
/// part given a number), with " at $0123" after a failure that
/// named an address, and " (secured)" / " (chip fault)" / " (foreign part)" when flagged;
/// a pass of auto adds ` pass 2 blank=complete program=fail verify=skipped
/// security=skipped` and, when a security bit was chosen, ` secure=rom` before the time.
std::string report_line(const DeviceReport& report);

/// The same as one JSON object on one line; docs/json.md names every field and word.
std::string report_json(const DeviceReport& report);

/// An error before the operation as one JSON object of the same fields, the unknown ones
/// null.
std::string error_json(const ErrorReport& report);

/// The progress line (without a line end): the step, a bar of `bar_width` cells, done of
/// total bytes and the time the rest takes at the line's rate. A total of 0 (not known)
/// shows the bytes alone.
std::string progress_line(std::string_view step, std::int64_t done, std::int64_t total,
                          int bar_width);

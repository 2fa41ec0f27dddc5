/*
 * Turns the outcome of an operation into what a script or a person sees: an exit status, a single
 * word, a line of text, a JSON object or a progress bar. Text and JSON reports both take their
 * word from outcome_word, and exit_status_of reads the same outcome in the same order, so word and
 * status agree. Failures that have only a message go through error_json, which writes the same
 * keys as report_json. The functions keep no state and only build strings, so they can be called
 * in any order.
 */
#include "batch/batch_report.h"

#include "core/hex_text.h"
#include "platform/line_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Rounded to one decimal: 12340 ms gives "12.3" and 1960 ms gives "2.0". The JSON uses this text
// as a bare number, so it must not gain a unit.
std::string seconds_text(std::int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

// The result is finished JSON, quotes included; callers append it as it is. Empty text becomes
// null, so a reader can tell a missing value from a real one.
std::string json_or_null(const std::string& text) {
    return text.empty() ? "null" : json_string(text);
}

/// How bad an exit status is: success, a failed device, a fault of the line, the port, a
/// file or the usage, an interrupt.
int severity(int status) {
    if (status == ExitStatus::done) {
        return 0;
    }
    if (status == ExitStatus::device_failed) {
        return 1;
    }
    // From 128 up a status stands for an interrupt, after the shell's custom of 128 plus the
    // signal number, and outranks everything else.
    return status >= 128 ? 3 : 2;
}

std::string pass_text(const PassResult& pass) {
    // The order must match the indexes of PassResult::steps, and steps_json spells out the same
    // four by number. If auto_step_count grew, the missing names here would compile as empty text
    // and steps_json would leave the new step out.
    static constexpr std::string_view step_names[auto_step_count] = {"blank", "program", "verify",
                                                                     "security"};
    std::string text = " pass " + std::to_string(pass.pass);
    for (std::size_t index = 0; index < auto_step_count; ++index) {
        text += " " + std::string(step_names[index]) + "=" + std::string(pass.steps[index]);
    }
    // The text line mentions the choice only when there is one; the JSON gives it for every pass,
    // "none" included.
    if (pass.security_choice != "none") {
        text += " secure=" + std::string(pass.security_choice);
    }
    return text;
}

std::string steps_json(const PassResult& pass) {
    return "{\"blank\":" + json_string(pass.steps[0]) +
           ",\"program\":" + json_string(pass.steps[1]) +
           ",\"verify\":" + json_string(pass.steps[2]) +
           ",\"security\":" + json_string(pass.steps[3]) + "}";
}

std::string time_or_null(const std::optional<CalendarTime>& at) {
    return at ? json_string(iso_time_text(*at)) : "null";
}

} // namespace

std::string_view error_word(int exit_status) {
    switch (exit_status) {
    case ExitStatus::usage:
        return "usage-error";
    case ExitStatus::file_error:
        return "file-error";
    case ExitStatus::port_error:
        return "port-error";
    case ExitStatus::line_failed:
        return "no-response";
    case ExitStatus::store_failed:
        return "store-error";
    default:
        // done and device_failed have no case of their own and would end up here too, so the word
        // is meaningful only for the status of an error.
        return exit_status >= 128 ? "aborted" : "line-error";
    }
}

int worse_exit_status(int one, int other) {
    // Rank decides before the number does, so a status with a smaller number can still win.
    if (severity(other) != severity(one)) {
        return severity(other) > severity(one) ? other : one;
    }
    // Within a rank the larger number wins, which makes the result independent of the order in
    // which statuses are combined.
    return std::max(one, other);
}

std::string_view outcome_word(const OperationOutcome& outcome) {
    // The user's abort is tested first and hides any line fault; a line fault in turn hides the
    // final status, which counts only when the line held.
    if (outcome.user_abort) {
        return "aborted";
    }
    if (outcome.line_fault == LineFault::no_response) {
        return "no-response";
    }
    if (outcome.line_fault != LineFault::none) {
        return "line-error";
    }
    switch (outcome.final_status) {
    case LinkStatus::complete:
        return "complete";
    case LinkStatus::fail:
        return "failed";
    case LinkStatus::no_response:
        return "no-response";
    default:
        return "line-error";
    }
}

// Keep the tests in the order of outcome_word, or a report could say one thing and the exit status
// another. The words "no-response" and "line-error" share the status line_failed.
int exit_status_of(const OperationOutcome& outcome) {
    if (outcome.user_abort) {
        return ExitStatus::interrupted;
    }
    if (outcome.line_fault != LineFault::none) {
        return ExitStatus::line_failed;
    }
    switch (outcome.final_status) {
    case LinkStatus::complete:
        return ExitStatus::done;
    case LinkStatus::fail:
        return ExitStatus::device_failed;
    default:
        return ExitStatus::line_failed;
    }
}

// Optional parts are left out rather than shown empty. For example, operation program, device
// ZT6B20, file PROG.HEX, checksum 1A2B, complete, started at 1000 ms and ended at 13340 ms, gives
// "program ZT6B20 PROG.HEX $1A2B complete 12.3 s".
std::string report_line(const DeviceReport& report) {
    std::string line(report.operation);
    line += " " + report.device;
    if (!report.file.empty()) {
        line += " " + report.file;
    }
    if (!report.checksum.empty()) {
        line += " $" + report.checksum;
    }
    line += " " + std::string(outcome_word(report.outcome));
    // Tests whether there is an address, not its value, so a failure at address 0 is still
    // printed.
    if (report.outcome.failing_address) {
        line += " at $" + hex_text(*report.outcome.failing_address, 4);
    }
    if (report.outcome.secured) {
        line += " (secured)";
    }
    if (report.outcome.chip_fault) {
        line += " (chip fault)";
    }
    if (report.outcome.foreign_part) {
        line += " (foreign part)";
    }
    if (report.pass) {
        line += pass_text(*report.pass);
    }
    // Serial number 0 is valid and is printed; only a missing one is left out.
    if (report.serial) {
        line += " serial=" + std::to_string(*report.serial);
    }
    line += " " + seconds_text(report.outcome.ended_ms - report.outcome.started_ms) + " s";
    return line;
}

std::string report_json(const DeviceReport& report) {
    const OperationOutcome& outcome = report.outcome;
    std::string json = "{\"operation\":" + json_string(report.operation);
    json += ",\"device\":" + json_string(report.device);
    json += ",\"file\":" + json_string(report.file);
    json += ",\"checksum\":" + json_or_null(report.checksum);
    json += ",\"outcome\":" + json_string(outcome_word(outcome));
    // A string, because JSON has no hexadecimal numbers.
    json += ",\"failing_address\":" +
            (outcome.failing_address ? json_string(hex_text(*outcome.failing_address, 4)) : "null");
    json += std::string(",\"secured\":") + json_bool(outcome.secured);
    json += std::string(",\"chip_fault\":") + json_bool(outcome.chip_fault);
    json += std::string(",\"foreign_part\":") + json_bool(outcome.foreign_part);
    json += ",\"duration_s\":" + seconds_text(outcome.ended_ms - outcome.started_ms);
    json += ",\"bytes\":" + std::to_string(report.bytes);
    json += ",\"records\":" + std::to_string(outcome.records);
    // Fields added since the first shape go after the first ones, as the log's columns do.
    json += ",\"format\":1";
    json += ",\"port\":" + json_or_null(report.port);
    json += ",\"pass\":" + (report.pass ? std::to_string(report.pass->pass) : "null");
    json += ",\"time\":" + time_or_null(report.at);
    json += ",\"steps\":" + (report.pass ? steps_json(*report.pass) : "null");
    json += ",\"security\":" +
            (report.pass ? json_string(report.pass->security_choice) : std::string("null"));
    // Differs from "secured" above: that flag comes from the outcome, this one from the pass, and
    // it is null when there was no pass. The std::string is needed because a literal and the const
    // char* of json_bool cannot be joined with +.
    json += ",\"part_secured\":" +
            (report.pass ? std::string(json_bool(report.pass->secured)) : std::string("null"));
    json += ",\"message\":" + json_or_null(report.message);
    json += ",\"serial\":" + (report.serial ? std::to_string(*report.serial) : "null");
    return json + "}";
}

// Writes every key of report_json in the same order, with null for what is unknown, so a reader
// can treat both objects alike. A key added to one must be added to the other.
std::string error_json(const ErrorReport& report) {
    std::string json = "{\"operation\":" + json_string(report.operation);
    json += ",\"device\":null,\"file\":null,\"checksum\":null";
    json += ",\"outcome\":" + json_string(report.outcome);
    json += ",\"failing_address\":null,\"secured\":null,\"chip_fault\":null";
    json += ",\"foreign_part\":null,\"duration_s\":null,\"bytes\":null,\"records\":null";
    json += ",\"format\":1";
    json += ",\"port\":" + json_or_null(report.port);
    json += ",\"pass\":null";
    json += ",\"time\":" + time_or_null(report.at);
    json += ",\"steps\":null,\"security\":null,\"part_secured\":null";
    json += ",\"message\":" + json_string(report.message);
    json += ",\"serial\":null";
    return json + "}";
}

std::string progress_line(std::string_view step, std::int64_t done, std::int64_t total,
                          int bar_width) {
    std::string line(step);
    // Without a known total only the count is shown, a negative one as 0. Returning here also
    // keeps the division below from dividing by zero.
    if (total <= 0) {
        return line + " " + std::to_string(std::max<std::int64_t>(done, 0)) + " B";
    }
    // Holding the count within 0 and total keeps filled within the bar; otherwise the width left
    // over could turn negative and become a huge size in the cast.
    const std::int64_t clamped = std::clamp<std::int64_t>(done, 0, total);
    // Multiplied before dividing, in 64 bits, since clamped / total alone would be 0 until the
    // end. With 512 of 2048 bytes and a width of 20, 5 places are filled. Rounding down means the
    // bar is full only when everything is done: 2047 bytes fill 19.
    const int filled = static_cast<int>(clamped * bar_width / total);
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(bar_width - filled), '.') + "] ";
    line += std::to_string(clamped) + "/" + std::to_string(total) + " B";
    if (total > clamped) {
        // What is left crosses at the line's rate, whatever the start of the step measured.
        const std::int64_t left_us =
            LineEstimate().time_for_us(static_cast<std::size_t>(total - clamped));
        // Rounded up to whole seconds: 1 microsecond shows as 1 s and 1,000,001 as 2 s, so a
        // positive remainder does not read "0 s left".
        line += "  " + std::to_string((left_us + 999'999) / 1'000'000) + " s left";
    }
    return line;
}

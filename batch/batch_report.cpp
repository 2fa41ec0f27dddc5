#include "batch/batch_report.h"

#include "core/hex_text.h"
#include "platform/line_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string seconds_text(std::int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

/// The length of the valid UTF-8 sequence that starts text at index, 0 when there is none
/// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, which rules out the bad forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (index + length > text.size() || byte(index + 1) < low || byte(index + 1) > high) {
        return 0;
    }
    for (std::size_t next = index + 2; next < index + length; ++next) {
        if (byte(next) < 0x80 || byte(next) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string unicode_escape(unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    return escape;
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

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
    return status >= 128 ? 3 : 2;
}

std::string pass_text(const PassResult& pass) {
    static constexpr std::string_view step_names[auto_step_count] = {"blank", "program", "verify",
                                                                     "security"};
    std::string text = " pass " + std::to_string(pass.pass);
    for (std::size_t index = 0; index < auto_step_count; ++index) {
        text += " " + std::string(step_names[index]) + "=" + std::string(pass.steps[index]);
    }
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

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t index = 0; index < text.size();) {
        const auto c = static_cast<unsigned char>(text[index]);
        const std::size_t length = c >= 0x80 ? utf8_sequence_length(text, index) : 1;
        const bool printable = c >= 0x20 && c != 0x7F && length > 0;
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        if (printable) {
            quoted += text.substr(index, length);
            index += length;
        } else {
            // A control character, or a byte that is no part of valid UTF-8.
            quoted += unicode_escape(c);
            ++index;
        }
    }
    return quoted + "\"";
}

std::string iso_time_text(const CalendarTime& at) {
    const int offset = at.utc_offset_minutes < 0 ? -at.utc_offset_minutes : at.utc_offset_minutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", at.year, at.month,
                  at.day, at.hour, at.minute, at.second, at.utc_offset_minutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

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
        return exit_status >= 128 ? "aborted" : "line-error";
    }
}

int worse_exit_status(int one, int other) {
    if (severity(other) != severity(one)) {
        return severity(other) > severity(one) ? other : one;
    }
    return std::max(one, other);
}

std::string_view outcome_word(const OperationOutcome& outcome) {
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
    json += ",\"part_secured\":" +
            (report.pass ? std::string(json_bool(report.pass->secured)) : std::string("null"));
    json += ",\"message\":" + json_or_null(report.message);
    json += ",\"serial\":" + (report.serial ? std::to_string(*report.serial) : "null");
    return json + "}";
}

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
    if (total <= 0) {
        return line + " " + std::to_string(std::max<std::int64_t>(done, 0)) + " B";
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(done, 0, total);
    const int filled = static_cast<int>(clamped * bar_width / total);
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(bar_width - filled), '.') + "] ";
    line += std::to_string(clamped) + "/" + std::to_string(total) + " B";
    if (total > clamped) {
        // What is left crosses at the line's rate, whatever the start of the step measured.
        const std::int64_t left_us =
            LineEstimate().time_for_us(static_cast<std::size_t>(total - clamped));
        line += "  " + std::to_string((left_us + 999'999) / 1'000'000) + " s left";
    }
    return line;
}

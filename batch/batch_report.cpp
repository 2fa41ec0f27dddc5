#include "batch/batch_report.h"

#include "core/hex_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string seconds_text(std::int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

// JSON strings: the controller's texts are printable ASCII, but file names need not be.
std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

} // namespace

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
    line += " " + seconds_text(report.outcome.ended_ms - report.outcome.started_ms) + " s";
    return line;
}

std::string report_json(const DeviceReport& report) {
    const OperationOutcome& outcome = report.outcome;
    std::string json = "{\"operation\":" + json_string(report.operation);
    json += ",\"device\":" + json_string(report.device);
    json += ",\"file\":" + json_string(report.file);
    json += ",\"checksum\":" + (report.checksum.empty() ? "null" : json_string(report.checksum));
    json += ",\"outcome\":" + json_string(outcome_word(outcome));
    json += ",\"failing_address\":" +
            (outcome.failing_address ? json_string(hex_text(*outcome.failing_address, 4)) : "null");
    json += std::string(",\"secured\":") + json_bool(outcome.secured);
    json += std::string(",\"chip_fault\":") + json_bool(outcome.chip_fault);
    json += std::string(",\"foreign_part\":") + json_bool(outcome.foreign_part);
    json += ",\"duration_s\":" + seconds_text(outcome.ended_ms - outcome.started_ms);
    json += ",\"bytes\":" + std::to_string(report.bytes);
    json += ",\"records\":" + std::to_string(outcome.records);
    return json + "}";
}

std::string progress_line(std::string_view operation, std::int64_t done, std::int64_t total,
                          std::string_view unit, double rate_per_second, int bar_width) {
    const std::int64_t clamped =
        std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
    const int filled = total > 0 ? static_cast<int>(clamped * bar_width / total) : 0;
    std::string line(operation);
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(bar_width - filled), '.') + "] ";
    line += std::to_string(clamped) + "/" + std::to_string(total) + " " + std::string(unit);
    char rate[48];
    std::snprintf(rate, sizeof rate, "  %.0f %.*s/s", rate_per_second,
                  static_cast<int>(unit.size()), unit.data());
    line += rate;
    if (rate_per_second > 0 && total > clamped) {
        const auto left = static_cast<long long>(
            std::ceil(static_cast<double>(total - clamped) / rate_per_second));
        line += "  " + std::to_string(left) + " s left";
    }
    return line;
}

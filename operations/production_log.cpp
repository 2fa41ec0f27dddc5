#include "operations/production_log.h"

#include <cstdio>
#include <cstring>

#include "core/device_catalogue.h"
#include "core/hex_text.h"
#include "ui/screen_map.h"

namespace {

constexpr int warning_width = 40; // left of the operation titles at column 41

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

/// A CSV field: control characters become spaces so that a line stays one line; a field
/// with a comma or a quote is quoted, its quotes doubled.
std::string field(std::string_view text) {
    std::string clean;
    bool quote = false;
    for (const char character : text) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
            clean.push_back(' ');
            continue;
        }
        if (character == ',' || character == '"') {
            quote = true;
        }
        if (character == '"') {
            clean.push_back('"');
        }
        clean.push_back(character);
    }
    return quote ? "\"" + clean + "\"" : clean;
}

std::string iso_time(const CalendarTime& at) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", at.year, at.month, at.day,
                  at.hour, at.minute, at.second);
    return text;
}

std::string failing_address(const Controller& ctl, const AutoPass& pass) {
    for (const AutoPass::StepSpan& span : pass.steps) {
        for (std::size_t index = span.first; span.ran && index < span.end; ++index) {
            if (const auto& address = ctl.journal[index].failing_address) {
                return "$" + hex_text(*address, 4);
            }
        }
    }
    return {};
}

std::string_view security_choice(const AutoPass& pass) {
    if (pass.secure_rom) {
        return "rom";
    }
    return pass.secure_encryption ? "encryption" : "none";
}

} // namespace

std::string_view step_result(const Controller& ctl, const AutoPass& pass, AutoStep step) {
    const AutoPass::StepSpan& span = pass.step(step);
    if (!span.ran) {
        return "skipped";
    }
    for (std::size_t index = span.first; index < span.end; ++index) {
        if (ctl.journal[index].user_abort) {
            return "aborted";
        }
    }
    // A step without an outcome found the programmer silent before its operation.
    if (span.end == span.first || span.end > ctl.journal.size()) {
        return "no-response";
    }
    const OperationOutcome& last = ctl.journal[span.end - 1];
    switch (last.line_fault) {
    case LineFault::none:
        return last.final_status == LinkStatus::complete ? "complete" : "fail";
    case LineFault::no_response:
        return "no-response";
    default:
        return "line-error";
    }
}

std::string production_log_line(const Controller& ctl, const AutoPass& pass,
                                const CalendarTime& at) {
    const ControllerState& state = ctl.state;
    std::string line = iso_time(at) + "," + std::to_string(pass.number) + "," +
                       field(device_info(state.device).name) + "," +
                       field(trimmed(state.buffer_source_text)) + "," +
                       field(trimmed(state.checksum_text));
    for (const AutoStep step :
         {AutoStep::blank, AutoStep::program, AutoStep::verify, AutoStep::security}) {
        line += ",";
        line += step_result(ctl, pass, step);
    }
    line += "," + failing_address(ctl, pass) + "," + std::string(security_choice(pass)) + "," +
            std::to_string(pass.ended_ms - pass.started_ms) + "\n";
    return line;
}

void ProductionLog::record(Controller& ctl, const AutoPass& pass) {
    const Status status = log_.append(production_log_header,
                                      production_log_line(ctl, pass, ctl.console.local_time()));
    if (status || warned_) {
        return;
    }
    warned_ = true;
    std::string warning = "Log failed: " + std::string(std::strerror(status.error().code));
    if (warning.size() > warning_width) {
        warning.resize(warning_width);
    }
    write_at(ctl, 1, ScreenRow::work, Colour::light_red, warning);
    rest_cursor(ctl);
}

void attach_production_log(Controller& ctl, ProductionLog& log) {
    ctl.auto_pass_finished = [&log](Controller& controller, const AutoPass& pass) {
        log.record(controller, pass);
    };
}

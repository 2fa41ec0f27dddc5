/*
 * Turns a finished pass into one CSV line and appends it to a log. ProductionLog::record gathers
 * station, port and image, production_log_line formats the columns that production_pass_row
 * derives, and a failed append ends in warn instead of reaching the caller. The steps of a pass
 * are index ranges into ctl.journal, so the journal must still hold those entries when the line is
 * built. The cached image and the warned_ flag carry over from one line to the next.
 */
#include "operations/production_log.h"
#include "platform/json_text.h"

#include <cstdio>
#include <cstring>

#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "core/hex_text.h"
#include "platform/file_names.h"
#include "platform/sha256.h"
#include "ui/screen_map.h"

namespace {

constexpr int warning_width = 40; // left of the operation titles at column 41

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // A text of spaces alone has no first character to keep, and substr would throw if it were
    // given npos.
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

/// A CSV field: a field with a comma, a quote or a line end is quoted, its quotes
/// doubled; other control characters become spaces, which no reader mistakes for data.
std::string field(std::string_view text) {
    std::string clean;
    bool quote = false;
    // The control character test compares as unsigned, so bytes from 0x80 up, negative where char
    // is signed, pass through unchanged.
    for (const char character : text) {
        if (character == ',' || character == '"' || character == '\r' || character == '\n') {
            quote = true;
        } else if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
            clean.push_back(' ');
            continue;
        }
        // The extra quote goes in ahead of the character itself: a"b comes out as "a""b" with the
        // outer quotes added at the end.
        if (character == '"') {
            clean.push_back('"');
        }
        clean.push_back(character);
    }
    return quote ? "\"" + clean + "\"" : clean;
}

// Takes the first address in the order of pass.steps, even from a step whose last outcome was
// complete. Four digits are asked for, so 0x10 reads $0010.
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

// secure_rom wins when both choices are set.
std::string_view security_choice(const AutoPass& pass) {
    if (pass.secure_rom) {
        return "rom";
    }
    return pass.secure_encryption ? "encryption" : "none";
}

} // namespace

std::string log_time_text(const CalendarTime& at) {
    return iso_time_text(at);
}

std::string_view step_result(const Controller& ctl, const AutoPass& pass, AutoStep step) {
    const AutoPass::StepSpan& span = pass.step(step);
    if (!span.ran) {
        return "skipped";
    }
    // The whole range is searched, because an abort decides the result even if a later entry of
    // the step completed.
    for (std::size_t index = span.first; index < span.end; ++index) {
        if (ctl.journal[index].user_abort) {
            return "aborted";
        }
    }
    // A step without an outcome found the programmer silent before its operation.
    if (span.end == span.first || span.end > ctl.journal.size()) {
        return "no-response";
    }
    // The range is known here to be non-empty and to end inside the journal, so this index is
    // valid. With entries fail, complete the step counts as complete.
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

// Device, source and checksum come from the controller's state at the time of the call, not from
// the pass, so the row has to be built before another operation or load changes them.
PassRow production_pass_row(const Controller& ctl, const AutoPass& pass, const CalendarTime& at,
                            const LinePlace& place) {
    const ControllerState& state = ctl.state;
    PassRow row;
    row.time = iso_time_text(at);
    row.pass = pass.number;
    row.device = device_info(state.device).name;
    row.source = trimmed(state.buffer_source_text);
    row.checksum = trimmed(state.checksum_text);
    row.blank = step_result(ctl, pass, AutoStep::blank);
    row.program = step_result(ctl, pass, AutoStep::program);
    row.verify = step_result(ctl, pass, AutoStep::verify);
    row.security = step_result(ctl, pass, AutoStep::security);
    row.failing_address = failing_address(ctl, pass);
    row.security_choice = security_choice(pass);
    row.duration_ms = pass.ended_ms - pass.started_ms;
    row.station = place.station;
    row.port = place.port;
    row.image_path = place.image.path;
    row.image_sha256 = place.image.sha256;
    return row;
}

std::string production_log_line(const Controller& ctl, const AutoPass& pass, const CalendarTime& at,
                                const LinePlace& place) {
    const PassRow row = production_pass_row(ctl, pass, at, place);
    // The columns are appended in the order of production_log_header; a change to one needs the
    // same change in the other.
    std::string line = row.time + "," + std::to_string(row.pass) + "," + field(row.device) + "," +
                       field(row.source) + "," + field(row.checksum);
    // Step results, the address and the security choice skip field(), as they consist of fixed
    // words or "$" and hex digits and can hold nothing that needs quoting.
    for (const std::string* step : {&row.blank, &row.program, &row.verify, &row.security}) {
        line += "," + *step;
    }
    line += "," + row.failing_address + "," + row.security_choice + "," +
            std::to_string(row.duration_ms);
    for (const std::string* text : {&row.station, &row.port, &row.image_path, &row.image_sha256}) {
        line += "," + field(*text);
    }
    line += "," + (pass.serial ? std::to_string(*pass.serial) : std::string());
    return line + "\n";
}

AutoPass single_operation_pass(const Controller& ctl, std::optional<AutoStep> step,
                               std::size_t first_entry, std::int64_t started_ms,
                               std::int64_t ended_ms) {
    AutoPass pass;
    pass.number = 1;
    if (step) {
        // The range ends at the journal's present size, so the operation's outcome must have been
        // appended before this call.
        pass.step(*step) = {true, first_entry, ctl.journal.size()};
    }
    pass.started_ms = started_ms;
    pass.ended_ms = ended_ms;
    return pass;
}

std::optional<std::string> buffer_image_name(const Controller& ctl) {
    const ControllerState& state = ctl.state;
    // The source text is compared with the shortened name. A device read that replaces the text
    // makes the two differ, although hex_file_name is still set.
    if (!state.buffer_has_data || state.hex_file_name.empty() ||
        trimmed(state.buffer_source_text) != trimmed(shorten_path(state.hex_file_name))) {
        return std::nullopt;
    }
    return state.hex_file_name;
}

ImageFile ImageFiles::of(const Controller& ctl) {
    const auto name = buffer_image_name(ctl);
    if (!name) {
        return {};
    }
    // A buffer loaded again, from this file or another, is hashed again.
    const ControllerState& state = ctl.state;
    // The name and three figures of the buffer form the key. While they stay the same, the earlier
    // path and digest are returned without opening the file, even if it has changed on disk.
    const std::string key = *name + "\n" + std::to_string(state.checksum) + "," +
                            std::to_string(state.highest_defined_address) + "," +
                            std::to_string(state.fill_percent);
    if (key != key_) {
        key_ = key;
        const auto path = absolute_path(*name);
        const auto digest = file_sha256_hex(*name);
        // A path that cannot be made absolute falls back to the name as given. The key is already
        // stored, so an empty digest is kept as well until the key changes.
        image_ = {path ? path.value() : *name, digest ? digest.value() : std::string()};
    }
    return image_;
}

void ProductionLog::record(Controller& ctl, const AutoPass& pass) {
    // The port is asked for anew at each line, and the image is not looked up at all when the run
    // uses no file.
    LinePlace place{sources_.station, sources_.port_path ? sources_.port_path() : std::string(),
                    sources_.names_image ? images_.of(ctl) : ImageFile{}};
    const Status status = log_.append(
        production_log_header, production_log_line(ctl, pass, ctl.console.local_time(), place));
    if (!status) {
        warn(ctl, status.error());
    }
}

void ProductionLog::warn(Controller& ctl, const SystemError& error) {
    // With a report set, neither the screen nor warned_ is touched, so warned() stays false
    // however many appends fail.
    if (report_) {
        report_(error);
        return;
    }
    if (warned_) {
        return;
    }
    warned_ = true;
    // The reason is what follows the file's name and what could not be done.
    const std::size_t reason_at = error.what.rfind(": ");
    // For "passes.csv: cannot write to it: No space left on device" the last ": " leaves "No space
    // left on device"; a text without one falls back to the system's message for the code.
    std::string warning =
        "Log failed: " + (reason_at == std::string::npos ? std::string(std::strerror(error.code))
                                                         : error.what.substr(reason_at + 2));
    // The opening words take 12 columns, so 28 remain for the reason before the titles begin.
    if (warning.size() > warning_width) {
        warning.resize(warning_width);
    }
    write_at(ctl, 1, ScreenRow::work, Colour::light_red, warning);
    rest_cursor(ctl);
}

void attach_production_log(Controller& ctl, ProductionLog& log) {
    // The assignment replaces any handler set before. The log is captured by reference, not
    // copied.
    ctl.auto_pass_finished = [&log](Controller& controller, const AutoPass& pass) {
        log.record(controller, pass);
    };
}

#include "batch/batch_run.h"

#include <algorithm>
#include <string>

#include "batch/batch_report.h"
#include "buffers/code_buffer.h"
#include "buffers/encryption_file_reader.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "operations/auto_sequence.h"
#include "operations/blank_check.h"
#include "operations/program_device.h"
#include "operations/read_device.h"
#include "operations/verify_device.h"
#include "platform/atomic_file.h"
#include "platform/file_names.h"
#include "platform/key_codes.h"
#include "protocol/command_channel.h"
#include "screens/save_file.h"

namespace {

constexpr std::int64_t progress_interval_ms = 200;

/// One run: the controller, its console and what the script asked for.
class BatchRun {
  public:
    BatchRun(Controller& ctl, HeadlessConsole& console, const CountingSerialDevice& line,
             const BatchOptions& options, const BatchSinks& sinks)
        : ctl_(ctl), console_(console), line_(line), options_(options), sinks_(sinks) {}

    int run() {
        if (const int status = prepare(); status != ExitStatus::done) {
            return status;
        }
        if (options_.operation == BatchOperation::auto_sequence) {
            return run_auto_sequence();
        }
        const OperationOutcome outcome = operate();
        clear_progress();
        if (options_.operation == BatchOperation::read && outcome.completed() &&
            !write_read_file()) {
            return ExitStatus::file_error;
        }
        report(outcome);
        if (console_.interrupted()) {
            return ExitStatus::ended_by(console_.ending_signal());
        }
        return exit_status_of(outcome);
    }

  private:
    int prepare() {
        if (!choose_device()) {
            return ExitStatus::usage;
        }
        if (options_.verify_all_locations) {
            ctl_.state.config.verify_all_locations = *options_.verify_all_locations;
        }
        if (options_.encryption_enabled) {
            ctl_.state.config.encryption_enabled = *options_.encryption_enabled;
        }
        // The screen takes a table only in encryption mode, and leaving the mode empties it.
        if (options_.encryption_table && !ctl_.state.config.encryption_enabled) {
            sinks_.error("--encryption-table needs encryption mode (--encryption on, or the "
                         "configuration's)");
            return ExitStatus::usage;
        }
        if (needs_file() && !load_hex_file()) {
            return ExitStatus::file_error;
        }
        if (options_.encryption_table && !load_encryption_table()) {
            return ExitStatus::file_error;
        }
        if (!ctl_.port.open_port(port_number(), Link::baud, 'N', 8, 1)) {
            sinks_.error(ctl_.port.last_error());
            return ExitStatus::port_error;
        }
        handshake(ctl_);
        if (!ctl_.state.programmer_linked) {
            sinks_.error("the programmer does not answer on its port");
            return ExitStatus::line_failed;
        }
        ctl_.answer_question = [this](Question question) { return answer_question(question); };
        console_.at_wait_point = [this] { show_progress(); };
        return ExitStatus::done;
    }

    // --port names the device that COM1 stands for; otherwise the configuration's port.
    int port_number() const {
        const int configured = ctl_.state.config.startup_port;
        if (options_.port_path || configured < 1 || configured > ctl_.state.port_count) {
            return 1;
        }
        return configured;
    }

    bool choose_device() {
        int device = ctl_.state.config.startup_device;
        if (options_.device) {
            device = device_by_name(*options_.device);
            if (device == 0) {
                sinks_.error("unknown device " + *options_.device +
                             " (ZT3A01, ZT3A20, ZT6B20, ZT5B10 or ZT3A00)");
                return false;
            }
        }
        if (device < 1 || device > device_count) {
            sinks_.error("--device NAME is needed: the configuration names no device");
            return false;
        }
        ctl_.state.device = static_cast<std::int16_t>(device);
        return true;
    }

    bool needs_file() const {
        return options_.operation == BatchOperation::program ||
               options_.operation == BatchOperation::verify ||
               options_.operation == BatchOperation::auto_sequence;
    }

    bool load_hex_file() {
        if (const Status readable = check_readable_file(options_.file); !readable.ok()) {
            sinks_.error(readable.error().what);
            return false;
        }
        ctl_.state.hex_file_name = options_.file;
        ctl_.state.hex_file_ready = true;
        const FileLoadResult load = read_hex_file(ctl_);
        if (load.read_error) {
            sinks_.error(load.read_error->what);
            return false;
        }
        if (load.loaded() && ctl_.state.buffer_has_data) {
            return true;
        }
        sinks_.error(options_.file + ": " + load_failure_reason(load));
        return false;
    }

    /// What the file looks like when the reader could tell; else the first message the
    /// screen would show, then the failed record with its line.
    static std::string load_failure_reason(const FileLoadResult& load) {
        const std::string line =
            load.bad_record ? " (line " + std::to_string(load.bad_record->line) + ")" : "";
        switch (load.reason) {
        case LoadReason::binary:
            return "not Intel HEX (looks like binary)";
        case LoadReason::s_records:
            return "not Intel HEX (looks like S-records)";
        case LoadReason::lower_case:
            return "lower-case hex digits" + line;
        case LoadReason::unsupported_type:
            return "unsupported record type " + load.bad_record->type + line;
        case LoadReason::none:
            break;
        }
        std::string reason;
        if (!load.notices.empty()) {
            const std::string& text = load.notices.front().text;
            const auto first = text.find_first_not_of(' ');
            reason = text.substr(first, text.find_last_not_of(' ') + 1 - first);
        }
        if (load.bad_record) {
            reason += (reason.empty() ? "" : "; ") + std::string("bad record, ") +
                      load.bad_record->error_text + line;
        }
        return reason.empty() ? "no data records" : reason;
    }

    bool load_encryption_table() {
        const std::string& name = *options_.encryption_table;
        if (const Status readable = check_readable_file(name); !readable.ok()) {
            sinks_.error(readable.error().what);
            return false;
        }
        const FileLoadResult load = read_encryption_file(ctl_, name);
        if (load.read_error) {
            sinks_.error(load.read_error->what);
            return false;
        }
        if (!load.loaded()) {
            sinks_.error(name + ": " + load_failure_reason(load));
            return false;
        }
        note_encryption_table_loaded(ctl_);
        return true;
    }

    OperationOutcome operate() {
        const std::size_t before = ctl_.journal.size();
        started_ms_ = console_.now_ms();
        switch (options_.operation) {
        case BatchOperation::blank:
            blank_check(ctl_);
            break;
        case BatchOperation::program:
            program_device(ctl_);
            break;
        case BatchOperation::verify:
            verify_device(ctl_);
            break;
        case BatchOperation::read:
            read_device(ctl_);
            break;
        case BatchOperation::auto_sequence:
            break; // run_auto_sequence
        }
        if (ctl_.journal.size() == before) {
            OperationOutcome none;
            none.final_status = ctl_.state.link_status;
            return none;
        }
        return ctl_.journal.back();
    }

    /// The automatic sequence, its questions answered from --count and --secure: one
    /// result line a pass.
    int run_auto_sequence() {
        if (options_.secure == SecureChoice::encryption && !ctl_.state.config.encryption_enabled) {
            sinks_.error("--secure encryption needs encryption mode (set in the configuration)");
            return ExitStatus::usage;
        }
        int status = ExitStatus::done;
        int passes = 0;
        ctl_.auto_pass_finished = [&](Controller&, const AutoPass& pass) {
            ++passes;
            const OperationOutcome outcome = pass_outcome(pass);
            clear_progress();
            report(outcome);
            status = std::max(status, exit_status_of(outcome));
        };
        started_ms_ = console_.now_ms();
        auto_sequence(ctl_);
        ctl_.auto_pass_finished = nullptr;
        clear_progress();
        if (console_.interrupted()) {
            return ExitStatus::ended_by(console_.ending_signal());
        }
        if (passes < options_.count && !programmer_answering(ctl_.state.link_status)) {
            sinks_.error("the programmer stopped answering after " + std::to_string(passes) +
                         " of " + std::to_string(options_.count) + " devices");
            return ExitStatus::line_failed;
        }
        return status;
    }

    /// A pass as one outcome: the first step that did not complete, or the last step.
    OperationOutcome pass_outcome(const AutoPass& pass) const {
        OperationOutcome summary;
        summary.final_status = LinkStatus::complete;
        for (std::size_t index = 0; index < auto_step_count; ++index) {
            const AutoPass::StepSpan& step = pass.steps[index];
            for (std::size_t entry = step.first; step.ran && entry < step.end; ++entry) {
                const OperationOutcome& outcome = ctl_.journal[entry];
                summary.records += outcome.records;
                if (summary.completed() && !outcome.completed()) {
                    const int records = summary.records;
                    summary = outcome;
                    summary.records = records;
                }
            }
        }
        if (summary.completed() && !pass.step(AutoStep::verify).ran) {
            summary.final_status = ctl_.state.link_status; // the pass never got that far
        }
        summary.started_ms = pass.started_ms;
        summary.ended_ms = pass.ended_ms;
        return summary;
    }

    /// The operations' questions, answered from the options.
    Answer answer_question(Question question) {
        switch (question) {
        case Question::start_sequence:
            return passes_started_ < options_.count ? (++passes_started_, Answer::yes)
                                                    : Answer::leave;
        case Question::secure_rom:
            return options_.secure == SecureChoice::rom ? Answer::yes : Answer::no;
        case Question::secure_encryption:
            return options_.secure == SecureChoice::encryption ? Answer::yes : Answer::no;
        case Question::foreign_part:
            return options_.foreign ? Answer::yes : Answer::no;
        case Question::abort_programming:
            return Answer::yes; // only an interrupt presses ESC in a script
        case Question::flush_buffers:
            return Answer::no; // keep what arrived
        }
        return Answer::no;
    }

    std::int64_t progress_total() const {
        if (options_.operation == BatchOperation::program ||
            (options_.operation == BatchOperation::verify &&
             !ctl_.state.config.verify_all_locations && ctl_.state.encryption_buffer_empty)) {
            return ctl_.state.highest_defined_address + 1;
        }
        return rom_size(ctl_);
    }

    void show_progress() {
        if (!sinks_.progress) {
            return;
        }
        const std::int64_t now = console_.now_ms();
        if (last_progress_ms_ >= 0 && now - last_progress_ms_ < progress_interval_ms) {
            return;
        }
        last_progress_ms_ = now;
        const std::int64_t done = ctl_.state.current_address;
        const double seconds = static_cast<double>(now - started_ms_) / 1000.0;
        const double rate = seconds > 0.5 ? static_cast<double>(done) / seconds : 0.0;
        sinks_.progress(progress_line(batch_operation_name(options_.operation), done,
                                      progress_total(), "B", rate, 30));
    }

    void clear_progress() const {
        if (sinks_.progress) {
            sinks_.progress("");
        }
    }

    bool write_read_file() {
        const auto path = absolute_path(options_.file);
        if (!path.ok()) {
            sinks_.error(path.error().what);
            return false;
        }
        // Plain records unless asked: other tools refuse the header's lines, which carry
        // no record mark.
        std::vector<std::string> lines;
        if (options_.header) {
            lines = hex_file_lines(ctl_, path.value());
        } else {
            append_hex_records(ctl_, lines);
        }
        const Status written = write_text_file(path.value(), lines);
        if (!written.ok()) {
            sinks_.error(written.error().what);
            return false;
        }
        return true;
    }

    void report(const OperationOutcome& outcome) {
        DeviceReport report{batch_operation_name(options_.operation),
                            std::string(device_info(ctl_.state.device).name),
                            options_.file,
                            ctl_.state.buffer_has_data ? hex_text(ctl_.state.checksum, 4) : "",
                            outcome,
                            line_.bytes_sent() + line_.bytes_received() - bytes_reported_};
        bytes_reported_ += report.bytes;
        sinks_.result(options_.json ? report_json(report) : report_line(report));
    }

    Controller& ctl_;
    HeadlessConsole& console_;
    const CountingSerialDevice& line_;
    const BatchOptions& options_;
    const BatchSinks& sinks_;
    std::int64_t started_ms_ = 0;
    std::int64_t last_progress_ms_ = -1;
    int passes_started_ = 0;
    std::int64_t bytes_reported_ = 0; // by earlier result lines: each line counts its own
};

} // namespace

int run_batch(Controller& ctl, HeadlessConsole& console, const CountingSerialDevice& line,
              const BatchOptions& options, const BatchSinks& sinks) {
    return BatchRun(ctl, console, line, options, sinks).run();
}

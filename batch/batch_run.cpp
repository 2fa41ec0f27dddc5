#include "batch/batch_run.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_report.h"
#include "buffers/code_buffer.h"
#include "buffers/encryption_file_reader.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "operations/auto_sequence.h"
#include "operations/blank_check.h"
#include "operations/production_log.h"
#include "operations/program_device.h"
#include "operations/read_device.h"
#include "operations/serial_numbers.h"
#include "operations/verify_device.h"
#include "platform/atomic_file.h"
#include "platform/host_name.h"
#include "platform/key_codes.h"
#include "platform/script_files.h"
#include "protocol/command_channel.h"
#include "screens/save_file.h"

namespace {

constexpr std::int64_t progress_interval_ms = 200;

std::string_view step_of(OperationKind kind) {
    switch (kind) {
    case OperationKind::blank_check:
        return "blank";
    case OperationKind::program:
    case OperationKind::program_with_encryption:
        return "program";
    case OperationKind::verify:
        return "verify";
    case OperationKind::read_device:
        return "read";
    case OperationKind::encryption_array:
        return "encryption";
    default:
        return "security";
    }
}

/// The record text a stream of the buffer sends, its end record included: the defined
/// locations in records of up to 16, or every location.
std::int64_t record_bytes(const Controller& ctl, bool every_location) {
    constexpr std::int64_t overhead = 11; // ":", count, address, type and checksum
    const int size = rom_size(ctl);
    auto bytes = static_cast<std::int64_t>(Link::end_record.size());
    int in_record = 0;
    for (int address = 0; address < size; ++address) {
        const bool defined =
            every_location ||
            is_defined(ctl.code_buffer.locations[static_cast<std::size_t>(address)]);
        if (!defined || in_record == 16) {
            in_record = 0;
        }
        if (defined) {
            bytes += (in_record == 0 ? overhead : 0) + 2;
            ++in_record;
        }
    }
    return bytes;
}

Error usage_error(std::string what) {
    return Error{EINVAL, std::move(what)};
}

// The file name that stands for the standard input (program, verify, auto) or output (read).
constexpr std::string_view standard_stream = "-";

/// One run: the controller, its platform and what the script asked for.
class BatchRun {
  public:
    BatchRun(Controller& ctl, const BatchPlatform& platform, const BatchOptions& options,
             const BatchSinks& sinks)
        : ctl_(ctl), platform_(platform), line_(platform.line), options_(options), sinks_(sinks) {}
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;
    ~BatchRun() {
        if (serial_numbers_ && ctl_.part_image == serial_numbers_.get()) {
            ctl_.part_image = nullptr;
        }
    }

    int run() {
        if (const int status = prepare(); status != ExitStatus::done) {
            return status;
        }
        if (options_.operation == BatchOperation::auto_sequence) {
            return run_auto_sequence();
        }
        const OperationOutcome outcome = operate();
        AutoPass single = operation_pass();
        if (serial_numbers_) {
            serial_numbers_->pass_ended(ctl_, single);
        }
        log_operation(single);
        if (serial_numbers_) {
            serial_numbers_->restore(ctl_);
        }
        clear_progress();
        if (options_.operation == BatchOperation::read && outcome.completed()) {
            // Said without a JSON object: the device's result line follows on success only.
            if (const Status written = write_read_file(); !written) {
                sinks_.error(written.error().what);
                return ExitStatus::file_error;
            }
        }
        const std::string store_problem = serial_failure();
        report(outcome, nullptr, single.serial, store_problem);
        // An end asked for after the last record stopped nothing: the result stands.
        if (ending() && !outcome.completed()) {
            return ExitStatus::ended_by(ctl_.console.ending_signal());
        }
        if (!store_problem.empty()) {
            sinks_.error(store_problem);
            return worse_exit_status(exit_status_of(outcome), ExitStatus::store_failed);
        }
        return exit_status_of(outcome);
    }

  private:
    bool ending() const { return ctl_.console.ending_signal() != 0; }

    /// The message on the error sink and, with --json, as the run's one object.
    int fail(int status, const std::string& message) {
        sinks_.error(message);
        if (options_.json) {
            sinks_.result(error_json({batch_operation_name(options_.operation), error_word(status),
                                      message, port_path(), ctl_.console.local_time()}));
        }
        return status;
    }

    int prepare() {
        if (const Status chosen = choose_device(); !chosen) {
            return fail(ExitStatus::usage, chosen.error().what);
        }
        if (const Status usable = check_auto_usage(); !usable) {
            return fail(ExitStatus::usage, usable.error().what);
        }
        if (options_.verify_all_locations) {
            ctl_.state.config.verify_all_locations = *options_.verify_all_locations;
        }
        if (options_.encryption_enabled) {
            ctl_.state.config.encryption_enabled = *options_.encryption_enabled;
        }
        // The screen takes a table only in encryption mode, and leaving the mode empties it.
        if (options_.encryption_table && !ctl_.state.config.encryption_enabled) {
            return fail(ExitStatus::usage, "--encryption-table needs encryption mode "
                                           "(--encryption on, or the configuration's)");
        }
        if (needs_file()) {
            if (const Status loaded = load_hex_file(); !loaded) {
                return fail(ExitStatus::file_error, loaded.error().what);
            }
        }
        if (options_.encryption_table) {
            if (const Status loaded = load_encryption_table(); !loaded) {
                return fail(ExitStatus::file_error, loaded.error().what);
            }
        }
        if (const int status = prepare_serial_numbers(); status != ExitStatus::done) {
            return status;
        }
        if (const Status opened = ctl_.port.open_port(port_number(), Link::baud, 'N', 8, 1);
            !opened) {
            return fail(ExitStatus::port_error, opened.error().what);
        }
        handshake(ctl_);
        if (!ctl_.state.programmer_linked) {
            return fail(ExitStatus::line_failed, "the programmer does not answer on its port");
        }
        ctl_.answer_question = [this](Question question) { return answer_question(question); };
        ctl_.operation_started = [this](Controller&, OperationKind kind) { start_step(kind); };
        platform_.at_wait_point = [this] { show_progress(); };
        device_bytes_base_ = line_.bytes_sent() + line_.bytes_received();
        return ExitStatus::done;
    }

    /// The serial numbers the options ask for, checked against the image before the port
    /// is opened.
    int prepare_serial_numbers() {
        if (!options_.serial) {
            return ExitStatus::done;
        }
        if (platform_.serial_store == nullptr) {
            return fail(ExitStatus::usage, "the serial options need a production database: "
                                           "--production-db PATH or MORVEX_PRODUCTION_DB");
        }
        serial_numbers_ = std::make_unique<SerialNumbers>(
            *platform_.serial_store, *options_.serial,
            ProductionLogSources{options_.station.value_or(host_name()),
                                 [this] { return port_path(); }, true});
        if (const auto refusal = serial_numbers_->placement_refusal(ctl_)) {
            return fail(ExitStatus::usage, *refusal);
        }
        ctl_.part_image = serial_numbers_.get();
        return ExitStatus::done;
    }

    /// Why the last part got no serial number or its number was not kept; "" when all
    /// went well or none were asked for.
    std::string serial_failure() const {
        return serial_numbers_ ? serial_numbers_->failure() : std::string();
    }

    Status check_auto_usage() const {
        if (options_.operation != BatchOperation::auto_sequence) {
            return Done{};
        }
        if (options_.secure == SecureChoice::encryption && !ctl_.state.config.encryption_enabled) {
            return usage_error(
                "--secure encryption needs encryption mode (set in the configuration)");
        }
        if (options_.count > 1 && platform_.gate == nullptr) {
            return usage_error("--count " + std::to_string(options_.count) +
                               " needs --between CMD or --between none: there is no terminal "
                               "to ask for the next part on");
        }
        return Done{};
    }

    // --port names the device that COM1 stands for; otherwise the configuration's port.
    int port_number() const {
        const int configured = ctl_.state.config.startup_port;
        if (options_.port_path || configured < 1 || configured > ctl_.state.port_count) {
            return 1;
        }
        return configured;
    }

    std::string port_path() const {
        const int number = port_number();
        if (number < 1 || number > static_cast<int>(platform_.port_paths.size())) {
            return {};
        }
        return platform_.port_paths[static_cast<std::size_t>(number - 1)];
    }

    Status choose_device() {
        int device = ctl_.state.config.startup_device;
        if (options_.device) {
            device = device_by_name(*options_.device);
            if (device == 0) {
                return usage_error("unknown device " + *options_.device +
                                   " (ZT3A01, ZT3A20, ZT6B20, ZT5B10 or ZT3A00)");
            }
        }
        if (device < 1 || device > device_count) {
            return usage_error("--device NAME is needed: the configuration names no device");
        }
        ctl_.state.device = static_cast<std::int16_t>(device);
        return Done{};
    }

    bool needs_file() const {
        return options_.operation == BatchOperation::program ||
               options_.operation == BatchOperation::verify ||
               options_.operation == BatchOperation::auto_sequence;
    }

    /// Done when the file is in the buffer.
    Status load_hex_file() {
        auto held = options_.file == standard_stream ? HeldFile::copy_of_standard_input()
                                                     : HeldFile::open_as_written(options_.file);
        if (!held) {
            return held.error();
        }
        ctl_.state.hex_file_name = held.value().path();
        ctl_.state.hex_file_ready = true;
        const FileLoadResult load = read_hex_file(ctl_);
        // The image is known by the name the script gave, not by the one it was read under.
        ctl_.state.hex_file_name = options_.file;
        if (ctl_.state.buffer_has_data) {
            ctl_.state.buffer_source_text = shorten_path(options_.file);
        }
        if (load.read_error) {
            return *load.read_error;
        }
        if (load.loaded() && ctl_.state.buffer_has_data) {
            return Done{};
        }
        return Error{0, options_.file + ": " + load_failure_reason(load)};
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

    Status load_encryption_table() {
        const std::string& name = *options_.encryption_table;
        const auto held = HeldFile::open_as_written(name);
        if (!held) {
            return held.error();
        }
        const FileLoadResult load = read_encryption_file(ctl_, held.value().path());
        if (load.read_error) {
            return *load.read_error;
        }
        if (!load.loaded()) {
            return Error{0, name + ": " + load_failure_reason(load)};
        }
        note_encryption_table_loaded(ctl_);
        return Done{};
    }

    OperationOutcome operate() {
        const std::size_t before = ctl_.journal.size();
        first_entry_ = before;
        started_ms_ = ctl_.console.now_ms();
        switch (options_.operation) {
        case BatchOperation::blank:
            blank_check(ctl_);
            break;
        case BatchOperation::program:
            program_one_part();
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

    /// The part gets its serial number first, if asked; without one it is not programmed.
    void program_one_part() {
        AutoPass pass;
        if (serial_numbers_ && !serial_numbers_->prepare(ctl_, pass)) {
            OperationOutcome refused;
            refused.kind = OperationKind::program;
            refused.final_status = LinkStatus::fail;
            refused.started_ms = refused.ended_ms = ctl_.console.now_ms();
            ctl_.journal.push_back(refused);
            ctl_.state.link_status = LinkStatus::fail;
            return;
        }
        program_device(ctl_);
    }

    /// The automatic sequence, its questions answered from --count and --secure and its
    /// parts waited for by the gate: one result line a pass.
    int run_auto_sequence() {
        ctl_.auto_pass_finished = [this](Controller&, const AutoPass& pass) { finish_pass(pass); };
        auto_sequence(ctl_);
        ctl_.auto_pass_finished = nullptr;
        ctl_.part_image = nullptr;
        clear_progress();
        // An end asked for after the last record of the last part stopped nothing.
        if (ending() && (passes_started_ < options_.count || passes_aborted_ > 0)) {
            return ExitStatus::ended_by(ctl_.console.ending_signal());
        }
        // A pass that never reached its Blank step found the programmer silent.
        if ((programmer_gone_ && passes_started_ < options_.count) ||
            passes_reported_ < passes_started_) {
            sinks_.error("the programmer stopped answering after " +
                         std::to_string(passes_reported_) + " of " +
                         std::to_string(options_.count) + " devices");
            return worse_exit_status(status_, ExitStatus::line_failed);
        }
        return status_;
    }

    void finish_pass(const AutoPass& pass) {
        const PassResult result = pass_result(ctl_, pass);
        ++passes_reported_;
        clear_progress();
        const std::string store_problem = serial_failure();
        report(result.outcome, &result, pass.serial, store_problem);
        status_ = worse_exit_status(status_, exit_status_of(result.outcome));
        if (!store_problem.empty()) {
            sinks_.error(store_problem);
            store_failed_ = true;
            status_ = worse_exit_status(status_, ExitStatus::store_failed);
        }
        if (result.outcome.user_abort) {
            ++passes_aborted_;
        } else if (!result.outcome.completed()) {
            ++failures_;
        }
        for (const std::string_view word : result.steps) {
            programmer_gone_ = programmer_gone_ || word == "no-response";
        }
        programmer_gone_ = programmer_gone_ || ctl_.port.port_lost();
        if (sinks_.pass_finished) {
            sinks_.pass_finished(pass, result);
        }
        if (sinks_.pass_ended) {
            sinks_.pass_ended(ctl_, pass);
        }
    }

    /// "Start Program Sequence ?": yes while parts are asked for and the run may go on
    /// and, after the first part, once the gate says the next one is in.
    Answer start_next_part() {
        if (ending() || passes_started_ >= options_.count || store_failed_) {
            return Answer::leave;
        }
        if (passes_started_ > 0) {
            if (programmer_gone_) {
                return Answer::leave;
            }
            if (options_.stop_after_failures > 0 && failures_ >= options_.stop_after_failures) {
                sinks_.error("stopped after " + std::to_string(failures_) + " failed of " +
                             std::to_string(passes_reported_) + " devices");
                return Answer::leave;
            }
            clear_progress();
            if (platform_.gate->before_part(passes_started_ + 1) != GateDecision::go_on ||
                ending()) {
                return Answer::leave;
            }
        }
        ++passes_started_;
        device_bytes_base_ = line_.bytes_sent() + line_.bytes_received();
        return Answer::yes;
    }

    /// The pass that stands for the operation: the step it is, the others skipped.
    AutoPass operation_pass() const {
        std::optional<AutoStep> step;
        if (options_.operation != BatchOperation::read) {
            step = options_.operation == BatchOperation::blank     ? AutoStep::blank
                   : options_.operation == BatchOperation::program ? AutoStep::program
                                                                   : AutoStep::verify;
        }
        AutoPass pass =
            single_operation_pass(ctl_, step, first_entry_, started_ms_, ctl_.console.now_ms());
        if (serial_numbers_) {
            pass.serial = serial_numbers_->current();
        }
        return pass;
    }

    /// The operation's line in the production log.
    void log_operation(const AutoPass& pass) {
        if (sinks_.pass_ended) {
            sinks_.pass_ended(ctl_, pass);
        }
    }

    /// The operations' questions, answered from the options; once the run is asked to end,
    /// each answer ends what is under way.
    Answer answer_question(Question question) {
        switch (question) {
        case Question::start_sequence:
            return start_next_part();
        case Question::secure_rom:
            if (ending()) {
                return Answer::leave;
            }
            return options_.secure == SecureChoice::rom ? Answer::yes : Answer::no;
        case Question::secure_encryption:
            if (ending()) {
                return Answer::leave;
            }
            return options_.secure == SecureChoice::encryption ? Answer::yes : Answer::no;
        case Question::foreign_part:
            return options_.foreign && !ending() ? Answer::yes : Answer::no;
        case Question::abort_programming:
            return Answer::yes; // only an interrupt presses ESC in a script
        case Question::flush_buffers:
            return Answer::no; // keep what arrived
        }
        return Answer::no;
    }

    /// A step starts: its bytes count from 0, in the direction its data goes.
    void start_step(OperationKind kind) {
        step_ = step_of(kind);
        step_receives_ = kind == OperationKind::read_device;
        step_base_ = moved_bytes();
        step_total_ = step_size(kind);
        last_progress_ms_ = -1;
    }

    std::int64_t moved_bytes() const {
        return step_receives_ ? line_.bytes_received() : line_.bytes_sent();
    }

    /// The bytes the step's data takes on the wire; 0 for a short command.
    std::int64_t step_size(OperationKind kind) const {
        const ControllerState& state = ctl_.state;
        switch (kind) {
        case OperationKind::program:
        case OperationKind::program_with_encryption:
            return record_bytes(ctl_, false);
        case OperationKind::verify:
            return record_bytes(ctl_, state.config.verify_all_locations ||
                                          !state.encryption_buffer_empty);
        case OperationKind::read_device: {
            constexpr std::int64_t line_bytes = 45; // 16 data bytes as a record, CR LF
            return rom_size(ctl_) / 16 * line_bytes +
                   static_cast<std::int64_t>(Link::end_record.size()) + 2;
        }
        default:
            return 0;
        }
    }

    void show_progress() {
        if (!sinks_.progress || step_.empty()) {
            return;
        }
        const std::int64_t now = ctl_.console.now_ms();
        if (last_progress_ms_ >= 0 && now - last_progress_ms_ < progress_interval_ms) {
            return;
        }
        last_progress_ms_ = now;
        sinks_.progress(progress_line(step_, moved_bytes() - step_base_, step_total_, 30));
    }

    void clear_progress() const {
        if (sinks_.progress) {
            sinks_.progress("");
        }
    }

    Status write_read_file() {
        if (options_.file == standard_stream) {
            return write_text_to_standard_output(hex_file_lines(ctl_, "standard output"));
        }
        const auto path = absolute_path_as_written(options_.file);
        if (!path.ok()) {
            return path.error();
        }
        // Plain records unless asked: other tools refuse the header's lines, which carry
        // no record mark.
        std::vector<std::string> lines;
        if (options_.header) {
            lines = hex_file_lines(ctl_, path.value());
        } else {
            append_hex_records(ctl_, lines);
        }
        return write_text_file(path.value(), lines);
    }

    void report(const OperationOutcome& outcome, const PassResult* pass,
                std::optional<std::int64_t> serial, const std::string& message) {
        DeviceReport report{batch_operation_name(options_.operation),
                            std::string(device_info(ctl_.state.device).name),
                            options_.file,
                            ctl_.state.buffer_has_data ? hex_text(ctl_.state.checksum, 4) : "",
                            outcome,
                            line_.bytes_sent() + line_.bytes_received() - device_bytes_base_,
                            pass ? std::optional<PassResult>(*pass) : std::nullopt,
                            port_path(),
                            ctl_.console.local_time(),
                            serial,
                            message};
        sinks_.result(options_.json ? report_json(report) : report_line(report));
    }

    Controller& ctl_;
    const BatchPlatform& platform_;
    const CountingSerialDevice& line_;
    const BatchOptions& options_;
    const BatchSinks& sinks_;
    std::int64_t started_ms_ = 0;
    std::size_t first_entry_ = 0; // the journal's first entry of the operation
    std::int64_t last_progress_ms_ = -1;
    std::string_view step_;      // the step running now, for the progress line
    bool step_receives_ = false; // its data comes from the programmer
    std::int64_t step_base_ = 0; // bytes moved in its direction before it started
    std::int64_t step_total_ = 0;
    std::int64_t device_bytes_base_ = 0; // both ways, when this device's work started
    int passes_started_ = 0;
    int passes_reported_ = 0;
    int passes_aborted_ = 0;
    int failures_ = 0;
    bool programmer_gone_ = false;
    bool store_failed_ = false;
    std::unique_ptr<SerialNumbers> serial_numbers_;
    int status_ = ExitStatus::done; // the worst over the passes so far
};

} // namespace

PassResult pass_result(const Controller& ctl, const AutoPass& pass) {
    PassResult result;
    result.pass = pass.number;
    for (std::size_t index = 0; index < auto_step_count; ++index) {
        result.steps[index] = step_result(ctl, pass, static_cast<AutoStep>(index));
    }
    result.security_choice = pass.secure_rom          ? "rom"
                             : pass.secure_encryption ? "encryption"
                                                      : "none";
    result.secured = result.steps[static_cast<std::size_t>(AutoStep::security)] == "complete";

    OperationOutcome& summary = result.outcome;
    summary.final_status = LinkStatus::complete;
    for (std::size_t index = 0; index < auto_step_count; ++index) {
        const AutoPass::StepSpan& step = pass.steps[index];
        for (std::size_t entry = step.first; step.ran && entry < step.end; ++entry) {
            const OperationOutcome& outcome = ctl.journal[entry];
            summary.records += outcome.records;
            if (summary.completed() && !outcome.completed()) {
                const int records = summary.records;
                summary = outcome;
                summary.records = records;
            }
        }
        // A step that ran without an outcome found the programmer silent before it began.
        if (step.ran && step.first == step.end && summary.completed()) {
            summary.final_status = LinkStatus::no_response;
            summary.line_fault = LineFault::no_response;
        }
    }
    if (summary.completed() && !pass.step(AutoStep::verify).ran) {
        summary.final_status = ctl.state.link_status; // the pass never got that far
    }
    summary.started_ms = pass.started_ms;
    summary.ended_ms = pass.ended_ms;
    return result;
}

int run_batch(Controller& ctl, const BatchPlatform& platform, const BatchOptions& options,
              const BatchSinks& sinks) {
    return BatchRun(ctl, platform, options, sinks).run();
}

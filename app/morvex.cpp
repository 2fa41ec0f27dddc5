/*
 * Turns the command line into one of four runs: a scripted device operation, a configuration
 * command, a report, or the full screen. Both device runs follow the same path: options are
 * parsed, the production log and the serial store are checked, the port paths are settled, and a
 * stack of serial devices is built under a Controller that does the work. The built-in simulated
 * programmer joins in by replacing the port paths before the serial device is created. Later local
 * objects refer to earlier ones, so the order of their declarations must be kept.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "batch/batch_run.h"
#include "batch/config_command.h"
#include "batch/report_command.h"
#include "core/controller.h"
#include "core/serial_store.h"
#include "core/texts.h"
#include "platform/counting_serial_device.h"
#include "platform/file_names.h"
#include "platform/headless_console.h"
#include "platform/host_name.h"
#include "platform/part_gate.h"
#include "platform/port_list.h"
#include "platform/posix_serial.h"
#include "platform/system_clock.h"
#include "platform/terminal_console.h"
#include "platform/wire_log_device.h"
#include "shell/command_options.h"
#include "shell/configuration.h"
#include "shell/production_log_setup.h"
#include "shell/run_controller.h"
#include "shell/screen_serial_numbers.h"
#include "sim/builtin_programmer.h"
#include "sim/wire_log.h"

namespace {

void print_error(std::string_view line) {
    std::fprintf(stderr, "morvex: %.*s\n", static_cast<int>(line.size()), line.data());
}

// The progress line lives on a terminal only; redirected, stderr gets the messages alone.
void draw_progress(std::string_view text) {
    // The carriage return goes back to the first column and ESC [ K clears from the cursor to the
    // end of the line, so a shorter text leaves no rest of a longer one behind. An empty text thus
    // wipes the line, and a message can start on it.
    std::fprintf(stderr, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
    if (text.empty()) {
        std::fputs("\r", stderr);
    }
    std::fflush(stderr);
}

/// The line's transcript in the form morvex-sim --log writes, to a file, to standard error,
/// or both; times count from the transcript's start.
class WireTranscript {
  public:
    WireTranscript() : started_ns_(monotonic_ns()) {}
    // The listener holds this object's address and the destructor closes the file, so a copy would
    // close the same FILE twice.
    WireTranscript(const WireTranscript&) = delete;
    WireTranscript& operator=(const WireTranscript&) = delete;
    ~WireTranscript() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    /// Starts (or empties) the file.
    Status write_to(const std::string& path) {
        // Mode w creates or truncates the file; e is the C library's close-on-exec flag, which
        // keeps the descriptor out of programs started later, such as a --between command.
        file_ = std::fopen(path.c_str(), "we");
        if (file_ == nullptr) {
            // errno is saved first, because building the message may change it.
            const int code = errno;
            return SystemError{code, path + ": " + std::strerror(code)};
        }
        return Done{};
    }
    void echo_to_standard_error() { echo_ = true; }

    /// A listener for WireLogDevice, or none when the transcript goes nowhere.
    WireLogDevice::Listener listener() {
        // The choice is made when this is called, so write_to and echo_to_standard_error have to
        // come before it: a null listener handed out earlier would not start recording later. The
        // returned listener holds this, so the transcript must outlive the device that calls it.
        if (file_ == nullptr && !echo_) {
            return nullptr;
        }
        return [this](WireSide side, std::string_view bytes) { record(side, bytes); };
    }

  private:
    void record(WireSide side, std::string_view bytes) {
        // Nanoseconds are divided down to whole microseconds: 2,500,999 ns after the start is
        // passed on as 2,500.
        const WireRun run{(monotonic_ns() - started_ns_) / 1000,
                          side == WireSide::sent ? WireDirection::pc_to_programmer
                                                 : WireDirection::programmer_to_pc,
                          std::string(bytes)};
        const std::string line = format_wire_run(run);
        // Flushed line by line, so that a reader following the file (or a crash) sees
        // whole lines up to the last run.
        if (file_ != nullptr) {
            std::fwrite(line.data(), 1, line.size(), file_);
            std::fflush(file_);
        }
        if (echo_) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
    }

    std::int64_t started_ns_;
    std::FILE* file_ = nullptr;
    bool echo_ = false;
};

/// The subcommand a first word was probably meant as, when it is no file and nothing the
/// full screen reads from its arguments either.
std::optional<std::string_view> mistyped_subcommand(const std::string& word) {
    // A word is held back only when it is near a subcommand, is no startup argument and
    // resolve_existing finds nothing for it. So progam is answered with program, one edit away,
    // but a file called progam still goes to the full screen.
    const auto near = subcommand_near(word);
    if (!near || is_startup_argument(word) || resolve_existing(word).ok()) {
        return std::nullopt;
    }
    return near;
}

/// Starts the built-in simulated programmer and points both COM ports at it; the error
/// names the simulated programmer.
Status start_simulator(const BuiltinProgrammer::Options& options, ComPortPaths& paths,
                       std::unique_ptr<BuiltinProgrammer>& simulator) {
    // paths is changed only on success. Both ports get the same path, so the simulator answers
    // whichever of the two the Controller opens.
    auto started = BuiltinProgrammer::start(options);
    if (!started) {
        return SystemError{started.error().code, "simulated programmer: " + started.error().what};
    }
    simulator = std::move(started.value());
    paths.com1 = simulator->port_path();
    paths.com2 = simulator->port_path();
    return Done{};
}

void print_result(std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

/// An error before the run could start: said on stderr and, with --json, as one object.
int script_error(BatchOperation operation, bool json, int status, const std::string& message,
                 const std::string& port = {}) {
    print_error(message);
    if (json) {
        print_result(error_json({batch_operation_name(operation), error_word(status), message, port,
                                 local_calendar_time()}));
    }
    return status;
}

/// What waits between the parts of auto: --between, else the built-in programmer (which
/// changes parts itself), else the terminal; null when none can.
std::unique_ptr<PartGate> part_gate(const BatchOptions& options, const HeadlessConsole& console) {
    // The check reads the console each time a gate asks, so a signal that comes while waiting can
    // be noticed. It holds a reference, so the console must outlive the gate.
    EndingCheck ending = [&console] { return console.ending_signal() != 0; };
    // The order is the precedence: an explicit --between wins over --simulate, so a command can
    // still run between simulated parts. An unset option does not compare equal to none and falls
    // through.
    if (options.between == "none") {
        return std::make_unique<OpenGate>();
    }
    if (options.between) {
        return command_gate(*options.between, ending, print_error);
    }
    if (options.simulate) {
        return std::make_unique<OpenGate>();
    }
    return terminal_gate(ending);
}

/// `morvex blank|program|verify|read|auto ...`: one operation without the full screen.
int run_script_command(BatchOperation operation, const std::vector<std::string>& words) {
    auto parsed = parse_batch_options(words);
    if (!parsed) {
        // There are no options to ask for --json after a failed parse, so wants_json looks at the
        // words again.
        const int status =
            script_error(operation, wants_json(words), ExitStatus::usage, parsed.error().what);
        std::fputs(batch_usage_text(operation).c_str(), stderr);
        return status;
    }
    const BatchOptions options = std::move(parsed.value());
    if (options.help) {
        std::fputs(batch_usage_text(options.operation).c_str(), stdout);
        return ExitStatus::done;
    }
    const std::string log_path = production_log_path(options.production_log, std::getenv);
    if (const Status usable = check_production_log(log_path); !usable) {
        print_error(usable.error().what);
        return ExitStatus::file_error;
    }
    // The environment's database is used only by a run that asks for serial numbers.
    const char* const db_variable = std::getenv("MORVEX_PRODUCTION_DB");
    const std::string db =
        options.production_db.value_or(options.serial && db_variable != nullptr ? db_variable : "");
    std::unique_ptr<SerialStore> serial_store;
    // With serial numbers wanted but no database named, the store stays null and no error is
    // raised here; run_batch receives the null pointer.
    if (options.serial && !db.empty()) {
        auto opened = open_serial_store(db);
        if (!opened) {
            return script_error(options.operation, options.json, ExitStatus::store_failed,
                                opened.error().what);
        }
        serial_store = std::move(opened.value());
    }
    ComPortPaths paths = com_port_paths(options.com1_path, options.com2_path, std::getenv);
    if (options.port_path) {
        // --port takes the place of COM1 alone; COM2 keeps its path. This has to come before the
        // simulator starts, whose path then replaces both.
        paths.com1 = *options.port_path;
    }
    std::unique_ptr<BuiltinProgrammer> simulator;
    if (options.simulate) {
        BuiltinProgrammer::Options simulated;
        simulated.device = options.device.value_or("ZT5B10");
        simulated.rom_path = options.simulate_rom.value_or("");
        simulated.pace = line_pacing_from_environment(std::getenv);
        if (const Status started = start_simulator(simulated, paths, simulator); !started) {
            // The status is chosen by whether an image was given, not by the error itself: with
            // --simulate-rom a failed start counts as a file error, without it as a port error.
            return script_error(options.operation, options.json,
                                options.simulate_rom ? ExitStatus::file_error
                                                     : ExitStatus::port_error,
                                started.error().what);
        }
    }
    WireTranscript transcript;
    if (options.wire_log_path) {
        if (const Status started = transcript.write_to(*options.wire_log_path); !started) {
            print_error(started.error().what);
            return ExitStatus::file_error;
        }
    }
    if (options.verbose) {
        transcript.echo_to_standard_error();
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);
    serial_device.pace_by_line_rate(line_pacing_from_environment(std::getenv));
    // Bytes from the Controller pass through line, then logged, then serial_device. The transcript
    // is set up by now, so listener() gives its final answer.
    WireLogDevice logged(serial_device, transcript.listener());
    CountingSerialDevice line(logged);
    HeadlessConsole console;
    console.catch_interrupt();
    Controller ctl(console, line);
    initialise_state(ctl);
    BatchSinks sinks;
    // A copy read to the standard output leaves it to the copy alone.
    std::FILE* const results =
        options.operation == BatchOperation::read && options.file == "-" ? stderr : stdout;
    sinks.result = [results](std::string_view text) {
        std::fprintf(results, "%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(results);
    };
    sinks.error = print_error;
    // The -v lines and a progress line redrawn in place would overwrite each other.
    if (!options.quiet && !options.verbose && ::isatty(STDERR_FILENO) == 1) {
        sinks.progress = draw_progress;
    }
    const bool uses_file =
        options.operation != BatchOperation::blank && options.operation != BatchOperation::read;
    // The port path is looked up when the log asks for it, not here, so it follows the port number
    // the Controller has at that moment. The callback refers to ctl and serial_device, which are
    // declared earlier and so live longer.
    ProductionLogSetup production_log(
        log_path, {options.station.value_or(host_name()),
                   [&] { return serial_device.path_of(ctl.port.port_number()); }, uses_file});
    // Without a log pass_ended stays empty. With one, a failure to write is printed as a message,
    // and the exit status still comes from run_batch alone.
    if (ProductionLog* log = production_log.log()) {
        log->report_failures_to([](const SystemError& error) { print_error(error.what); });
        sinks.pass_ended = [log](Controller& controller, const AutoPass& pass) {
            log->record(controller, pass);
        };
    }
    const std::unique_ptr<PartGate> gate = part_gate(options, console);
    const BatchPlatform platform{
        line, console.at_wait_point, gate.get(), {paths.com1, paths.com2}, serial_store.get()};
    const int status = run_batch(ctl, platform, options, sinks);
    ctl.port.close_port();
    return status;
}

/// `morvex config show|set NAME VALUE`: the configuration file without the full screen.
int run_config_script(const std::vector<std::string>& words) {
    auto parsed = parse_config_command(words);
    if (!parsed) {
        print_error(parsed.error().what);
        std::fputs(config_usage_text().c_str(), stderr);
        return ExitStatus::usage;
    }
    const ConfigCommand command = std::move(parsed.value());
    if (command.help) {
        std::fputs(config_usage_text().c_str(), stdout);
        return ExitStatus::done;
    }
    BatchSinks sinks;
    sinks.result = [](std::string_view text) {
        std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    };
    sinks.error = print_error;
    return run_config_command(command, sinks);
}

} // namespace

// The first match decides: a batch operation, then config, then a report, and the full screen for
// the rest. The subcommand stays at the front of words, as the batch parser starts reading at the
// second word.
int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (const auto operation =
            words.empty() ? std::nullopt : batch_operation_named(words.front())) {
        return run_script_command(*operation, words);
    }
    if (!words.empty() && is_config_command(words.front())) {
        return run_config_script(words);
    }
    if (is_report_command(words)) {
        BatchSinks sinks;
        sinks.result = print_result;
        sinks.error = [](std::string_view line) {
            // The usage goes as it is; a message gets the program's name.
            if (line.find('\n') != std::string_view::npos) {
                std::fwrite(line.data(), 1, line.size(), stderr);
            } else {
                print_error(line);
            }
        };
        const char* const database = std::getenv("MORVEX_PRODUCTION_DB");
        return run_report_command(words, database != nullptr ? database : "", sinks);
    }
    // A script that misspelt its subcommand must not find itself in the full screen.
    if (!words.empty()) {
        if (const auto meant = mistyped_subcommand(words.front())) {
            print_error("unknown command " + words.front() + "; did you mean " +
                        std::string(*meant) + "?");
            return ExitStatus::usage;
        }
    }
    auto parsed = parse_command_options(words);
    if (!parsed) {
        std::fprintf(stderr, "morvex: %s\n%s", parsed.error().what.c_str(), usage_text().c_str());
        return 2;
    }
    const CommandOptions options = std::move(parsed.value());
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s (build %s)\n", std::string(Text::program_title).c_str(),
                    std::string(Text::version_text).c_str(), MORVEX_BUILD_ID);
        return 0;
    }

    const std::string log_path = production_log_path(options.production_log_path, std::getenv);
    if (const Status usable = check_production_log(log_path); !usable) {
        std::fprintf(stderr, "morvex: %s\n", usable.error().what.c_str());
        return 1;
    }
    // As for a script: the environment's database only when serial numbers are asked for.
    std::unique_ptr<SerialStore> serial_store;
    if (options.serial) {
        const char* const db_variable = std::getenv("MORVEX_PRODUCTION_DB");
        const std::string db =
            options.production_db.value_or(db_variable != nullptr ? db_variable : "");
        // Unlike the scripted run, which goes on with a null store, the full screen refuses serial
        // options without a database before it starts.
        if (db.empty()) {
            print_error("the serial options need a production database: --production-db PATH "
                        "or MORVEX_PRODUCTION_DB");
            return ExitStatus::usage;
        }
        auto opened = open_serial_store(db);
        if (!opened) {
            print_error(opened.error().what);
            return ExitStatus::store_failed;
        }
        serial_store = std::move(opened.value());
    }
    ComPortPaths paths = com_port_paths(options.com1_path, options.com2_path, std::getenv);
    // A port listing returns before the wire log is opened, so an existing transcript is not
    // emptied by it.
    if (options.list_ports) {
        const auto ports = list_serial_ports("/", paths);
        std::fputs((options.json ? format_port_list_json(ports) : format_port_list(ports)).c_str(),
                   stdout);
        return 0;
    }
    WireTranscript transcript;
    if (options.wire_log_path) {
        if (const Status started = transcript.write_to(*options.wire_log_path); !started) {
            print_error(started.error().what);
            return ExitStatus::file_error;
        }
    }
    std::unique_ptr<BuiltinProgrammer> simulator;
    BuiltinProgrammer::Options simulated;
    simulated.pace = line_pacing_from_environment(std::getenv);
    if (options.simulate) {
        if (const Status started = start_simulator(simulated, paths, simulator); !started) {
            print_error(started.error().what);
            return 1;
        }
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);
    serial_device.pace_by_line_rate(line_pacing_from_environment(std::getenv));

    // The terminal is taken over only after the checks that print messages and return, so those
    // messages appear on the normal screen.
    auto opened = TerminalConsole::open();
    if (!opened) {
        std::fprintf(stderr, "morvex: %s\n", opened.error().what.c_str());
        return 1;
    }
    std::unique_ptr<TerminalConsole> console = std::move(opened.value());

    // No echo is turned on here, as bytes printed to standard error would land in the middle of
    // the full screen. The listener is therefore null unless a wire log path was given.
    WireLogDevice logged(serial_device, transcript.listener());
    Controller ctl(*console, logged);
    ctl.arguments = options.arguments;
    ProductionLogSetup production_log(
        log_path, {host_name(), [&] { return serial_device.path_of(ctl.port.port_number()); }});
    production_log.attach(ctl);
    std::unique_ptr<PartImage> serial_numbers;
    // The store exists only when options.serial was set, so the dereference below is valid.
    if (serial_store) {
        serial_numbers = screen_serial_numbers(
            *serial_store, *options.serial,
            {host_name(), [&] { return serial_device.path_of(ctl.port.port_number()); }, true});
        // ctl keeps a plain pointer while serial_numbers owns the object. serial_numbers is
        // declared after ctl and destroyed before it, so the pointer is cleared once
        // run_controller returns.
        ctl.part_image = serial_numbers.get();
    }
    const int exit_code = run_controller(ctl);
    ctl.part_image = nullptr;

    // The farewell belongs on the normal screen, which the terminal shows again once the
    // console has been restored.
    console->restore();
    if (const int signal_number = console->ending_signal(); signal_number != 0) {
        // The line was closed in order; the program still ends as the signal asked.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        // Reached only if raise returns, for example with the signal blocked; SIGTERM, 15, then
        // gives 143.
        return 128 + signal_number;
    }
    std::printf("\n%s\n\n", std::string(Text::farewell).c_str());
    return exit_code;
}

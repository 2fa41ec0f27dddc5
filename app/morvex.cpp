#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "batch/batch_run.h"
#include "core/controller.h"
#include "core/texts.h"
#include "platform/counting_serial_device.h"
#include "platform/headless_console.h"
#include "platform/host_name.h"
#include "platform/part_gate.h"
#include "platform/port_list.h"
#include "platform/posix_serial.h"
#include "platform/system_clock.h"
#include "platform/terminal_console.h"
#include "shell/command_options.h"
#include "shell/configuration.h"
#include "shell/production_log_setup.h"
#include "shell/run_controller.h"
#include "sim/builtin_programmer.h"

namespace {

void print_error(std::string_view line) {
    std::fprintf(stderr, "morvex: %.*s\n", static_cast<int>(line.size()), line.data());
}

// The progress line lives on a terminal only; redirected, stderr gets the messages alone.
void draw_progress(std::string_view text) {
    std::fprintf(stderr, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
    if (text.empty()) {
        std::fputs("\r", stderr);
    }
    std::fflush(stderr);
}

/// Starts the built-in simulated programmer and points both COM ports at it; false, with
/// the reason said, when it cannot start.
bool start_simulator(const BuiltinProgrammer::Options& options, ComPortPaths& paths,
                     std::unique_ptr<BuiltinProgrammer>& simulator) {
    auto started = BuiltinProgrammer::start(options);
    if (!started) {
        print_error("simulated programmer: " + started.error().what);
        return false;
    }
    simulator = std::move(started.value());
    paths.com1 = simulator->port_path();
    paths.com2 = simulator->port_path();
    return true;
}

void print_result(std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

/// An error before the run could start: said on stderr and, with --json, as one object.
int script_error(const BatchOptions& options, int status, const std::string& message,
                 const std::string& port = {}) {
    print_error(message);
    if (options.json) {
        print_result(error_json({batch_operation_name(options.operation), error_word(status),
                                 message, port, local_calendar_time()}));
    }
    return status;
}

/// What waits between the parts of auto: --between, else the built-in programmer (which
/// changes parts itself), else the terminal; null when none can.
std::unique_ptr<PartGate> part_gate(const BatchOptions& options, const HeadlessConsole& console) {
    EndingCheck ending = [&console] { return console.ending_signal() != 0; };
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
int run_script_command(const std::vector<std::string>& words) {
    const BatchOptions options = parse_batch_options(words);
    if (!options.error.empty()) {
        const int status = script_error(options, ExitStatus::usage, options.error);
        std::fputs(batch_usage_text(options.operation).c_str(), stderr);
        return status;
    }
    if (options.help) {
        std::fputs(batch_usage_text(options.operation).c_str(), stdout);
        return ExitStatus::done;
    }
    const std::string log_path = production_log_path(options.production_log, std::getenv);
    if (const Status usable = check_production_log(log_path); !usable) {
        print_error(usable.error().what);
        return ExitStatus::file_error;
    }
    ComPortPaths paths = com_port_paths(options.com1_path, options.com2_path, std::getenv);
    if (options.port_path) {
        paths.com1 = *options.port_path;
    }
    std::unique_ptr<BuiltinProgrammer> simulator;
    if (options.simulate) {
        BuiltinProgrammer::Options simulated;
        simulated.device = options.device.value_or("ZT5B10");
        simulated.rom_path = options.simulate_rom.value_or("");
        simulated.pace = line_pacing_from_environment(std::getenv);
        auto started = BuiltinProgrammer::start(simulated);
        if (!started) {
            return script_error(
                options, options.simulate_rom ? ExitStatus::file_error : ExitStatus::port_error,
                "simulated programmer: " + started.error().what);
        }
        simulator = std::move(started.value());
        paths.com1 = simulator->port_path();
        paths.com2 = simulator->port_path();
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);
    serial_device.pace_by_line_rate(line_pacing_from_environment(std::getenv));
    CountingSerialDevice line(serial_device);
    HeadlessConsole console;
    console.catch_interrupt();
    Controller ctl(console, line);
    initialise_state(ctl);
    BatchSinks sinks;
    sinks.result = print_result;
    sinks.error = print_error;
    if (!options.quiet && ::isatty(STDERR_FILENO) == 1) {
        sinks.progress = draw_progress;
    }
    const bool uses_file =
        options.operation != BatchOperation::blank && options.operation != BatchOperation::read;
    ProductionLogSetup production_log(
        log_path, {options.station.value_or(host_name()),
                   [&] { return serial_device.path_of(ctl.port.port_number()); }, uses_file});
    if (ProductionLog* log = production_log.log()) {
        log->report_failures_to([](const SystemError& error) { print_error(error.what); });
        sinks.pass_ended = [log](Controller& controller, const AutoPass& pass) {
            log->record(controller, pass);
        };
    }
    const std::unique_ptr<PartGate> gate = part_gate(options, console);
    const BatchPlatform platform{line, console.at_wait_point, gate.get(), {paths.com1, paths.com2}};
    const int status = run_batch(ctl, platform, options, sinks);
    ctl.port.close_port();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && batch_operation_named(argv[1])) {
        return run_script_command(std::vector<std::string>(argv + 1, argv + argc));
    }
    auto parsed = parse_command_options(std::vector<std::string>(argv + 1, argv + argc));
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
        std::printf("%s %s\n", std::string(Text::program_title).c_str(),
                    std::string(Text::version_text).c_str());
        return 0;
    }

    const std::string log_path = production_log_path(options.production_log_path, std::getenv);
    if (const Status usable = check_production_log(log_path); !usable) {
        std::fprintf(stderr, "morvex: %s\n", usable.error().what.c_str());
        return 1;
    }
    ComPortPaths paths = com_port_paths(options.com1_path, options.com2_path, std::getenv);
    if (options.list_ports) {
        std::fputs(format_port_list(list_serial_ports("/", paths)).c_str(), stdout);
        return 0;
    }
    std::unique_ptr<BuiltinProgrammer> simulator;
    BuiltinProgrammer::Options simulated;
    simulated.pace = line_pacing_from_environment(std::getenv);
    if (options.simulate && !start_simulator(simulated, paths, simulator)) {
        return 1;
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);
    serial_device.pace_by_line_rate(line_pacing_from_environment(std::getenv));

    auto opened = TerminalConsole::open();
    if (!opened) {
        std::fprintf(stderr, "morvex: %s\n", opened.error().what.c_str());
        return 1;
    }
    std::unique_ptr<TerminalConsole> console = std::move(opened.value());

    Controller ctl(*console, serial_device);
    ctl.arguments = options.arguments;
    ProductionLogSetup production_log(
        log_path, {host_name(), [&] { return serial_device.path_of(ctl.port.port_number()); }});
    production_log.attach(ctl);
    const int exit_code = run_controller(ctl);

    // The farewell belongs on the normal screen, which the terminal shows again once the
    // console has been restored.
    console->restore();
    if (const int signal_number = console->ending_signal(); signal_number != 0) {
        // The line was closed in order; the program still ends as the signal asked.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return 128 + signal_number;
    }
    std::printf("\n%s\n\n", std::string(Text::farewell).c_str());
    return exit_code;
}

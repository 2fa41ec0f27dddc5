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
#include "batch/config_command.h"
#include "core/controller.h"
#include "core/texts.h"
#include "platform/counting_serial_device.h"
#include "platform/headless_console.h"
#include "platform/port_list.h"
#include "platform/posix_serial.h"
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

/// `morvex blank|program|verify|read|auto ...`: one operation without the full screen.
int run_script_command(const std::vector<std::string>& words) {
    const BatchOptions options = parse_batch_options(words);
    if (!options.error.empty()) {
        print_error(options.error);
        std::fputs(batch_usage_text(options.operation).c_str(), stderr);
        return ExitStatus::usage;
    }
    if (options.help) {
        std::fputs(batch_usage_text(options.operation).c_str(), stdout);
        return ExitStatus::done;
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
        if (!start_simulator(simulated, paths, simulator)) {
            return options.simulate_rom ? ExitStatus::file_error : ExitStatus::port_error;
        }
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);
    serial_device.pace_by_line_rate(line_pacing_from_environment(std::getenv));
    CountingSerialDevice line(serial_device);
    HeadlessConsole console;
    console.catch_interrupt();
    Controller ctl(console, line);
    initialise_state(ctl);
    BatchSinks sinks;
    sinks.result = [](std::string_view text) {
        std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
    };
    sinks.error = print_error;
    if (!options.quiet && ::isatty(STDERR_FILENO) == 1) {
        sinks.progress = draw_progress;
    }
    const int status = run_batch(ctl, console, line, options, sinks);
    ctl.port.close_port();
    return status;
}

/// `morvex config show|set NAME VALUE`: the configuration file without the full screen.
int run_config_script(const std::vector<std::string>& words) {
    const ConfigCommand command = parse_config_command(words);
    if (!command.error.empty()) {
        print_error(command.error);
        std::fputs(config_usage_text().c_str(), stderr);
        return ExitStatus::usage;
    }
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

int main(int argc, char** argv) {
    if (argc > 1 && batch_operation_named(argv[1])) {
        return run_script_command(std::vector<std::string>(argv + 1, argv + argc));
    }
    if (argc > 1 && is_config_command(argv[1])) {
        return run_config_script(std::vector<std::string>(argv + 1, argv + argc));
    }
    const auto options = parse_command_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "morvex: %s\n%s", options.error.c_str(), usage_text().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", std::string(Text::program_title).c_str(),
                    std::string(Text::version_text).c_str());
        return 0;
    }

    ComPortPaths paths = com_port_paths(options.com1_path, options.com2_path, std::getenv);
    if (options.list_ports) {
        std::fputs(format_port_list(list_serial_ports("/", paths)).c_str(), stdout);
        return 0;
    }
    std::unique_ptr<BuiltinProgrammer> simulator;
    if (options.simulate && !start_simulator({}, paths, simulator)) {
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
    const ProductionLogSetup production_log(
        ctl, production_log_path(options.production_log_path, std::getenv));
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

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/controller.h"
#include "core/texts.h"
#include "platform/posix_serial.h"
#include "platform/terminal_console.h"
#include "shell/command_options.h"
#include "shell/production_log_setup.h"
#include "shell/run_controller.h"
#include "sim/builtin_programmer.h"

int main(int argc, char** argv) {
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
    std::unique_ptr<BuiltinProgrammer> simulator;
    if (options.simulate) {
        auto started = BuiltinProgrammer::start();
        if (!started) {
            std::fprintf(stderr, "morvex: simulated programmer: %s\n",
                         started.error().what.c_str());
            return 1;
        }
        simulator = std::move(started.value());
        paths.com1 = simulator->port_path();
        paths.com2 = simulator->port_path();
    }
    PosixSerialDevice serial_device(paths.com1, paths.com2);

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
    std::printf("\n%s\n\n", std::string(Text::farewell).c_str());
    return exit_code;
}

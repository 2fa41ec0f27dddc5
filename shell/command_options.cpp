#include "shell/command_options.h"

CommandOptions parse_command_options(const std::vector<std::string>& words) {
    CommandOptions options;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word == "--com1" || word == "--com2") {
            if (index + 1 >= words.size()) {
                options.error = word + " needs a device path";
                return options;
            }
            (word == "--com1" ? options.com1_path : options.com2_path) = words[++index];
        } else if (word.rfind("--com1=", 0) == 0) {
            options.com1_path = word.substr(7);
        } else if (word.rfind("--com2=", 0) == 0) {
            options.com2_path = word.substr(7);
        } else if (word == "--production-log") {
            if (index + 1 >= words.size()) {
                options.error = word + " needs a file path";
                return options;
            }
            options.production_log_path = words[++index];
        } else if (word.rfind("--production-log=", 0) == 0) {
            options.production_log_path = word.substr(17);
        } else if (word == "--simulate") {
            options.simulate = true;
        } else if (word == "--help") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--list-ports") {
            options.list_ports = true;
        } else if (word.rfind("--", 0) == 0) {
            options.error = "unknown option " + word;
            return options;
        } else {
            options.arguments.push_back(word);
        }
    }
    return options;
}

std::string usage_text() {
    return "usage: morvex [--com1 PATH] [--com2 PATH] [--simulate] [--production-log PATH]\n"
           "              [FILE.HEX] [/COMn] [DEVICE] [/C]\n"
           "\n"
           "  --com1 PATH   the device that stands for COM1 (else $MORVEX_COM1, else /dev/ttyS0)\n"
           "  --com2 PATH   the device that stands for COM2 (else $MORVEX_COM2, else /dev/ttyS1)\n"
           "  --simulate    run against the built-in simulated programmer\n"
           "  --production-log PATH\n"
           "                append a CSV line for every pass of the auto sequence to PATH\n"
           "                (else $MORVEX_PRODUCTION_LOG, else no log)\n"
           "  --help        this text\n"
           "  --version     the controller's version\n"
           "  --list-ports  the serial ports of this machine, with the ones COM1 and COM2 name\n"
           "\n"
           "  FILE.HEX      the hex file to load at start (any argument holding .HEX)\n"
           "  /COMn         the port: the port chooser starts on COMn, or COMn is opened at\n"
           "                once when MORVEX2.CFG fixes the port\n"
           "  DEVICE        the device (ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00), likewise\n"
           "  /C            ask for port and device even when MORVEX2.CFG fixes them\n"
           "\n"
           "Arguments may be typed in any case. Start-up settings are kept in MORVEX2.CFG in\n"
           "the current folder (F9, F3 and S in the controller).\n"
           "\n"
           "For scripts: morvex blank|program FILE|verify FILE|read OUTFILE|auto FILE [options]\n"
           "             morvex config show|set NAME VALUE\n"
           "(morvex SUBCOMMAND --help tells more).\n";
}

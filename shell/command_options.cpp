#include "shell/command_options.h"

#include <cerrno>

#include "core/device_catalogue.h"
#include "platform/ascii_text.h"

namespace {

/// Reads "NAME VALUE" or "NAME=VALUE" into the field; false when the word is another.
class ValueTaker {
  public:
    ValueTaker(const std::vector<std::string>& words, std::size_t& index, std::string& error)
        : words_(words), index_(index), error_(error) {}

    bool take(std::string_view name, std::string_view needs, std::optional<std::string>& field) {
        const std::string& word = words_[index_];
        if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
            field = word.substr(name.size() + 1);
            return true;
        }
        if (word != name) {
            return false;
        }
        if (index_ + 1 >= words_.size()) {
            error_ = word + " needs " + std::string(needs);
        } else {
            field = words_[++index_];
        }
        return true;
    }

  private:
    const std::vector<std::string>& words_;
    std::size_t& index_;
    std::string& error_;
};

} // namespace

Result<CommandOptions> parse_command_options(const std::vector<std::string>& words) {
    CommandOptions options;
    std::string error;
    for (std::size_t index = 0; index < words.size() && error.empty(); ++index) {
        const std::string& word = words[index];
        ValueTaker value(words, index, error);
        if (word == "--") {
            options.arguments.insert(options.arguments.end(),
                                     words.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                     words.end());
            break;
        }
        if (value.take("--com1", "a device path", options.com1_path) ||
            value.take("--com2", "a device path", options.com2_path) ||
            value.take("--production-log", "a file path", options.production_log_path) ||
            value.take("--wire-log", "a file path", options.wire_log_path)) {
            continue;
        }
        if (word == "--simulate") {
            options.simulate = true;
        } else if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--version" || word == "-V") {
            options.version = true;
        } else if (word == "--list-ports") {
            options.list_ports = true;
        } else if (word == "--json") {
            options.json = true;
        } else if (word.rfind("--", 0) == 0) {
            error = "unknown option " + word;
        } else {
            options.arguments.push_back(word);
        }
    }
    if (error.empty() && options.json && !options.list_ports && !options.help) {
        error = "--json goes with --list-ports";
    }
    if (!error.empty()) {
        return Error{EINVAL, error};
    }
    return options;
}

bool is_startup_argument(std::string_view word) {
    const std::string argument = ascii_upper_case(std::string(word));
    return argument.find(".HEX") != std::string::npos ||
           argument.find("/COM") != std::string::npos || device_by_name(argument) != 0 ||
           argument == "/C";
}

std::string usage_text() {
    return "usage: morvex [--com1 PATH] [--com2 PATH] [--simulate] [--production-log PATH]\n"
           "              [--wire-log PATH] [--] [FILE.HEX] [/COMn] [DEVICE] [/C]\n"
           "       morvex --list-ports [--json]\n"
           "       morvex -h | --help | -V | --version\n"
           "\n"
           "  --com1 PATH   the device that stands for COM1 (else $MORVEX_COM1, else /dev/ttyS0)\n"
           "  --com2 PATH   the device that stands for COM2 (else $MORVEX_COM2, else /dev/ttyS1)\n"
           "  --simulate    run against the built-in simulated programmer\n"
           "  --production-log PATH\n"
           "                append a CSV line for every pass of the auto sequence to PATH\n"
           "                (else $MORVEX_PRODUCTION_LOG, else no log)\n"
           "  --wire-log PATH\n"
           "                write every run of bytes on the line to PATH:\n"
           "                <ms> <pc|prog> <hex bytes>\n"
           "  -h, --help    this text\n"
           "  -V, --version the controller's version and build\n"
           "  --list-ports  the serial ports of this machine, with the ones COM1 and COM2 name\n"
           "  --json        with --list-ports: a JSON object a port, with its USB identity\n"
           "  --            the end of the options: the rest are the arguments below\n"
           "\n"
           "  FILE.HEX      the hex file to load at start (any argument holding .HEX)\n"
           "  /COMn         the port: the port chooser starts on COMn, or COMn is opened at\n"
           "                once when MORVEX2.CFG fixes the port\n"
           "  DEVICE        the device (ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00), likewise\n"
           "  /C            ask for port and device even when MORVEX2.CFG fixes them\n"
           "\n"
           "Arguments may be typed in any case. Start-up settings are kept in MORVEX2.CFG in\n"
           "the current folder (F9, F3 and S in the controller). An option's value follows\n"
           "as the next word or after = (--com1=PATH).\n"
           "\n"
           "For scripts: morvex blank|program FILE|verify FILE|read OUTFILE|auto FILE [options]\n"
           "             morvex config show|set NAME VALUE\n"
           "(morvex SUBCOMMAND --help tells more).\n";
}

/*
 * Sorts the words of a command line into options that carry a value, plain switches, and the
 * remaining words, which keep their order for the controller's own reading. One pass walks the
 * words and asks a table of valued options about each, before it compares the word with the
 * switches. The table's rows and the loop share one index, so a value in the next word is consumed
 * together with its option. Rules that span several options are checked after the pass, when the
 * order in which they were typed no longer matters.
 */
#include "shell/command_options.h"

#include <cerrno>

#include "core/device_catalogue.h"
#include "operations/serial_options.h"
#include "platform/ascii_text.h"
#include "shell/configuration.h"

namespace {

/// Reads "NAME VALUE" or "NAME=VALUE" into its field.
class ValueTaker {
  public:
    // Holds references only, so words and index must outlive the object; take() moves the caller's
    // own index.
    ValueTaker(const std::vector<std::string>& words, std::size_t& index)
        : words_(words), index_(index) {}

    /// Nothing when the word is another option; else whether it took its value.
    std::optional<Status> take(std::string_view name, std::string_view needs,
                               std::optional<std::string>& field) {
        const std::string& word = words_[index_];
        // The '=' must stand right behind the name, so "--com10=x" is not taken for "--com1": its
        // seventh character is '0'. The size test comes first and keeps that character in range.
        if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
            // Splits at the first "=" only: "--com1=/tmp/a=b" gives "/tmp/a=b". "--com1=" gives an
            // empty value, which still counts as given.
            field = word.substr(name.size() + 1);
            return Done{};
        }
        if (word != name) {
            return std::nullopt;
        }
        // Only the end of the words counts as a missing value. The next word is taken as it
        // stands, even when it starts with "--".
        if (index_ + 1 >= words_.size()) {
            return Error{EINVAL, word + " needs " + std::string(needs)};
        }
        // Leaves the index on the value, so the caller's own ++index steps past it. A repeated
        // option overwrites the earlier value: the last one wins.
        field = words_[++index_];
        return Done{};
    }

  private:
    const std::vector<std::string>& words_;
    std::size_t& index_;
};

// A row of the table below. The pointer to member lets one loop fill whichever field belongs to
// the name, and needs completes the message "NAME needs ...".
struct Valued {
    std::string_view name;
    std::string_view needs;
    std::optional<std::string> CommandOptions::*field;
};

// The order of the rows is free, because a name matches only as the whole word or right before
// "=". A new option with a value needs a row here and a field in CommandOptions.
constexpr Valued valued_options[] = {
    {"--com1", "a device path", &CommandOptions::com1_path},
    {"--com2", "a device path", &CommandOptions::com2_path},
    {"--production-log", "a file path", &CommandOptions::production_log_path},
    {"--wire-log", "a file path", &CommandOptions::wire_log_path},
    {"--production-db", "a file path or a postgresql:// address", &CommandOptions::production_db},
    {"--serial-at", "a hexadecimal address", &CommandOptions::serial_at},
    {"--serial-format", "le16, le32, be32, bcd8 or ascii8", &CommandOptions::serial_format},
    {"--serial-start", "a number", &CommandOptions::serial_start},
    {"--serial-step", "a number", &CommandOptions::serial_step},
    {"--serial-series", "a name", &CommandOptions::serial_series},
};

} // namespace

Result<CommandOptions> parse_command_options(const std::vector<std::string>& words) {
    CommandOptions options;
    // The index also moves inside take(), so one turn may consume two words.
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        ValueTaker value(words, index);
        if (word == "--") {
            // The + 1 drops the "--" itself; when it is the last word the range is empty. The
            // words are copied unread, so "-- --com1" leaves "--com1" as an argument.
            options.arguments.insert(options.arguments.end(),
                                     words.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                     words.end());
            break;
        }
        // Has three states: empty when no row knows the word, a failed Status when the value is
        // missing, and a good one when the field is filled.
        std::optional<Status> taken;
        for (const Valued& option : valued_options) {
            // Asking must stop at the first answer, because take() may have moved the index onto
            // the value. In "--com1 --com2" a later row would otherwise see "--com2" there and
            // treat it as an option.
            if (!taken) {
                taken = value.take(option.name, option.needs, options.*option.field);
            }
        }
        if (taken) {
            if (!*taken) {
                return taken->error();
            }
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
            // Only a double dash at the start is refused: "--colour" is an error, while "-x.hex"
            // goes on to the arguments.
            return Error{EINVAL, "unknown option " + word};
        } else {
            options.arguments.push_back(word);
        }
    }
    // Waits for the end of the pass so that "--json --list-ports" works as well as the reverse. A
    // request for help lifts the rule.
    if (options.json && !options.list_ports && !options.help) {
        return Error{EINVAL, "--json goes with --list-ports"};
    }
    // Runs even when no --serial word was given, because --production-db on its own is an error
    // that this reader reports. SeriesDefault::loaded_file lets the series stay empty until a file
    // is loaded.
    auto serial = read_serial_options(
        {options.serial_at, options.serial_format, options.serial_start, options.serial_step,
         options.serial_series, options.production_db.has_value(), true, ""},
        SeriesDefault::loaded_file);
    if (!serial) {
        return serial.error();
    }
    // Success may still mean no settings: without any serial option, serial stays empty.
    options.serial = std::move(serial.value());
    return options;
}

// Upper-cases first because read_startup_argument compares with upper-case text only; "/c" would
// otherwise mean nothing.
bool is_startup_argument(std::string_view word) {
    return read_startup_argument(ascii_upper_case(std::string(word))).means_something();
}

// Written out by hand and not built from valued_options, so a new option, default or format has to
// be entered here too.
std::string usage_text() {
    return "usage: morvex [--com1 PATH] [--com2 PATH] [--simulate] [--production-log PATH]\n"
           "              [--wire-log PATH] [--serial-at ADDR --serial-format FORMAT\n"
           "              [--serial-start N] [--serial-step K] [--serial-series NAME]\n"
           "              [--production-db PATH|URL]] [--] [FILE.HEX] [/COMn] [DEVICE] [/C]\n"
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
           "  --serial-at ADDR\n"
           "                F5 writes each part's own serial number at ADDR (hex) of its image\n"
           "  --serial-format le16|le32|be32|bcd8|ascii8\n"
           "                how the number is laid out there\n"
           "  --serial-start N\n"
           "                the first number of a new series (else 1)\n"
           "  --serial-step K\n"
           "                from one number to the next (else 1)\n"
           "  --serial-series NAME\n"
           "                the series (else the name of the file F5 programs)\n"
           "  --production-db PATH|postgresql://...\n"
           "                the database the numbers are kept in, shared by the stations\n"
           "                (else $MORVEX_PRODUCTION_DB); needed by the serial options\n"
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

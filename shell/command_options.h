#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/serial_numbers.h"
#include "platform/system_error.h"

/// The program's own long options, taken out before the controller's DOS-style arguments
/// are read.
struct CommandOptions {
    std::optional<std::string> com1_path;
    std::optional<std::string> com2_path;
    std::optional<std::string> production_log_path; // else $MORVEX_PRODUCTION_LOG
    std::optional<std::string> wire_log_path;       // the line's transcript
    /// Where serial numbers are kept (else $MORVEX_PRODUCTION_DB); used only with serial.
    std::optional<std::string> production_db;
    /// The --serial-* words as given; serial holds what they mean.
    std::optional<std::string> serial_at, serial_format, serial_start, serial_step, serial_series;
    /// F5 gives each part a number; an empty series takes the loaded file's name.
    std::optional<SerialSettings> serial;
    bool simulate = false;
    bool help = false;
    bool version = false;
    bool list_ports = false;
    bool json = false;                  // with list_ports: a JSON object a port
    std::vector<std::string> arguments; // what is left, in order
};

/// Takes the long options out of the words, with their values as the next word or after
/// "=" ("--com1 PATH", "--com1=PATH"), and -h and -V. "--" ends the options: every word
/// after it is left for the controller. Any other word, one starting with a single "-"
/// included, is left for the controller's DOS-style reading, in order. A usage error, for
/// the user, names the option. The serial options are read as a script's are, except
/// that the series may stay open until a file is loaded.
Result<CommandOptions> parse_command_options(const std::vector<std::string>& words);

/// Whether the controller's DOS-style reading of its arguments makes anything of the word,
/// in any case: it holds ".HEX" or "/COM", names a device, or is "/C".
bool is_startup_argument(std::string_view word);

/// The --help text.
std::string usage_text();

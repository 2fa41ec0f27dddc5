#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

/// The program's own long options, taken out before the controller's DOS-style arguments
/// are read.
struct CommandOptions {
    std::optional<std::string> com1_path;
    std::optional<std::string> com2_path;
    std::optional<std::string> production_log_path; // else $MORVEX_PRODUCTION_LOG
    bool simulate = false;
    bool help = false;
    bool version = false;
    bool list_ports = false;
    std::vector<std::string> arguments; // what is left, in order
};

/// The options, or a usage error for the user that names the option.
Result<CommandOptions> parse_command_options(const std::vector<std::string>& words);

/// The --help text.
std::string usage_text();

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "core/controller_state.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"

/// `morvex config show` or `morvex config set NAME VALUE`, as read from the command line.
struct ConfigCommand {
    enum class Action { show, set };
    Action action = Action::show;
    std::string name;  // set: the setting
    std::string value; // set: its new value, as the user typed it
    bool help = false;
};

/// Whether a command line's first word starts the configuration subcommand.
bool is_config_command(std::string_view word);

/// Parses the words after the program name, "config" first; -h or --help anywhere asks for
/// the usage, whatever else is wrong. A usage error's `what` is the sentence for the user.
Result<ConfigCommand> parse_config_command(const std::vector<std::string>& words);

/// The --help text of `morvex config`.
std::string config_usage_text();

/// The settings of a record, one "name value" line each, in the order port, device,
/// hex-file, exit-setting, verify, prompt-on-exit, encryption; each value in the form
/// set_configuration_value takes back. An exit_setting of 0 reads as the line settings it
/// behaves as.
std::vector<std::string> configuration_settings(const Configuration& config);

/// The record with one setting changed as the configuration menu would change it: a hex
/// file name completed with ".HEX" and upper-cased, and an exit_setting of 0 made 5 (the
/// menu shows the record so before any key). Ports run 1..port_count. Refused: an unknown
/// name, or a value the setting does not take, the error saying what it does take.
Result<Configuration> set_configuration_value(Configuration config, std::string_view name,
                                              std::string_view value, int port_count);

/// Runs the command on the configuration file as the full screen finds it (the working
/// directory, any case; a missing or invalid file gives the default record): show prints
/// each setting through sinks.result; set writes the changed record through `files`, as
/// the configuration menu's save does, creating a missing file. Returns the exit status:
/// 0 done, 2 a usage error, 3 a file that could not be written (said through sinks.error).
int run_config_command(const ConfigCommand& command, const BatchSinks& sinks,
                       FileOperations& files = system_file_operations());

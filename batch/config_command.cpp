/*
 * Reads and changes the start-up record from the command line. One table pairs each setting's name
 * with a function that prints its value and one that parses it; show, set and the unknown-name
 * error all work from that table. parse_config_command turns words into a ConfigCommand without
 * touching the disk. run_config_command then reads the file and, for set, changes a copy of the
 * record and writes it only when the value was taken. Failures travel back as Error values, which
 * run_config_command turns into sink messages and exit statuses.
 */
#include "batch/config_command.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "batch/batch_report.h"
#include "buffers/hex_file_reader.h"
#include "core/configuration_file.h"
#include "core/device_catalogue.h"
#include "platform/ascii_text.h"

namespace {

/// What the record holds in place of a start-up port, device or file: the screen's
/// "Select at Start".
constexpr std::string_view ask = "ask";

// The refusal text in take_hex_file spells this number out, so the two change together.
constexpr std::size_t longest_file_name = 255; // what the record's name field holds

/// An exit setting as a user types it: its label without the leading blank. Row 0 reads
/// as row 5, which it behaves as.
std::string exit_setting_text(int index) {
    // A label needs at least one character that is not a blank: with none, find_first_not_of gives
    // npos and substr throws std::out_of_range.
    const std::string_view label = exit_setting(index == 0 ? 5 : index).label;
    return std::string(label.substr(label.find_first_not_of(' ')));
}

std::string on_off(bool on) {
    return on ? "on" : "off";
}

std::optional<bool> on_off_value(std::string_view value) {
    if (value == "on" || value == "off") {
        return value == "on";
    }
    return std::nullopt;
}

Error usage_error(std::string what) {
    return Error{EINVAL, std::move(what)};
}

Error refused(std::string_view name, std::string_view allowed, std::string_view value) {
    return usage_error(std::string(name) + " takes " + std::string(allowed) + ", not " +
                       std::string(value));
}

/// Each setting's name, how it reads in the record, and how a typed value changes it.
struct Setting {
    std::string_view name;
    std::string (*shown)(const Configuration& config);
    // Changes the record only when it returns Done; a refusal leaves it as it came. Only take_port
    // uses port_count.
    Status (*take)(Configuration& config, std::string_view value, int port_count);
};

std::string shown_port(const Configuration& config) {
    return config.startup_port == 0 ? std::string(ask) : std::to_string(config.startup_port);
}

// The value is compared as text with each port's own spelling, so "02" or "+2" is refused and no
// number parsing can overflow.
Status take_port(Configuration& config, std::string_view value, int port_count) {
    std::string allowed;
    for (int port = 1; port <= port_count; ++port) {
        // Builds the refusal's list on the way: with port_count 2 it ends as "1, 2 ", which "or
        // ask" completes.
        allowed += std::to_string(port) + (port < port_count ? ", " : " ");
        if (value == std::to_string(port)) {
            config.startup_port = static_cast<std::int16_t>(port);
            return Done{};
        }
    }
    if (value == ask) {
        config.startup_port = 0;
        return Done{};
    }
    return refused("port", allowed + "or ask", value);
}

std::string shown_device(const Configuration& config) {
    return config.startup_device == 0 ? std::string(ask)
                                      : std::string(device_info(config.startup_device).name);
}

Status take_device(Configuration& config, std::string_view value, int) {
    if (value == ask) {
        config.startup_device = 0;
        return Done{};
    }
    // A result of 0 means the name is unknown, but in the record 0 means ask, so it must lead to
    // the refusal and not be stored.
    if (const int device = device_by_name(ascii_upper_case(std::string(value))); device != 0) {
        config.startup_device = static_cast<std::int16_t>(device);
        return Done{};
    }
    std::string allowed;
    for (int device = 1; device <= device_count; ++device) {
        allowed += std::string(device_info(DeviceNumber::of(device)).name) +
                   (device < device_count ? ", " : " ");
    }
    return refused("device", allowed + "or ask", value);
}

std::string shown_hex_file(const Configuration& config) {
    return config.startup_hex_file.empty() ? std::string(ask) : config.startup_hex_file;
}

// As the menu's prompt takes a name: completed and upper-cased, and only a hex file.
Status take_hex_file(Configuration& config, std::string_view value, int) {
    // Tested before the name is completed, or "ask" would be stored as a file name, ASK.HEX.
    if (value == ask) {
        config.startup_hex_file.clear();
        return Done{};
    }
    const std::string name = normalised_file_name(value, ".HEX");
    if (name.find(".HEX") == std::string::npos) {
        return refused("hex-file", "the name of a .HEX file (the extension may be left out) or ask",
                       value);
    }
    // Measured after completion, because the completed name is what gets stored: 251 characters
    // without an extension become 255 and pass, 252 become 256 and are refused.
    if (name.size() > longest_file_name) {
        return refused("hex-file", "a name of at most 255 characters", value);
    }
    config.startup_hex_file = name;
    return Done{};
}

std::string shown_exit_setting(const Configuration& config) {
    return exit_setting_text(config.exit_setting);
}

Status take_exit_setting(Configuration& config, std::string_view value, int) {
    const std::string typed = ascii_upper_case(std::string(value));
    std::string allowed;
    // Starts at 1 because row 0 has the same text as row 5: from 0, "4800,N,8,1" would be stored
    // as 0 and listed twice. Upper-casing lets "300,e,7,1" match row 7.
    for (int index = 1; index < exit_setting_count; ++index) {
        allowed += " " + exit_setting_text(index);
        if (typed == exit_setting_text(index)) {
            config.exit_setting = static_cast<std::int16_t>(index);
            return Done{};
        }
    }
    return refused("exit-setting", "one of" + allowed, value);
}

std::string shown_verify(const Configuration& config) {
    return config.verify_all_locations ? "all" : "defined";
}

Status take_verify(Configuration& config, std::string_view value, int) {
    if (value != "all" && value != "defined") {
        return refused("verify", "all or defined", value);
    }
    config.verify_all_locations = value == "all";
    return Done{};
}

std::string shown_prompt(const Configuration& config) {
    return on_off(config.prompt_on_exit);
}

Status take_prompt(Configuration& config, std::string_view value, int) {
    const auto on = on_off_value(value);
    // Asks whether a value was recognised, not whether it is on: "off" gives an optional that is
    // set and holds false.
    if (!on) {
        return refused("prompt-on-exit", "on or off", value);
    }
    config.prompt_on_exit = *on;
    return Done{};
}

std::string shown_encryption(const Configuration& config) {
    return on_off(config.encryption_enabled);
}

Status take_encryption(Configuration& config, std::string_view value, int) {
    const auto on = on_off_value(value);
    if (!on) {
        return refused("encryption", "on or off", value);
    }
    config.encryption_enabled = *on;
    return Done{};
}

// Row order is the order of show's lines and of the names in the unknown-setting error. A new row
// reaches show and set by itself, but config_usage_text lists the settings by hand and the tests
// expect seven lines.
constexpr Setting settings[] = {
    {"port", shown_port, take_port},
    {"device", shown_device, take_device},
    {"hex-file", shown_hex_file, take_hex_file},
    {"exit-setting", shown_exit_setting, take_exit_setting},
    {"verify", shown_verify, take_verify},
    {"prompt-on-exit", shown_prompt, take_prompt},
    {"encryption", shown_encryption, take_encryption},
};

std::string setting_names() {
    std::string names;
    for (const Setting& setting : settings) {
        names += (names.empty() ? "" : ", ") + std::string(setting.name);
    }
    return names;
}

} // namespace

bool is_config_command(std::string_view word) {
    return word == "config";
}

// Word 0 is skipped unread; is_config_command is the check for it. The other words are gathered
// before they are judged, so "config list -h" gives help, not an error.
Result<ConfigCommand> parse_config_command(const std::vector<std::string>& words) {
    ConfigCommand command;
    std::vector<std::string> rest;
    for (std::size_t index = 1; index < words.size(); ++index) {
        if (words[index] == "--help" || words[index] == "-h") {
            // The action stays at its default, show, so the caller must look at help first:
            // run_config_command does not.
            command.help = true;
            return command;
        }
        rest.push_back(words[index]);
    }
    if (rest.empty()) {
        return usage_error("morvex config needs show or set");
    }
    if (rest.front() == "show") {
        if (rest.size() > 1) {
            return usage_error("morvex config show takes nothing more (" + rest[1] + ")");
        }
        command.action = ConfigCommand::Action::show;
        return command;
    }
    if (rest.front() == "set") {
        // The three words are set itself, NAME and VALUE, so a value containing a blank must
        // arrive as one word.
        if (rest.size() != 3) {
            return usage_error("morvex config set needs NAME VALUE");
        }
        command.action = ConfigCommand::Action::set;
        command.name = rest[1];
        command.value = rest[2];
        return command;
    }
    return usage_error("morvex config takes show or set, not " + rest.front());
}

// The ports and devices are plain text here, while the refusals build theirs from port_count and
// the catalogue, so a change there has to be repeated by hand.
std::string config_usage_text() {
    return "usage: morvex config show\n"
           "       morvex config set NAME VALUE\n"
           "\n"
           "The start-up settings in " +
           std::string(configuration_file_name) +
           " in the current folder, as the full screen's\n"
           "configuration menu shows and saves them:\n"
           "\n"
           "  port            1, 2 or ask\n"
           "  device          ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00 or ask\n"
           "  hex-file        a .HEX file name (the extension may be left out) or ask\n"
           "  exit-setting    the port's settings at exit, e.g. 4800,N,8,1 or 9600,E,7,1\n"
           "  verify          all or defined\n"
           "  prompt-on-exit  on or off\n"
           "  encryption      on or off\n"
           "\n"
           "Exit status: 0 done, 2 usage, 3 the file could not be written.\n";
}

std::vector<std::string> configuration_settings(const Configuration& config) {
    std::vector<std::string> lines;
    for (const Setting& setting : settings) {
        lines.push_back(std::string(setting.name) + " " + setting.shown(config));
    }
    return lines;
}

// Works on its own copy, so a refusal leaves the caller's record untouched. Names must match
// exactly, case included.
Result<Configuration> set_configuration_value(Configuration config, std::string_view name,
                                              std::string_view value, int port_count) {
    const auto* setting = std::find_if(std::begin(settings), std::end(settings),
                                       [&](const Setting& entry) { return entry.name == name; });
    if (setting == std::end(settings)) {
        return usage_error("unknown setting " + std::string(name) +
                           " (the settings: " + setting_names() + ")");
    }
    // Done whichever setting is named: setting only the port on a record with 0 also saves 5. When
    // exit-setting itself is named, take then overwrites the 5.
    if (config.exit_setting == 0) {
        config.exit_setting = 5;
    }
    if (const Status taken = setting->take(config, value, port_count); !taken) {
        return taken.error();
    }
    return config;
}

int run_config_command(const ConfigCommand& command, const BatchSinks& sinks,
                       FileOperations& files) {
    const int port_count = ControllerState{}.port_count;
    // Needed for set as well: the file is written as a whole record, so the six settings not named
    // must be carried over.
    const Configuration config = read_configuration_file(port_count);
    if (command.action == ConfigCommand::Action::show) {
        for (const std::string& line : configuration_settings(config)) {
            sinks.result(line);
        }
        return ExitStatus::done;
    }
    const auto changed = set_configuration_value(config, command.name, command.value, port_count);
    if (!changed) {
        sinks.error(changed.error().what);
        return ExitStatus::usage;
    }
    if (const Status written = write_configuration_file(changed.value(), files); !written.ok()) {
        sinks.error(written.error().what);
        return ExitStatus::file_error;
    }
    return ExitStatus::done;
}

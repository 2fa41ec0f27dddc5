/*
 * Builds the controller's starting state in layers: fixed initial values, then the configuration
 * file, then the start-up arguments, each able to override the one before. The layers meet in
 * ctl.state, where the confirmed flags record whether port and device are already settled. The hex
 * file's name and its ready flag are set together, and a name that does not open is dropped from
 * the state.
 */
#include "shell/configuration.h"

#include <algorithm>
#include <cstdint>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "platform/ascii_text.h"
#include "platform/file_names.h"

namespace {

/// The port that "/COM" and the character after it stand for, limited to one that exists.
int port_of_argument(const std::string& argument, std::size_t com_at, int port_count) {
    // Skips the four characters of "/COM": in "/COM2" com_at is 0 and the digit stands at 4.
    const std::size_t digit_at = com_at + 4;
    if (digit_at >= argument.size() || argument[digit_at] < '0' || argument[digit_at] > '9') {
        return 1;
    }
    // One digit is read, so with four ports "/COM9" gives 4 and "/COM12" gives 1. The inner max
    // keeps the upper bound at 1 or more when port_count is 0, since clamp requires its bounds in
    // order.
    return std::clamp(argument[digit_at] - '0', 1, std::max(port_count, 1));
}

void set_initial_values(Controller& ctl) {
    auto& state = ctl.state;
    flush_code_buffer(ctl);
    ctl.screen().show_cursor(false);
    clear_encryption_buffer(ctl);

    state.encrypt_records = true;
    state.programmer_linked = true;
    state.gang_mode = false;
    state.operation_error = false;
    state.device_confirmed = false;
    state.port_confirmed = false;
    state.hex_file_ready = false;
    state.user_abort = false;
    state.programming_active = false;
    state.auto_sequence_active = false;
    state.step_failed = false;
    state.verify_all_active = false;
    state.buffer_has_data = false;
    state.reading_device = false;
    state.record_error = false;
    state.reset_reported = false;
    state.device_secured = false;
    state.chip_fault = false;
    state.link_status = LinkStatus::no_response;

    ctl.screen().text_colour(Colour::light_grey);

    state.hex_file_name.clear();
    state.buffer_source_text = Text::empty_buffer;
    state.checksum_text = "----";
    state.fill_percent = 0;
    state.highest_defined_address = 0;
}

} // namespace

// The order matters: the initial values clear the confirmed flags and the file name that the two
// later layers set.
void initialise_state(Controller& ctl) {
    set_initial_values(ctl);
    load_configuration(ctl);
    apply_configuration(ctl);
    if (!ctl.arguments.empty()) {
        apply_command_line(ctl);
    }
    // Comes last because both the configuration and an argument may have changed the device.
    ctl.state.bit_verify_supported = device_supports_bit_verify(ctl.state.device);
}

void load_configuration(Controller& ctl) {
    ctl.state.config = read_configuration_file(ctl.state.port_count);
}

// A start-up port or device of 0 means none was chosen; the selection and its confirmed flag then
// stay as they were.
void apply_configuration(Controller& ctl) {
    ControllerState& state = ctl.state;
    const Configuration& config = state.config;
    if (config.startup_port != 0) {
        state.port = static_cast<std::uint8_t>(config.startup_port);
        state.port_confirmed = true;
    }
    if (config.startup_device != 0) {
        state.device = config.startup_device;
        state.device_confirmed = true;
    }
    // A file that does not open is passed over for this run only; config keeps its name, so a
    // later save does not lose it.
    if (!config.startup_hex_file.empty() && test_hex_file(config.startup_hex_file)) {
        state.hex_file_name = config.startup_hex_file;
        state.hex_file_ready = true;
    }
}

// Expects upper case. The four tests are independent, so "A.HEX/COM2" names a file and a port at
// once.
StartupArgument read_startup_argument(const std::string& argument) {
    StartupArgument meaning;
    meaning.hex_file = argument.find(".HEX") != std::string::npos;
    meaning.com_at = argument.find("/COM");
    meaning.device = device_by_name(argument);
    meaning.ask_again = argument == "/C";
    return meaning;
}

void apply_command_line(Controller& ctl) {
    ControllerState& state = ctl.state;
    // The configured file was opened as it was applied; only a file named here is looked at.
    const bool kept_file_opens = state.hex_file_ready;
    bool file_named = false;
    // Later arguments win over earlier ones of the same kind.
    for (const std::string& given : ctl.arguments) {
        const std::string argument = ascii_upper_case(given);
        const StartupArgument meaning = read_startup_argument(argument);
        if (meaning.hex_file) {
            state.hex_file_name = argument;
            file_named = true;
        }
        if (meaning.com_at != std::string::npos) {
            // Sets the number without touching port_confirmed, so a port named here is only a
            // preselection unless the configuration had fixed one.
            state.port = static_cast<std::uint8_t>(
                port_of_argument(argument, meaning.com_at, state.port_count));
        }
        if (meaning.device != 0) {
            state.device = static_cast<std::int16_t>(meaning.device);
        }
        if (meaning.ask_again) {
            state.port_confirmed = false;
            state.device_confirmed = false;
            state.hex_file_ready = false;
        }
    }
    // Settles the flag anew, whatever "/C" did to it in the loop; kept_file_opens was saved
    // beforehand for that reason. "/C" alone therefore keeps a configured file that opened.
    state.hex_file_ready = !state.hex_file_name.empty() &&
                           (file_named ? test_hex_file(state.hex_file_name) : kept_file_opens);
    if (!state.hex_file_ready) {
        state.hex_file_name.clear();
    }
}

void save_configuration(Controller& ctl, FileOperations& files) {
    // A failed save is not reported: the menu is left all the same and the settings still
    // hold for this run, and a refused or failed save leaves the old file as it was, so
    // the silence loses nothing.
    static_cast<void>(write_configuration_file(ctl.state.config, files));
}

bool test_hex_file(std::string_view name) {
    return check_readable_file(name).ok();
}

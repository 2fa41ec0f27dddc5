#include "shell/configuration.h"

#include <algorithm>
#include <cstdint>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "platform/ascii_text.h"
#include "platform/file_names.h"

namespace {

constexpr std::size_t port_offset = 0;
constexpr std::size_t device_offset = 2;
constexpr std::size_t exit_setting_offset = 4;
constexpr std::size_t name_offset = 6;
constexpr std::size_t name_capacity = 255;
constexpr std::size_t verify_offset = 262;
constexpr std::size_t prompt_offset = 263;
constexpr std::size_t encryption_offset = 264;

void put_int16(std::string& bytes, std::size_t offset, std::int16_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<char>(word & 0xFF);
    bytes[offset + 1] = static_cast<char>(word >> 8);
}

std::int16_t int16_at(std::string_view bytes, std::size_t offset) {
    const auto low = static_cast<std::uint8_t>(bytes[offset]);
    const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

std::optional<bool> flag_at(std::string_view bytes, std::size_t offset) {
    const auto byte = static_cast<std::uint8_t>(bytes[offset]);
    if (byte > 1) {
        return std::nullopt;
    }
    return byte == 1;
}

/// The port that "/COM" and the character after it stand for, limited to one that exists.
int port_of_argument(const std::string& argument, std::size_t com_at, int port_count) {
    const std::size_t digit_at = com_at + 4;
    if (digit_at >= argument.size() || argument[digit_at] < '0' || argument[digit_at] > '9') {
        return 1;
    }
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

std::string encode_configuration(const Configuration& config) {
    std::string bytes(configuration_record_size, '\0');
    put_int16(bytes, port_offset, config.startup_port);
    put_int16(bytes, device_offset, config.startup_device);
    put_int16(bytes, exit_setting_offset, config.exit_setting);
    const std::size_t length = std::min(config.startup_hex_file.size(), name_capacity);
    bytes[name_offset] = static_cast<char>(length);
    std::copy_n(config.startup_hex_file.begin(), length, bytes.begin() + name_offset + 1);
    bytes[verify_offset] = config.verify_all_locations ? 1 : 0;
    bytes[prompt_offset] = config.prompt_on_exit ? 1 : 0;
    bytes[encryption_offset] = config.encryption_enabled ? 1 : 0;
    return bytes;
}

std::optional<Configuration> decode_configuration(std::string_view bytes, int port_count) {
    if (bytes.size() < configuration_record_size) {
        return std::nullopt;
    }
    Configuration config;
    config.startup_port = int16_at(bytes, port_offset);
    config.startup_device = int16_at(bytes, device_offset);
    config.exit_setting = int16_at(bytes, exit_setting_offset);
    const auto length = static_cast<std::uint8_t>(bytes[name_offset]);
    config.startup_hex_file = std::string(bytes.substr(name_offset + 1, length));
    const auto verify = flag_at(bytes, verify_offset);
    const auto prompt = flag_at(bytes, prompt_offset);
    const auto encryption = flag_at(bytes, encryption_offset);
    if (config.startup_port < 0 || config.startup_port > port_count || config.startup_device < 0 ||
        config.startup_device > device_count || config.exit_setting < 0 ||
        config.exit_setting >= exit_setting_count || !verify || !prompt || !encryption) {
        return std::nullopt;
    }
    config.verify_all_locations = *verify;
    config.prompt_on_exit = *prompt;
    config.encryption_enabled = *encryption;
    return config;
}

void initialise_state(Controller& ctl) {
    set_initial_values(ctl);
    load_configuration(ctl);
    apply_configuration(ctl);
    if (!ctl.arguments.empty()) {
        apply_command_line(ctl);
    }
    ctl.state.bit_verify_supported = device_supports_bit_verify(ctl.state.device);
}

void load_configuration(Controller& ctl) {
    const auto bytes = read_file_head(configuration_file_name, configuration_record_size,
                                      largest_configuration_file);
    std::optional<Configuration> config;
    if (bytes) {
        config = decode_configuration(bytes.value(), ctl.state.port_count);
    }
    ctl.state.config = config.value_or(Configuration{});
}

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
    if (!config.startup_hex_file.empty() && test_hex_file(config.startup_hex_file)) {
        state.hex_file_name = config.startup_hex_file;
        state.hex_file_ready = true;
    }
}

void apply_command_line(Controller& ctl) {
    ControllerState& state = ctl.state;
    // The configured file was opened as it was applied; only a file named here is looked at.
    const bool kept_file_opens = state.hex_file_ready;
    bool file_named = false;
    for (const std::string& given : ctl.arguments) {
        const std::string argument = ascii_upper_case(given);
        if (argument.find(".HEX") != std::string::npos) {
            state.hex_file_name = argument;
            file_named = true;
        }
        if (const auto com_at = argument.find("/COM"); com_at != std::string::npos) {
            state.port =
                static_cast<std::uint8_t>(port_of_argument(argument, com_at, state.port_count));
        }
        if (const int device = device_by_name(argument); device != 0) {
            state.device = static_cast<std::int16_t>(device);
        }
        if (argument == "/C") {
            state.port_confirmed = false;
            state.device_confirmed = false;
            state.hex_file_ready = false;
        }
    }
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
    const auto path = resolve_for_creation(configuration_file_name);
    if (!path) {
        return;
    }
    static_cast<void>(
        write_whole_file(path.value(), encode_configuration(ctl.state.config), files));
}

bool test_hex_file(std::string_view name) {
    return check_readable_file(name).ok();
}

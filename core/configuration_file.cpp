/*
 * Turns the start-up settings into a fixed 265-byte record and back, and reads and writes the file
 * that holds it. Encoding and decoding share one set of offsets and mirror each other field by
 * field, so a layout change must reach both. Reading falls back to a default Configuration when
 * the file or its record is unusable, while writing hands its errors to the caller.
 */
#include "core/configuration_file.h"

#include <algorithm>
#include <cstdint>

#include "core/device_catalogue.h"
#include "platform/file_names.h"

namespace {

constexpr std::size_t port_offset = 0;
constexpr std::size_t device_offset = 2;
constexpr std::size_t exit_setting_offset = 4;
constexpr std::size_t name_offset = 6;
// The most a single length byte can state. The name field then fills 6 to 261 (6 + 1 + 255 = 262),
// which is where the flags begin.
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
    // Both bytes go through an unsigned type first: where char is signed, a low byte of 0xFF would
    // otherwise become -1 and set the high bits too.
    const auto low = static_cast<std::uint8_t>(bytes[offset]);
    const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// Empty means a byte that is neither 0 nor 1, which is different from a flag that is false.
std::optional<bool> flag_at(std::string_view bytes, std::size_t offset) {
    const auto byte = static_cast<std::uint8_t>(bytes[offset]);
    if (byte > 1) {
        return std::nullopt;
    }
    return byte == 1;
}

} // namespace

std::string encode_configuration(const Configuration& config) {
    // Starting from zeros fills the rest of the name field, so a shorter name leaves nothing
    // undefined behind it.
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
    // Read unsigned, the length is at most 255, so the name ends by offset 262 and stays within
    // the size checked above.
    const auto length = static_cast<std::uint8_t>(bytes[name_offset]);
    config.startup_hex_file = std::string(bytes.substr(name_offset + 1, length));
    const auto verify = flag_at(bytes, verify_offset);
    const auto prompt = flag_at(bytes, prompt_offset);
    const auto encryption = flag_at(bytes, encryption_offset);
    // The tests on verify, prompt and encryption ask whether a flag could be read, not whether it
    // is set; a stored 0 passes.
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

Configuration read_configuration_file(int port_count) {
    const auto bytes = read_file_head(configuration_file_name, configuration_record_size,
                                      largest_configuration_file);
    std::optional<Configuration> config;
    if (bytes) {
        config = decode_configuration(bytes.value(), port_count);
    }
    // The record counts as a whole: one value out of range, such as a device of 6, brings back the
    // defaults for the other settings too.
    return config.value_or(Configuration{});
}

Status write_configuration_file(const Configuration& config, FileOperations& files) {
    const auto path = resolve_for_creation(configuration_file_name);
    if (!path) {
        return path.error();
    }
    return write_whole_file(path.value(), encode_configuration(config), files);
}

#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>

#include "platform/serial_device.h"

struct DeviceInfo {
    std::string_view name;
    std::string_view part_number;
    std::int32_t rom_size;
    std::string_view rom_size_label;
    std::uint8_t encryption_last_index;
    std::int16_t list_position;
    std::int16_t next_device;
    std::int16_t previous_device;
    std::int16_t reply_wait_units;
    std::string_view command_name;
};

inline constexpr int device_count = 5;

/// A device number, 1..5, as a parameter. It takes a value of the width the controller
/// state, the configuration and the catalogue keep a device number in (std::int16_t), and
/// of no other integer type, so that a help topic, a colour or a count cannot be passed
/// for one; a number of another type is made one with DeviceNumber::of.
class DeviceNumber {
  public:
    constexpr DeviceNumber(std::int16_t number) : number_(number) {}
    template <std::integral Other>
    requires(!std::same_as<Other, std::int16_t>) DeviceNumber(Other)
    = delete;

    static constexpr DeviceNumber of(int number) {
        return DeviceNumber(static_cast<std::int16_t>(number));
    }
    constexpr int number() const { return number_; }
    bool operator==(const DeviceNumber&) const = default;

  private:
    std::int16_t number_;
};

namespace Device {
inline constexpr std::int16_t zt3a01 = 1;
inline constexpr std::int16_t zt3a20 = 2;
inline constexpr std::int16_t zt6b20 = 3;
inline constexpr std::int16_t zt5b10 = 4;
inline constexpr std::int16_t zt3a00 = 5;
} // namespace Device

/// The five supported devices, indexed 1..5 (index 0 is unused so that device numbers
/// index the table directly).
extern const std::array<DeviceInfo, device_count + 1> device_catalogue;

/// The row of a device number 1..5; any other number gives ZT5B10's row.
const DeviceInfo& device_info(DeviceNumber device);

/// The device number whose name matches exactly, or 0.
int device_by_name(std::string_view name);

struct ExitSetting {
    std::string_view label;
    std::uint8_t serial_init_byte;
};

inline constexpr int exit_setting_count = 13;

/// The serial parameters the port is left in at exit, indexed by config.exit_setting.
extern const std::array<ExitSetting, exit_setting_count> exit_settings;

/// The row for an index; out-of-range indexes behave as row 0.
const ExitSetting& exit_setting(int index);

/// The line parameters that a BIOS serial initialisation byte stands for.
LineParameters decode_serial_init_byte(std::uint8_t byte);

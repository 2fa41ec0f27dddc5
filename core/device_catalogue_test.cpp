/*
 * Checks that the catalogue's hand-written tables agree with themselves: the links between devices
 * with their list positions, and the exit-setting bytes with their labels.
 */
#include "core/device_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Follows one link field, chosen by member pointer, from a starting device. It collects
// device_count + 1 names, so in an unbroken ring the sixth repeats the first.
std::vector<std::string> walk(int start, std::int16_t DeviceInfo::*step) {
    std::vector<std::string> names;
    int device = start;
    for (int visited = 0; visited <= device_count; ++visited) {
        names.emplace_back(device_info(DeviceNumber::of(device)).name);
        device = device_info(DeviceNumber::of(device)).*step;
    }
    return names;
}

TEST(DeviceCatalogue, TheChooserRowWrapsBothWaysInListOrder) {
    EXPECT_EQ(
        walk(Device::zt5b10, &DeviceInfo::next_device),
        (std::vector<std::string>{"ZT5B10", "ZT6B20", "ZT3A00", "ZT3A01", "ZT3A20", "ZT5B10"}));
    EXPECT_EQ(
        walk(Device::zt5b10, &DeviceInfo::previous_device),
        (std::vector<std::string>{"ZT5B10", "ZT3A20", "ZT3A01", "ZT3A00", "ZT6B20", "ZT5B10"}));
    for (int device = 1; device <= device_count; ++device) {
        SCOPED_TRACE(device);
        const DeviceInfo& info = device_info(DeviceNumber::of(device));
        // Position 5 wraps to 1 (5 % 5 + 1), so ZT3A20 must lead to ZT5B10; the others lead to the
        // next higher position.
        EXPECT_EQ(device_info(info.next_device).list_position, info.list_position % 5 + 1);
        EXPECT_EQ(device_by_name(info.name), device);
    }
}

// Each row's byte must stand for the parameters its label shows, as the configuration
// menu shows the label and the exit leaves the port in the byte's setting.
TEST(ExitSettings, EveryByteMatchesItsLabel) {
    for (int index = 0; index < exit_setting_count; ++index) {
        SCOPED_TRACE(index);
        const ExitSetting& row = exit_setting(index);
        const LineParameters settings = decode_serial_init_byte(row.serial_init_byte);
        std::string label = std::to_string(settings.baud) + "," + settings.parity + "," +
                            std::to_string(settings.data_bits) + "," +
                            std::to_string(settings.stop_bits);
        // Labels are right-aligned to ten characters: "300,N,8,1" has nine and gains one space.
        // The text must not be longer than ten, as the subtraction is unsigned.
        label.insert(0, 10 - label.size(), ' ');
        EXPECT_EQ(label, row.label);
    }
    // Index 0 has to act like index 5, so the two rows must keep the same byte.
    EXPECT_EQ(exit_setting(0).serial_init_byte, 0xD3);
    EXPECT_EQ(exit_setting(5).serial_init_byte, 0xD3);
}

} // namespace

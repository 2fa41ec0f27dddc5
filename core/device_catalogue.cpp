/*
 * Holds the device and exit-setting tables and looks rows up by number or name. A row's position
 * is its key, so reordering rows changes what stored device numbers and exit settings select.
 * Numbers outside a table fall back to a fixed row, so callers get a valid reference either way.
 */
#include "core/device_catalogue.h"

// next_device and previous_device hold device numbers that form one ring in list_position order:
// 4, 3, 5, 1, 2 and back to 4. A new row has to be linked in both directions.
const std::array<DeviceInfo, device_count + 1> device_catalogue = {{
    {"", "", 0, "", 0, 0, 0, 0, 0, ""},
    {"ZT3A01", "SZT3A01", 2048, "2k", 15, 4, 2, 5, 3, "ZT3A01"},
    {"ZT3A20", "SZT3A20", 2048, "2k", 15, 5, 4, 1, 3, "ZT3A20"},
    {"ZT6B20", "SZT6B20", 8192, "8k", 31, 2, 5, 4, 10, "ZT6B20"},
    {"ZT5B10", "SZT5B10", 4096, "4k", 31, 1, 3, 2, 6, "ZT5B10"},
    {"ZT3A00", "SZT3A00", 1024, "1k", 15, 3, 1, 3, 3, "ZT3A01"},
}};

const DeviceInfo& device_info(DeviceNumber device) {
    const int number = device.number();
    if (number < 1 || number > device_count) {
        return device_catalogue[Device::zt5b10];
    }
    return device_catalogue[static_cast<std::size_t>(number)];
}

int device_by_name(std::string_view name) {
    for (int device = 1; device <= device_count; ++device) {
        if (device_catalogue[static_cast<std::size_t>(device)].name == name) {
            return device;
        }
    }
    return 0;
}

const std::array<ExitSetting, exit_setting_count> exit_settings = {{
    {"4800,N,8,1", 0xD3},
    {" 300,N,8,1", 0x53},
    {" 600,N,8,1", 0x73},
    {"1200,N,8,1", 0x93},
    {"2400,N,8,1", 0xB3},
    {"4800,N,8,1", 0xD3},
    {"9600,N,8,1", 0xF3},
    {" 300,E,7,1", 0x5A},
    {" 600,E,7,1", 0x7A},
    {"1200,E,7,1", 0x9A},
    {"2400,E,7,1", 0xBA},
    {"4800,E,7,1", 0xDA},
    {"9600,E,7,1", 0xFA},
}};

const ExitSetting& exit_setting(int index) {
    if (index < 0 || index >= exit_setting_count) {
        return exit_settings[0];
    }
    return exit_settings[static_cast<std::size_t>(index)];
}

// Takes the byte apart from the top: three bits of rate index, two of parity, one of stop bits,
// two of data bits. 0xFA is 111 11 0 10: rate index 7, parity E, one stop bit, seven data bits.
LineParameters decode_serial_init_byte(std::uint8_t byte) {
    LineParameters settings{};
    settings.baud = line_rates[(byte >> 5) & 0x07];
    const int parity_bits = (byte >> 3) & 0x03;
    settings.parity = parity_bits == 1 ? 'O' : parity_bits == 3 ? 'E' : 'N';
    settings.stop_bits = (byte & 0x04) != 0 ? 2 : 1;
    settings.data_bits = (byte & 0x03) == 2 ? 7 : (byte & 0x03) == 3 ? 8 : 5 + (byte & 0x03);
    return settings;
}

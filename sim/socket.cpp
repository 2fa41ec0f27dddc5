/*
 * Looks up part types in the fixed table and simulates the memory of the part in the socket.
 * Programming ANDs values into the ROM and the encryption array, so bits only ever go from 1 to 0;
 * read combines both, while stored and first_programmed see the bare ROM. The security bit 1 and
 * fault fields are not consulted here, so a caller has to apply them itself.
 */
#include "sim/socket.h"

const PartType* part_type_by_name(std::string_view name) {
    for (const auto& type : part_types) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

const PartType* part_type_by_command_name(std::string_view command_name) {
    for (const auto& type : part_types) {
        // Both names must match: "ZT3A01" then cannot find ZT3A00, which shares that command name,
        // whatever the table order.
        if (type.name == command_name && type.command_name == command_name) {
            return &type;
        }
    }
    return nullptr;
}

std::string part_type_names() {
    std::string names;
    for (const auto& type : part_types) {
        names += names.empty() ? "" : ", ";
        names += type.name;
    }
    return names;
}

SocketDevice SocketDevice::blank(const PartType& type) {
    SocketDevice device;
    // Only the address is kept, so the type must outlive the device.
    device.type = &type;
    device.rom.assign(static_cast<std::size_t>(type.rom_size), 0xFF);
    device.encryption.assign(static_cast<std::size_t>(type.array_size), 0xFF);
    return device;
}

std::uint8_t SocketDevice::stored(int address) const {
    if (address < 0 || static_cast<std::size_t>(address) >= rom.size()) {
        return 0xFF;
    }
    return rom[static_cast<std::size_t>(address)];
}

std::uint8_t SocketDevice::read(int address) const {
    if (security_bit_2) {
        return 0xFF;
    }
    const std::uint8_t value = stored(address);
    if (encryption.empty()) {
        return value;
    }
    const auto last_index = static_cast<int>(encryption.size()) - 1;
    // The mask works as a remainder only because array sizes are powers of two: with 16 entries,
    // address 0x13 AND 15 selects entry 3.
    const std::uint8_t table = encryption[static_cast<std::size_t>(address & last_index)];
    return static_cast<std::uint8_t>(value ^ table ^ 0xFF);
}

ProgramResult SocketDevice::program(int address, std::uint8_t value) {
    if (address < 0 || static_cast<std::size_t>(address) >= rom.size()) {
        return value == 0xFF ? ProgramResult::done : ProgramResult::outside_rom;
    }
    auto& cell = rom[static_cast<std::size_t>(address)];
    // The bits that can be cleared stay cleared even when the result is cannot_take: 0x33
    // programmed with 0x3C leaves 0x30.
    cell = static_cast<std::uint8_t>(cell & value);
    return cell == value ? ProgramResult::done : ProgramResult::cannot_take;
}

std::optional<int> SocketDevice::first_programmed(int size) const {
    for (int address = 0; address < size; ++address) {
        if (stored(address) != 0xFF) {
            return address;
        }
    }
    return std::nullopt;
}

bool SocketDevice::program_array(const std::array<std::uint8_t, 32>& entries) {
    bool taken = true;
    for (std::size_t index = 0; index < encryption.size() && index < entries.size(); ++index) {
        encryption[index] = static_cast<std::uint8_t>(encryption[index] & entries[index]);
        // The AND above comes first and the loop goes on after a mismatch, so one bad entry does
        // not keep later ones from being programmed.
        taken = taken && encryption[index] == entries[index];
    }
    return taken;
}

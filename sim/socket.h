#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A device type as the simulated programmer knows it. The programmer is addressed by
/// the command name; ZT3A00 answers to the name of ZT3A01 and has half its ROM.
struct PartType {
    std::string_view name;
    std::string_view command_name;
    int rom_size;
    int array_size;
};

inline constexpr std::array<PartType, 5> part_types = {{
    {"ZT3A01", "ZT3A01", 2048, 16},
    {"ZT3A20", "ZT3A20", 2048, 16},
    {"ZT6B20", "ZT6B20", 8192, 32},
    {"ZT5B10", "ZT5B10", 4096, 32},
    {"ZT3A00", "ZT3A01", 1024, 16},
}};

/// The type of that name (exact, upper case), or nullptr.
const PartType* part_type_by_name(std::string_view name);
/// The type the programmer takes a command name for, or nullptr for a name it does not know.
const PartType* part_type_by_command_name(std::string_view command_name);
/// Every type's name, in table order, separated by ", ".
std::string part_type_names();

enum class ProgramResult { done, cannot_take, outside_rom };

/// The part in the programmer's socket. Erased cells read 0xFF and programming can only
/// clear bits. Addresses past the part's own ROM (a ZT3A00 driven as a ZT3A01) read 0xFF
/// and take nothing but 0xFF.
struct SocketDevice {
    const PartType* type = &part_types[3];
    std::vector<std::uint8_t> rom;
    std::vector<std::uint8_t> encryption;
    bool security_bit_1 = false;         // refuses further programming of the ROM and the array
    bool security_bit_2 = false;         // every location reads as 0xFF
    bool foreign = false;                // not of the maker's brand
    bool faulty = false;                 // every operation reports a chip fault
    std::optional<int> verify_fails_at;  // a weak cell: verify fails there whatever it holds
    std::optional<int> program_fails_at; // a dead cell: programming fails there, nothing taken

    /// A blank part: ROM and encryption array all 0xFF, no security bits.
    static SocketDevice blank(const PartType& type);

    bool secured() const { return security_bit_1 || security_bit_2; }
    /// The stored value (0xFF past the part's ROM).
    std::uint8_t stored(int address) const;
    /// What a read returns: 0xFF with security bit 2, else v XOR t XOR 0xFF with t the
    /// encryption entry of (address AND last index); an erased array leaves v unchanged.
    std::uint8_t read(int address) const;
    /// Clears the bits that value has clear; cannot_take when value needs a bit set.
    ProgramResult program(int address, std::uint8_t value);
    /// The first address below size that is not erased, or nothing when all are.
    std::optional<int> first_programmed(int size) const;
    /// Programs the array from a 32-byte record (only the part's own entries count);
    /// false when an entry needed a bit set.
    bool program_array(const std::array<std::uint8_t, 32>& entries);
};

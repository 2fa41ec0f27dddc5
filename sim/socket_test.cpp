/*
 * Checks the simulated part against sizes and byte values written out by hand: the blank state of
 * each type, programming that can only clear bits, and reads through the encryption array and
 * security bit 2. The steps within a test build on each other, since every program call changes
 * the same device.
 */
#include "sim/socket.h"

#include <gtest/gtest.h>

namespace {

TEST(SimSocket, BlankPartsHaveTheSizesOfTheirType) {
    struct Case {
        std::string_view name;
        std::size_t rom;
        std::size_t array;
    };
    constexpr Case cases[] = {{"ZT3A01", 2048, 16},
                              {"ZT3A20", 2048, 16},
                              {"ZT6B20", 8192, 32},
                              {"ZT5B10", 4096, 32},
                              {"ZT3A00", 1024, 16}};
    for (const auto& entry : cases) {
        const auto device = SocketDevice::blank(*part_type_by_name(entry.name));
        EXPECT_EQ(device.rom.size(), entry.rom) << entry.name;
        EXPECT_EQ(device.encryption.size(), entry.array) << entry.name;
        EXPECT_FALSE(device.first_programmed(static_cast<int>(entry.rom))) << entry.name;
    }
    // ZT3A00 shares this command name but must not be the one found.
    EXPECT_EQ(part_type_by_command_name("ZT3A01")->name, "ZT3A01");
    EXPECT_EQ(part_type_by_command_name("ZT3A00"), nullptr) << "no command names it";
}

TEST(SimSocket, ProgrammingClearsBitsOnly) {
    auto device = SocketDevice::blank(*part_type_by_name("ZT3A00"));
    EXPECT_EQ(device.program(10, 0xF3), ProgramResult::done);
    // Going from 0xF3 to 0x33 only clears the top two bits.
    EXPECT_EQ(device.program(10, 0x33), ProgramResult::done);
    // 0x3C needs bits 2 and 3, which 0x33 has already lost; the AND leaves 0x30.
    EXPECT_EQ(device.program(10, 0x3C), ProgramResult::cannot_take);
    EXPECT_EQ(device.stored(10), 0x30) << "the bits it could clear are cleared";
    EXPECT_EQ(device.first_programmed(1024), 10);
    // Past the part's own ROM nothing but the erased value fits.
    EXPECT_EQ(device.program(1500, 0xFF), ProgramResult::done);
    EXPECT_EQ(device.program(1500, 0x00), ProgramResult::outside_rom);
    EXPECT_EQ(device.read(1500), 0xFF);
}

TEST(SimSocket, ReadsThroughTheEncryptionArrayAndTheReadProtection) {
    auto device = SocketDevice::blank(*part_type_by_name("ZT3A20"));
    device.rom[0x13] = 0x5A;
    EXPECT_EQ(device.read(0x13), 0x5A) << "an erased array changes nothing";
    std::array<std::uint8_t, 32> entries{};
    entries.fill(0xFF);
    entries[3] = 0x0F;
    entries[19] = 0x00; // beyond the 16 entries of this part: ignored
    EXPECT_TRUE(device.program_array(entries));
    EXPECT_EQ(device.read(0x13), 0x5A ^ 0x0F ^ 0xFF) << "0x13 AND 15 selects entry 3";
    // This cell is still erased, so the read gives the table entry itself, 0x0F.
    EXPECT_EQ(device.read(0x03), 0xFF ^ 0x0F ^ 0xFF);
    entries[3] = 0xF0;
    // The failed attempt still clears bits: 0x0F AND 0xF0 leaves the entry at 0x00.
    EXPECT_FALSE(device.program_array(entries)) << "0x0F cannot become 0xF0";
    device.security_bit_2 = true;
    EXPECT_EQ(device.read(0x13), 0xFF);
    EXPECT_EQ(device.stored(0x13), 0x5A);
}

} // namespace

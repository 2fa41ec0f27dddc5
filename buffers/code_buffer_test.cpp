/*
 * Tests the buffer passes on a fresh bench, whose code buffer starts undefined and whose
 * encryption table starts as "FF". fill() writes locations from a spaced text and locations()
 * reads them back in the same form, so that expected contents can be written as they would be
 * read. The cases concentrate on the edges: runs of FF, the first and last locations, ROM sizes
 * smaller than the buffer, and tables of 16 and 32 entries.
 */
#include "buffers/code_buffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "core/device_catalogue.h"

namespace {

/// Locations from a text of space-separated two-character items, stored from address 0.
void fill(Controller& ctl, const std::string& items, int from = 0) {
    std::istringstream stream(items);
    std::string item;
    int address = from;
    while (stream >> item) {
        // Each item must have at least two characters, as both are taken without a check; ".."
        // stores an undefined location.
        ctl.code_buffer.locations[static_cast<std::size_t>(address++)] = {item[0], item[1]};
    }
}

std::string locations(const Controller& ctl, int from, int count) {
    std::string text;
    for (int address = from; address < from + count; ++address) {
        const auto& location = ctl.code_buffer.locations[static_cast<std::size_t>(address)];
        // The blank goes in front of every item but the first, so the text has none at its end.
        text += (text.empty() ? "" : " ") + std::string(location_text(location));
    }
    return text;
}

TEST(UndefineBlankBytes, KeepsOnlyALoneFfBetweenDefinedBytes) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"12 FF 34", "12 FF 34"},
        {"12 FF FF 34", "12 .. .. 34"},
        {".. FF 34", ".. .. 34"},
        {"12 FF ..", "12 .. .."},
        {"12 FF FF FF 34", "12 .. .. .. 34"},
        {"FF 12 FF FF", ".. 12 .. .."},
        {"FF FF 12", ".. .. 12"},
        {"00 FF 00 FF 00", "00 FF 00 FF 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Bench bench;
        // The added ".." lands on address 99, so the case itself starts at 100 with an undefined
        // predecessor. That is why the leading FF of "FF 12 FF FF" is cleared here, though it
        // would stay at location 0.
        fill(bench.controller(), std::string(".. ") + c.before, 99);
        undefine_blank_bytes(bench.controller());
        // n items take 3n - 1 characters, so the division gives n - 1: the 8 characters of "12 FF
        // 34" give 2, plus 1 makes 3.
        EXPECT_EQ(locations(bench.controller(), 100, 1 + std::string(c.before).size() / 3),
                  c.after);
    }
}

TEST(UndefineBlankBytes, ClearsAnFfAtTheEndOfEveryLowerLocation) {
    Bench bench;
    Controller& ctl = bench.controller();
    fill(ctl, "12 FF", 2046); // the last ROM location of a 2 KiB device
    fill(ctl, "34 FF", 8190); // location 8192 beyond it stays undefined
    fill(ctl, "FF 12");       // location 0 has no predecessor to lose its FF to
    // The rule takes no account of the selected device, so one call treats all three places.
    undefine_blank_bytes(ctl);
    EXPECT_EQ(locations(ctl, 0, 2), "FF 12");
    EXPECT_EQ(locations(ctl, 2046, 3), "12 .. ..");
    EXPECT_EQ(locations(ctl, 8190, 3), "34 .. ..");
}

TEST(MeasureCodeBuffer, FigureFillAndChecksumOverTheRomOnly) {
    struct Case {
        const char* label;
        int device;
        int defined;
        const char* value;
        bool has_data;
        int highest;
        int fill_percent;
        int checksum;
    };
    // Undefined bytes add 255 each to the checksum: an empty 2 KiB gives 2048 * 255 = 0x7F800,
    // kept as 0xF800. The fill of half of 8 KiB is 4096 / 81 = 50, where 81 is (8192 - 6) / 100.
    // In the last case only the first 4096 bytes of the image count.
    const Case cases[] = {
        {"empty 2 KiB", Device::zt3a20, 0, "00", false, 0, 0, 0xF800},
        {"1000 bytes of 2 KiB", Device::zt3a20, 1000, "01", true, 999, 50,
         (1000 + 1048 * 255) & 0xFFFF},
        {"full 2 KiB of zeros", Device::zt3a20, 2048, "00", true, 2047, 100, 0},
        {"half of 8 KiB", Device::zt6b20, 4096, "02", true, 4095, 50, (8192 + 4096 * 255) & 0xFFFF},
        {"full 1 KiB", Device::zt3a00, 1024, "FF", true, 1023, 100, (1024 * 255) & 0xFFFF},
        {"8 KiB image on a 4 KiB device", Device::zt5b10, 8192, "00", true, 4095, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = static_cast<std::int16_t>(c.device);
        for (int address = 0; address < c.defined; ++address) {
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] = {c.value[0], c.value[1]};
        }
        measure_code_buffer(ctl);
        EXPECT_EQ(ctl.state.buffer_has_data, c.has_data);
        EXPECT_EQ(ctl.state.highest_defined_address, c.highest);
        EXPECT_EQ(ctl.state.fill_percent, c.fill_percent);
        EXPECT_EQ(ctl.state.checksum, c.checksum);
        // The measuring pass leaves the address on the last ROM location, whether or not that one
        // is defined.
        EXPECT_EQ(ctl.state.current_address, device_info(DeviceNumber::of(c.device)).rom_size - 1);
        // Undefined locations must count as 0xFF without being reported as unreadable text.
        EXPECT_FALSE(ctl.state.operation_error);
    }
}

TEST(CryptCodeBuffer, ComplementsTheXorWithTheTableAndUndoesItself) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt3a20; // 16-byte table: addresses 0x10, 0x20 use entry 0
    ctl.encryption_buffer.entries[5] = {'3', 'C'};
    ctl.encryption_buffer.entries[6] = {'3', 'C'};
    ctl.encryption_buffer.entries[7] = {'5', 'A'};
    ctl.encryption_buffer.entries[0] = {'0', '1'};
    fill(ctl, "A5 .. 5A", 5);
    fill(ctl, "10", 0x10);
    fill(ctl, "20", 0x20);

    crypt_rom_image(ctl);
    // A5 XOR 3C is 99, whose complement is 66. The undefined location becomes its table byte 3C.
    // 5A meets an equal table byte, which gives FF, stored as "..".
    EXPECT_EQ(locations(ctl, 5, 3), "66 3C ..");
    EXPECT_EQ(locations(ctl, 0, 1), "01"); // undefined: sent as the table byte
    // Address 0x10 AND 15 is 0, so entry 0 applies: 10 XOR 01 is 11, whose complement is EE.
    EXPECT_EQ(locations(ctl, 0x10, 1), "EE");
    EXPECT_EQ(locations(ctl, 0x20, 1), "DE");
    EXPECT_EQ(locations(ctl, 8, 1), ".."); // FF table entry leaves undefined alone

    // The second pass uses the same table, so 66 XOR 3C is 5A, whose complement is A5 again. The
    // ".." at address 7 counts as FF and returns to 5A.
    crypt_rom_image(ctl);
    EXPECT_EQ(locations(ctl, 5, 3), "A5 .. 5A"); // only the undefined FF stays undefined
    EXPECT_EQ(locations(ctl, 0, 1), "..");
    EXPECT_EQ(locations(ctl, 0x10, 1), "10");
    EXPECT_EQ(locations(ctl, 0x20, 1), "20");
    EXPECT_FALSE(ctl.state.operation_error);
}

TEST(CryptCodeBuffer, TellsItsProgressAtEverySixteenthLocationOfTheRom) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt3a00;
    std::vector<int> told;
    crypt_rom_image(ctl, [&](int address, int rom_size) {
        EXPECT_EQ(rom_size, 1024);
        told.push_back(address);
    });
    // A ROM of 1024 locations has 1024 / 16 = 64 such addresses, the last being 1008; the end
    // itself is not told.
    ASSERT_EQ(told.size(), 64u);
    for (std::size_t index = 0; index < told.size(); ++index) {
        EXPECT_EQ(told[index], static_cast<int>(16 * index));
    }
}

TEST(EncryptByte, UsesTheTableEntryOfTheAddressOnEachTableSize) {
    Bench bench;
    Controller& ctl = bench.controller();
    // The two entries differ in bit 4 of their index alone, so the result shows whether the mask
    // was 15 or 31.
    ctl.encryption_buffer.entries[0x03] = {'0', 'F'};
    ctl.encryption_buffer.entries[0x13] = {'F', '0'};
    ctl.state.device = Device::zt3a01;
    // With 16 entries, 0x13 falls back to entry 3, and a text of FF comes out as the table byte
    // 0F.
    EXPECT_EQ(location_text(encrypt_byte(ctl, {'F', 'F'}, 0x13)), "0F");
    ctl.state.device = Device::zt5b10;
    // With 32 entries, 0x33 AND 0x1F is 0x13, which picks F0.
    EXPECT_EQ(location_text(encrypt_byte(ctl, {'F', 'F'}, 0x33)), "F0");
    // 0x23 AND 0x1F is 3: A5 XOR 0F is AA, whose complement is 55.
    EXPECT_EQ(location_text(encrypt_byte(ctl, {'A', '5'}, 0x23)), "55");
    EXPECT_FALSE(ctl.state.operation_error);
}

} // namespace

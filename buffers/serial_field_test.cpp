/*
 * Checks a serial field's path from number to buffer: format words, encoding, placement and
 * patching. The encoding and placement tests loop over tables of cases and compare refusals word
 * for word, so rewording a message means changing its row here. Nothing is shared between the
 * tests: where a buffer is needed, the test builds its own, which starts with its locations
 * undefined. The patch tests compare the whole buffer with a copy taken before the patch, so a
 * stray write outside the field shows as well.
 */
#include "buffers/serial_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device_catalogue.h"

namespace {

// Turns bytes into upper-case pairs with one space between them, so 0x34, 0x12 gives "34 12". No
// bytes give the empty string, which is what the table of encodings expects beside a refusal.
std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += (text.empty() ? "" : " ");
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(SerialFormat, EveryWordParsesBackToItsFormat) {
    for (auto format : {SerialFormat::le16, SerialFormat::le32, SerialFormat::be32,
                        SerialFormat::bcd8, SerialFormat::ascii8}) {
        EXPECT_EQ(parse_serial_format(serial_format_word(format)), format);
    }
    // Words must match in case and in full: neither a capitalised word nor the start of one names
    // a format.
    EXPECT_EQ(parse_serial_format("LE16"), std::nullopt);
    EXPECT_EQ(parse_serial_format("bcd"), std::nullopt);
    EXPECT_EQ(parse_serial_format(""), std::nullopt);
}

TEST(EncodeSerial, LaysOutEachFormatUpToTheLargestNumberThatFits) {
    struct Case {
        std::int64_t number;
        SerialFormat format;
        const char* bytes;
        const char* refusal;
    };
    // Each format is tried at its largest number and at one more: 65535 and 65536 for le16,
    // 4294967295 and 4294967296 for the 32-bit formats, 99999999 and 100000000 for the decimal
    // ones. 0x01020304 has four different bytes, so a wrong byte order cannot pass. The -1 row
    // keeps a negative number from being wrapped round to FF FF.
    const Case cases[] = {
        {0x1234, SerialFormat::le16, "34 12", ""},
        {65535, SerialFormat::le16, "FF FF", ""},
        {65536, SerialFormat::le16, "", "serial number 65536 does not fit le16 (16 bits)"},
        {0x01020304, SerialFormat::le32, "04 03 02 01", ""},
        {4294967295, SerialFormat::le32, "FF FF FF FF", ""},
        {4294967296, SerialFormat::le32, "",
         "serial number 4294967296 does not fit le32 (32 bits)"},
        {0x01020304, SerialFormat::be32, "01 02 03 04", ""},
        {4294967295, SerialFormat::be32, "FF FF FF FF", ""},
        {4294967296, SerialFormat::be32, "",
         "serial number 4294967296 does not fit be32 (32 bits)"},
        {1234567, SerialFormat::bcd8, "01 23 45 67", ""},
        {42, SerialFormat::bcd8, "00 00 00 42", ""},
        {99999999, SerialFormat::bcd8, "99 99 99 99", ""},
        {100000000, SerialFormat::bcd8, "", "serial number 100000000 does not fit bcd8 (8 digits)"},
        {42, SerialFormat::ascii8, "30 30 30 30 30 30 34 32", ""},
        {99999999, SerialFormat::ascii8, "39 39 39 39 39 39 39 39", ""},
        {100000000, SerialFormat::ascii8, "",
         "serial number 100000000 does not fit ascii8 (8 digits)"},
        {-1, SerialFormat::le16, "", "serial number -1 does not fit le16 (16 bits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + std::string(serial_format_word(c.format)));
        const SerialBytes encoded = encode_serial(c.number, c.format);
        EXPECT_EQ(hex_bytes(encoded.bytes), c.bytes);
        EXPECT_EQ(encoded.refusal, c.refusal);
        // A refused number has no bytes, so its length says nothing about the field size.
        if (encoded.ok()) {
            EXPECT_EQ(static_cast<int>(encoded.bytes.size()), serial_field_size(c.format));
        }
    }
}

TEST(SerialPlacement, AFieldMustLieInsideTheRomAndOffTheImage) {
    CodeBuffer image;
    image.locations[0x100] = {'1', '2'};
    image.locations[0x101] = {'F', 'F'};
    // "FF" is a defined value like the others, although an erased location reads the same; the
    // bcd8 row at $07FC is refused for this location alone.
    image.locations[0x7FF] = {'0', '0'};
    struct Case {
        // An int and not a DeviceNumber, which cannot be built from an int directly; the loop
        // converts it with DeviceNumber::of.
        int device;
        int address;
        SerialFormat format;
        const char* refusal; ///< empty: accepted
    };
    // The accepted rows touch the limits: le32 at $0FFC ends on the ROM's last byte $0FFF, and
    // le16 at $00FE ends at $00FF, just before the image. An overlap names only the defined part,
    // so be32 at $0100 reports $0100-$0101 and not its whole span. The last row also covers the
    // defined $07FF, yet expects the ROM refusal, so the ROM check has to come before the overlap
    // check.
    const Case cases[] = {
        {Device::zt5b10, 0x0FFC, SerialFormat::le32, ""},
        {Device::zt5b10, 0x0102, SerialFormat::le16, ""},
        {Device::zt5b10, 0x00FE, SerialFormat::le16, ""},
        {Device::zt5b10, 0x0FFE, SerialFormat::le32,
         "serial field $0FFE-$1001 lies outside the ZT5B10's ROM ($0000-$0FFF)"},
        {Device::zt5b10, 0x0FFD, SerialFormat::le32,
         "serial field $0FFD-$1000 lies outside the ZT5B10's ROM ($0000-$0FFF)"},
        {Device::zt5b10, 0x1000, SerialFormat::le16,
         "serial field $1000-$1001 lies outside the ZT5B10's ROM ($0000-$0FFF)"},
        {Device::zt5b10, 0x0100, SerialFormat::be32,
         "serial field $0100-$0103 overlaps the image at $0100-$0101"},
        {Device::zt5b10, 0x00FA, SerialFormat::ascii8,
         "serial field $00FA-$0101 overlaps the image at $0100-$0101"},
        {Device::zt5b10, 0x0101, SerialFormat::le16,
         "serial field $0101-$0102 overlaps the image at $0101"},
        {Device::zt5b10, 0x07FC, SerialFormat::bcd8,
         "serial field $07FC-$07FF overlaps the image at $07FF"},
        {Device::zt3a01, 0x07FC, SerialFormat::le16, ""},
        {Device::zt3a01, 0x07FE, SerialFormat::le32,
         "serial field $07FE-$0801 lies outside the ZT3A01's ROM ($0000-$07FF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(serial_placement_refusal(image, c.address, c.format,
                                           device_info(DeviceNumber::of(c.device)))
                      .value_or(""),
                  c.refusal);
    }
}

TEST(SerialPatch, RestoreLeavesTheBufferAsItWasDefinedMarksIncluded) {
    CodeBuffer buffer;
    buffer.locations[0x200] = {'A', '5'};
    buffer.locations[0x202] = {'F', 'F'};
    const CodeBuffer before = buffer;

    // The five bytes go to $01FF-$0203, over defined locations ($0200, $0202) and undefined ones
    // ($01FF, $0201, $0203). A restore that wrote "FF" where ".." had been would fail the final
    // comparison.
    const SerialPatch patch = patch_serial_field(buffer, 0x1FF, {0x00, 0x11, 0xFF, 0x33, 0xFF});
    EXPECT_EQ(location_text(buffer.locations[0x1FF]), "00");
    EXPECT_EQ(location_text(buffer.locations[0x200]), "11");
    EXPECT_EQ(location_text(buffer.locations[0x201]), "FF");
    EXPECT_EQ(location_text(buffer.locations[0x203]), "FF");
    // One past the field: the patch must leave it undefined.
    EXPECT_EQ(location_text(buffer.locations[0x204]), "..");
    EXPECT_EQ(patch.replaced.size(), 5U);

    restore_serial_field(buffer, patch);
    EXPECT_TRUE(buffer.locations == before.locations);
}

TEST(SerialPatch, BytesPastTheBufferAreDroppedAndRestoredSafely) {
    CodeBuffer buffer;
    const CodeBuffer before = buffer;
    // The field starts at index 8192, the buffer's last, so 0x12 is stored and 0x34 would land on
    // 8193. Only the stored byte gets an entry in replaced, which keeps the restore inside the
    // array too.
    const SerialPatch patch = patch_serial_field(buffer, code_buffer_size - 1, {0x12, 0x34});
    EXPECT_EQ(patch.replaced.size(), 1U);
    EXPECT_EQ(location_text(buffer.locations[code_buffer_size - 1]), "12");
    restore_serial_field(buffer, patch);
    EXPECT_TRUE(buffer.locations == before.locations);
}

} // namespace

/*
 * Checks record building, stream assembly, image parsing and image formatting against short
 * literal records whose sums can be worked out by hand.
 */
#include "sim/hex_records.h"

#include <gtest/gtest.h>

namespace {

TEST(SimHexRecords, BuildsRecordsWithTheirChecksum) {
    const std::uint8_t three[] = {0x02, 0x00, 0x30};
    EXPECT_EQ(data_record(0x0000, three), ":03000000020030CB");
    const std::uint8_t zeros[16] = {};
    // The high address byte counts in the sum: 0x10 + 0x01 = 0x11, which the checksum 0xEF brings
    // to 0x100.
    EXPECT_EQ(data_record(0x0100, zeros), ":10010000" + std::string(32, '0') + "EF");
}

TEST(SimHexRecords, AssemblesRecordsFromAStreamWithGapsAndCutRecords) {
    RecordAssembler assembler;
    std::vector<HexRecord> records;
    int malformed = 0;
    // The stream holds stray characters, a good record, one cut after four digits by the colon of
    // an end record, and a complete record with a wrong checksum. The last still counts as a
    // record, since feed leaves the checksum to the caller.
    for (const char byte : std::string(" x :03000000020030CB :0200:00000001FF :0100000000FE")) {
        switch (assembler.feed(byte)) {
        case RecordAssembler::Step::record:
            records.push_back(assembler.record());
            break;
        case RecordAssembler::Step::malformed:
            ++malformed;
            break;
        case RecordAssembler::Step::none:
            break;
        }
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(malformed, 1) << ":0200 cut short by the next record";
    EXPECT_EQ(records[0].data, (std::vector<std::uint8_t>{0x02, 0x00, 0x30}));
    EXPECT_TRUE(records[0].checksum_ok);
    EXPECT_EQ(records[1].type, 1);
    EXPECT_TRUE(records[1].checksum_ok);
    EXPECT_EQ(records[2].type, 0);
    EXPECT_FALSE(records[2].checksum_ok) << ":0100000000FE sums to 0xFF";
}

TEST(SimHexRecords, ImagesSkipCommentsAndRejectBadRecords) {
    // The record after the end record is valid, so its byte would show up at 0x10 if parsing went
    // on.
    const auto bytes = parse_hex_image("; written by hand\r\n:03000000020030CB\r\n:00000001FF\r\n"
                                       ":0100100000EF\r\n");
    ASSERT_TRUE(bytes) << bytes.error().what;
    EXPECT_EQ(bytes.value(), (std::vector<std::pair<int, std::uint8_t>>{{0, 2}, {1, 0}, {2, 0x30}}))
        << "nothing after the end record";
    const auto refused = parse_hex_image("\n:03000000020030CC\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what, "line 2: not a valid Intel HEX record");
}

TEST(SimHexRecords, FormatsOnlyTheProgrammedLines) {
    std::vector<std::uint8_t> rom(64, 0xFF);
    // Address 0x21 lies in the line at 0x20; the other three lines stay 0xFF and are left out.
    rom[0x21] = 0x00;
    const std::string expected =
        data_record(0x20, std::span<const std::uint8_t>(rom).subspan(0x20, 16)) + "\n:00000001FF\n";
    EXPECT_EQ(format_hex_image(rom), expected);
}

} // namespace

/*
 * Tests the record codec in both directions on a fresh Bench for each case. The next_record tests
 * fill the code buffer with define, collect a whole stream from address 0 and compare it with
 * literal records or with ones built by the record helper. The parser tests feed a single line and
 * then check the stored digits, the two error flags and where the address or position stopped.
 * Most of the value lies in lines that fail, since the parsers keep some bytes, drop others and do
 * not always set both flags.
 */
#include "buffers/hex_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/reader_test_support.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

using reader_test::record;
using reader_test::repeat;

// Writes two digits to each location from the given address on, without regard to the ROM size.
// The data needs an even number of digits, because the loop takes them in pairs.
void define(Controller& ctl, int from, const std::string& data) {
    for (std::size_t i = 0; i < data.size(); i += 2) {
        ctl.code_buffer.locations[static_cast<std::size_t>(from) + i / 2] = {data[i], data[i + 1]};
    }
}

// Undefined locations appear as "..", so a result shows where the storing stopped as well as what
// was stored.
std::string locations(const Controller& ctl, int from, int count) {
    std::string text;
    for (int address = from; address < from + count; ++address) {
        text += location_text(ctl.code_buffer.locations[static_cast<std::size_t>(address)]);
    }
    return text;
}

/// The whole stream as a caller takes it, stopping at END_RECORD (or, were it ever to
/// run on, after more records than any ROM holds).
std::vector<std::string> stream(Controller& ctl, bool encrypt) {
    std::vector<std::string> records;
    // The cursor is shared state that next_record only moves forward, so without this a second
    // stream would go on where the last one ended.
    ctl.state.current_address = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        records.push_back(next_record(ctl, encrypt));
        if (records.back() == END_RECORD) {
            break;
        }
    }
    return records;
}

// Covers the form that sends only what is defined: where a record starts, where a gap or the
// sixteenth byte ends it, and that the ROM end cuts it short.
TEST(NextRecord, DefinedLocationsFormFollowsTheRunsOfDefinedBytes) {
    struct Case {
        const char* label;
        int device;
        std::vector<std::pair<int, std::string>> defined;
        std::vector<std::string> records;
    };
    const std::string sixteen_zeros = repeat("00", 16);
    // Some checksums are written out to test the sum itself. For three bytes, 03 + 02 + 30 = 35
    // hex gives CB; for sixteen zeros at 0100, 10 + 01 = 11 gives EF. Twenty bytes from 0008 split
    // into sixteen and four, the second record starting at 0018. On the 1 KiB ROM, data from 03F8
    // stops after eight bytes, at 0400.
    const Case cases[] = {
        {"empty buffer", Device::zt3a20, {}, {":00000001FF"}},
        {"three bytes", Device::zt3a20, {{0, "020030"}}, {":03000000020030CB", ":00000001FF"}},
        {"sixteen zeros at 0100",
         Device::zt3a20,
         {{0x100, sixteen_zeros}},
         {":10010000" + sixteen_zeros + "EF", ":00000001FF"}},
        {"twenty bytes from 0008",
         Device::zt3a20,
         {{8, repeat("5A", 20)}},
         {record(0x08, repeat("5A", 16)), record(0x18, repeat("5A", 4)), ":00000001FF"}},
        {"a gap splits a record",
         Device::zt3a20,
         {{0, "0102"}, {3, "03"}},
         {record(0, "0102"), record(3, "03"), ":00000001FF"}},
        {"bytes past the ROM stay unsent",
         Device::zt3a00,
         {{0x3F8, repeat("11", 16)}},
         {record(0x3F8, repeat("11", 8)), ":00000001FF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = static_cast<std::int16_t>(c.device);
        for (const auto& [from, data] : c.defined) {
            define(ctl, from, data);
        }
        EXPECT_EQ(stream(ctl, false), c.records);
        // Running out of data is the normal end of a stream, not an error.
        EXPECT_FALSE(ctl.state.operation_error);
    }
}

TEST(NextRecord, AllLocationsFormSendsTheWholeRomInSixteensWithUndefinedAsFf) {
    // Goes through the whole catalogue, so a device added there is tested too. Its ROM size must
    // be a multiple of 16 for the counts below to hold.
    for (int device = 1; device <= device_count; ++device) {
        SCOPED_TRACE(device_info(DeviceNumber::of(device)).name);
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = static_cast<std::int16_t>(device);
        ctl.state.verify_all_active = true;
        define(ctl, 0x12, "A5");
        // Relies on the code buffer having a location just beyond the ROM of every device.
        define(ctl, device_info(DeviceNumber::of(device)).rom_size,
               "77"); // beyond the ROM: never sent

        const auto records = stream(ctl, false);
        const int rom_size = device_info(DeviceNumber::of(device)).rom_size;
        // One record for every 16 bytes and the end record: 2048 / 16 + 1 = 129. It is an
        // assertion because the lines below index into the vector.
        ASSERT_EQ(static_cast<int>(records.size()), rom_size / 16 + 1);
        // The checksum is 00 because 10 + 16 x FF = 1000 hex, whose low byte is zero.
        EXPECT_EQ(records[0], ":10000000" + repeat("FF", 16) + "00");
        // The record starts at 0010, so the byte defined at 0012 is its third.
        EXPECT_EQ(records[1], record(0x10, "FFFFA5" + repeat("FF", 13)));
        EXPECT_EQ(records[records.size() - 2], record(rom_size - 16, repeat("FF", 16)));
        EXPECT_EQ(records.back(), END_RECORD);
    }
}

// The table differs in each entry, so a byte paired with the wrong entry changes the record.
// Nearly all locations are undefined, which shows that they are encrypted as FF instead of being
// skipped.
TEST(NextRecord, EncryptedFormPassesEveryByteThroughTheTable) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt3a01; // 16-byte table, 2 KiB
    for (int entry = 0; entry < 16; ++entry) {
        // Multiplying by 11 hex repeats the digit: entry 0 holds 00, entry 1 holds 11 and entry 15
        // holds FF.
        ctl.encryption_buffer.entries[static_cast<std::size_t>(entry)] = location_of(entry * 0x11);
    }
    define(ctl, 0x10, "A5");

    const auto records = stream(ctl, true);
    ASSERT_EQ(records.size(), 2048u / 16 + 1);
    // Undefined locations go out as the table byte itself; 0xA5 with table byte 00 as 5A.
    const std::string table = "00112233445566778899AABBCCDDEEFF";
    EXPECT_EQ(records[0], record(0, table));
    // Address 0010 falls on entry 0 again in a 16-byte table, so only the first byte differs from
    // the plain table text.
    EXPECT_EQ(records[1], record(0x10, "5A" + table.substr(2)));
    // Record 127 starts at 127 x 16 = 07F0 and is the last one with data in 2 KiB.
    EXPECT_EQ(records[127], record(0x7F0, table));
    EXPECT_EQ(records.back(), END_RECORD);
}

TEST(NextRecord, ACursorAtOrPastTheRomEndGivesTheEndRecord) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt3a20;
    ctl.state.verify_all_active = true;
    // The ROM size itself, one past it, an address far beyond and a negative one all have to end
    // the stream instead of indexing the buffer.
    for (int start : {0x800, 0x801, 0x2000, -1}) {
        ctl.state.current_address = static_cast<std::int16_t>(start);
        EXPECT_EQ(next_record(ctl, false), END_RECORD) << start;
    }
    ctl.state.current_address = 0x7F8; // a stream resumed mid-ROM stops at its end
    // Only eight bytes are left from 07F8 to the ROM end at 0800, so the record is shorter than
    // sixteen. The call leaves the cursor at the end, which the next line relies on.
    EXPECT_EQ(next_record(ctl, false), record(0x7F8, repeat("FF", 8)));
    EXPECT_EQ(next_record(ctl, false), END_RECORD);
}

TEST(RecordFilter, KeepsOnlyDigitsColonsAndUpperCaseHexLetters) {
    // The lower-case "cb" disappears without any sign, so the result has lost its checksum and
    // ends in the last data byte.
    EXPECT_EQ(filter_record_characters(" :03 0000\t00 020030cb\r\n"), ":03000000020030");
    EXPECT_EQ(filter_record_characters("GHIJ:xyz-9AF"), ":9AF");
    // A count that reaches past the end is cut to what is there, while a start past the end gives
    // an empty text.
    EXPECT_EQ(copy_text("ABCDEF", 5, 4), "EF");
    EXPECT_EQ(copy_text("ABC", 4, 2), "");
}

struct CodeCase {
    const char* label;
    int device;
    std::string line;
    int from;
    std::string stored; // the locations from `from` on after the parse
    bool operation_error;
    bool record_error;
    int current_address;
    // The text expected when the parser has not written one. Only a checksum mismatch replaces it,
    // so a case that fails in another way keeps the default.
    const char* checksum_text = "----";
};

TEST(ParseCodeRecord, StoresAtTheAddressAndFlagsFieldsAddressesAndChecksums) {
    // The two flags part where a field fails but the sum still matches. In ":020000007F" the
    // digits 7F serve as data and as checksum, 02 + 7F + 7F = 100 hex, so only operation_error is
    // set. A lone ":" has every field failing as 0, and zeros sum to zero. Without its lower-case
    // "cb", the third record takes its last byte 30 as the checksum: 35 + 30 = 65, a mismatch,
    // although all three bytes are stored.
    const CodeCase cases[] = {
        {"a data record", Device::zt3a20, ":03000000020030CB", 0, "020030..", false, false, 3},
        {"spaces, tabs and CR are filtered out", Device::zt3a20, "\t:03 0000 00 020030 CB \r", 0,
         "020030..", false, false, 3},
        {"the type is not summed: extended address record", Device::zt3a20, ":020000040000FA", 0,
         "0000..", true, true, 2, "ERROR @ $0000"},
        {"lower-case letters are lost", Device::zt3a20, ":03000000020030cb", 0, "020030..", true,
         true, 3, "ERROR @ $0000"},
        {"bad checksum keeps the bytes", Device::zt3a20, ":0201F000AABB00", 0x1F0, "AABB", true,
         true, 0x1F2, "ERROR @ $01F0"},
        {"data past the ROM end of ZT3A01", Device::zt3a01, record(0x7F8, repeat("11", 16)), 0x7F8,
         repeat("11", 9) + "..", true, true, 0x801, "ERROR @ $07F8"},
        {"ZT3A00 stores past its 1 KiB end", Device::zt3a00, record(0x3F8, repeat("11", 16)), 0x3F8,
         repeat("11", 16) + "..", false, false, 0x408},
        {"an address beyond the ROM stores nothing", Device::zt3a20, record(0x801, "AA"), 0x801,
         "..", true, true, 0x801, "ERROR @ $0801"},
        {"an empty record at the ROM size is accepted", Device::zt3a20, ":00080000F8", 0x800, "..",
         false, false, 0x800},
        {"a field missing, checksum still matching", Device::zt3a20, ":020000007F", 0, "7F..", true,
         false, 2},
        {"a malformed byte is never stored", Device::zt3a20, ":0300000012:3AB", 0, "12....", true,
         true, 2, "ERROR @ $0000"},
        {"a line holding only the start mark", Device::zt3a20, ":", 0, "..", true, false, 0},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = static_cast<std::int16_t>(c.device);
        parse_code_record(ctl, c.line, RecordSource::file);
        // The length of the expected text decides how many locations are compared, so the trailing
        // ".." in a case proves that nothing was stored after the last byte.
        EXPECT_EQ(locations(ctl, c.from, static_cast<int>(c.stored.size() / 2)), c.stored);
        EXPECT_EQ(ctl.state.operation_error, c.operation_error);
        EXPECT_EQ(ctl.state.record_error, c.record_error);
        EXPECT_EQ(ctl.state.current_address, c.current_address);
        EXPECT_EQ(ctl.state.checksum_text, c.checksum_text);
    }
}

// Both conditions are needed: in the other three combinations the byte is stored as written, even
// with a table entry in place.
TEST(ParseCodeRecord, OnlyADeviceReadInEncryptionModeIsDecrypted) {
    struct Case {
        RecordSource source;
        bool encryption_enabled;
        const char* stored;
    };
    // The entry used is 3C, and 66 combined with it gives A5, the complement of their exclusive
    // or: 66 xor 3C = 5A.
    const Case cases[] = {
        {RecordSource::file, false, "66"},
        {RecordSource::file, true, "66"},
        {RecordSource::device_read, false, "66"},
        {RecordSource::device_read, true, "A5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source == RecordSource::device_read ? "device read" : "file") +
                     (c.encryption_enabled ? ", encryption on" : ", encryption off"));
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = Device::zt5b10;
        ctl.state.config.encryption_enabled = c.encryption_enabled;
        ctl.encryption_buffer.entries[0x11] = {'3', 'C'};
        parse_code_record(ctl, record(0x31, "66"), c.source); // entry 0x31 AND 31 = 0x11
        EXPECT_EQ(locations(ctl, 0x31, 1), c.stored);
        EXPECT_FALSE(ctl.state.operation_error);
    }
}

struct TableCase {
    const char* label;
    int device;
    std::string line;
    // What position holds before the call. The case that starts from 5 shows that the record's
    // address replaces it.
    int position_before;
    std::string entries; // entries 0..31 afterwards, "FF" for the cleared ones
    int position;
    bool operation_error;
    bool record_error;
};

TEST(ParseEncryptionRecord, FillsEntriesFromTheAddressAndStopsAtTheTableEnd) {
    const std::string ff16 = repeat("FF", 16);
    const std::string bytes16 = "0123456789ABCDEF0123456789ABCDEF";
    // Address 0010 on the 16-byte table stores one byte and stops at 17; the bytes left out spoil
    // the sum, so the table is cleared as well. Address 0020 is refused before the store, yet
    // position still becomes 33, above the table size of 32. The empty record at 0040 is no error,
    // because the table end is tested only for data bytes.
    const TableCase cases[] = {
        {"sixteen bytes at 0", Device::zt3a01, record(0, bytes16), 0, bytes16 + ff16, 16, false,
         false},
        {"second half of a 32-byte table", Device::zt6b20, record(0x10, bytes16), 0, ff16 + bytes16,
         32, false, false},
        {"address 0010 on a 16-byte table fails after its first byte", Device::zt3a01,
         record(0x10, bytes16), 0, ff16 + ff16, 17, true, true},
        {"address 0020 stores nothing but counts the byte", Device::zt6b20, record(0x20, "AA"), 0,
         ff16 + ff16, 33, true, true},
        {"an empty record only moves the position", Device::zt6b20, record(0x40, ""), 5,
         ff16 + ff16, 0x40, false, false},
        {"a bad checksum clears the table", Device::zt3a01, ":02000000AABB00", 0, ff16 + ff16, 2,
         true, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bench bench;
        Controller& ctl = bench.controller();
        ctl.state.device = static_cast<std::int16_t>(c.device);
        // Starts as false so that a true afterwards can only come from the parser clearing the
        // table.
        ctl.state.encryption_buffer_empty = false;
        int position = c.position_before;
        parse_encryption_record(ctl, c.line, position);
        std::string entries;
        for (const auto& entry : ctl.encryption_buffer.entries) {
            entries += location_text(entry);
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(ctl.state.operation_error, c.operation_error);
        EXPECT_EQ(ctl.state.record_error, c.record_error);
        // The flag follows the checksum verdict: a mismatch clears the table and sets it, while a
        // good record leaves it false even though entries were stored.
        EXPECT_EQ(ctl.state.encryption_buffer_empty, c.record_error);
    }
}

} // namespace

/*
 * Tests read_encryption_file by loading small record files on a bench and comparing the returned
 * FileLoadResult with the state the load leaves behind. The loads go through the fixture's
 * load_name, which also checks that the screen, windows, tones, clock and error flags show no
 * trace of them. The tests then look at the result's kind, notices and failed record, at the table
 * itself and at the signature warning. Two tests load by name alone: one names a file that does
 * not exist, the other the example tables of the source tree.
 */
#include "buffers/encryption_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/reader_test_support.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

namespace fs = std::filesystem;

using namespace reader_test;

// Sixteen bytes that differ from the all-FF table a failed load leaves, so entries() can tell the
// two apart.
const std::string table16 = "0123456789ABCDEF0011223344556677";
const std::string cleared = repeat("FF", 32);

class EncryptionFileReader : public reader_test::ReaderFixture {
  protected:
    /// Reads the lines as TABLE.ENC outside any run: the reader neither waits nor draws,
    /// so the screen, the clock and the speaker must stay as they were.
    FileLoadResult load(int device, const std::vector<std::string>& lines) {
        // The file is written in lower case and asked for in upper case, so where the file system
        // tells the two apart, the load works only if the reader's name lookup ignores case.
        std::ofstream(directory + "/table.enc", std::ios::binary) << dos_lines(lines);
        return load_name(device, directory + "/TABLE.ENC");
    }

    FileLoadResult load_name(int device, const std::string& name) {
        bench().state().device = static_cast<std::int16_t>(device);
        // A row of marks gives the comparison below something to lose: clearing or overwriting row
        // 1 would show even where the screen had been blank.
        bench().screen().write_at(1, 1, std::string(80, '#'));
        const std::string before = bench().rectangle(1, 1, 80, 25);
        FileLoadResult result = read_encryption_file(bench().controller(), name);
        EXPECT_EQ(bench().rectangle(1, 1, 80, 25), before);
        EXPECT_EQ(bench().controller().windows.open_count, 0);
        EXPECT_TRUE(bench().tones().empty());
        EXPECT_EQ(bench().now_ms(), 0);
        EXPECT_FALSE(bench().state().operation_error);
        EXPECT_FALSE(bench().state().record_error);
        return result;
    }

    // Joins the whole buffer, two digits an entry, whatever the device's table size. After a
    // 16-byte table the upper sixteen entries therefore still read FF.
    std::string entries() {
        std::string text;
        for (const auto& entry : bench().controller().encryption_buffer.entries) {
            text += location_text(entry);
        }
        return text;
    }
};

struct ValueCase {
    const char* label;
    int device;
    std::vector<std::string> lines;
    FileLoadKind kind;
    std::vector<std::string> notices; // in the order the screen is to show them
    int bad_line;                     // 0: no bad record
    const char* bad_text;
};

TEST_F(EncryptionFileReader, SaysWhatWentWrongAndWhereWithoutDrawing) {
    const std::string exceeds16 = "  File Exceeds 16 bytes.  ";
    // The short line ":020004007D" announces two bytes but holds one pair of digits, which serves
    // as the first byte and as the checksum: 02 + 04 + 7D + 7D = 100 hex, so the sum matches. Only
    // the missing second byte fails, record_error stays false, and the reader itself has to clear
    // the table. In the last case AA goes to entry 16 and position becomes 17, above the table
    // size of 16, so the load counts as too long although the checksum is wrong too.
    const ValueCase cases[] = {
        {"a 16-byte table",
         Device::zt3a01,
         {record(0, table16), end_line},
         FileLoadKind::loaded,
         {},
         0,
         nullptr},
        {"no end record",
         Device::zt3a20,
         {record(0, table16)},
         FileLoadKind::no_end_record,
         {"  No Terminator Record Found  "},
         0,
         nullptr},
        {"a 32-byte table on a 16-byte device",
         Device::zt3a20,
         {record(0, table16), record(0x10, table16), end_line},
         FileLoadKind::exceeds_size,
         {exceeds16},
         0,
         nullptr},
        {"a bad checksum on the line after a comment",
         Device::zt3a20,
         {"; table", ":02000000AABB00", end_line},
         FileLoadKind::bad_record,
         {},
         2,
         "ERROR @ $0000"},
        {"a line too short for its fields",
         Device::zt3a20,
         {record(0, table16), ":020004007D", end_line},
         FileLoadKind::bad_record,
         {},
         2,
         "ERROR @ $0004"},
        {"a record that runs past the table is only too long, whatever its checksum",
         Device::zt3a01,
         {record(0, table16), ":02001000AABB00", end_line},
         FileLoadKind::exceeds_size,
         {exceeds16},
         0,
         nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        const FileLoadResult result = load(c.device, c.lines);
        EXPECT_EQ(result.kind(), c.kind);
        EXPECT_EQ(reader_test::notice_texts(result), c.notices);
        EXPECT_FALSE(result.read_error);
        // Must be an assertion: it ends the test before an unexpected record is compared with a
        // bad_text that is a null pointer.
        ASSERT_EQ(result.bad_record.has_value(), c.bad_line != 0);
        if (result.bad_record) {
            EXPECT_EQ(result.bad_record->line, c.bad_line);
            EXPECT_EQ(result.bad_record->error_text, c.bad_text);
        }
        // Compares two truths: the table is all FF exactly when the load failed, so a partly
        // filled table fails the case as well.
        EXPECT_EQ(entries() == cleared, c.kind != FileLoadKind::loaded);
    }
}

TEST_F(EncryptionFileReader, AFileThatCannotBeReadCarriesTheSystemsReason) {
    const FileLoadResult result = load_name(Device::zt3a20, directory + "/GONE.ENC");
    EXPECT_EQ(result.kind(), FileLoadKind::unreadable);
    ASSERT_TRUE(result.read_error);
    EXPECT_EQ(result.read_error->what, directory + "/GONE.ENC: No such file or directory");
    EXPECT_TRUE(bench().state().encryption_buffer_empty);
}

// The entry that counts is encryption_last_index & 0x30: 15 gives 0, and 31 gives 0x10. The last
// two cases put a telling value in another entry and expect no warning.
TEST_F(EncryptionFileReader, NamesTheSignatureEntryThatMisleadsTheCheck) {
    struct Case {
        const char* label;
        int device;
        int entry;
        Location value;
        std::optional<SignatureReading> reading;
    };
    const Case cases[] = {
        {"15 in entry 0 of a 16-byte table",
         Device::zt3a01,
         0,
         {'1', '5'},
         SignatureReading::empty_socket},
        {"EA in entry 10 of a 32-byte table",
         Device::zt6b20,
         0x10,
         {'E', 'A'},
         SignatureReading::faulty_device},
        {"EA in entry 0 of a 32-byte table", Device::zt6b20, 0, {'E', 'A'}, std::nullopt},
        {"15 in entry 1 of a 16-byte table", Device::zt3a20, 1, {'1', '5'}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        // Filled with 00, so that the entry set below is the only one that could raise a warning.
        std::string table =
            repeat("00", device_info(DeviceNumber::of(c.device)).encryption_last_index + 1);
        // Two digits an entry: entry 0x10 starts at character 32 of the text.
        table.replace(static_cast<std::size_t>(2 * c.entry), 2, location_text(c.value));
        const FileLoadResult result = load(c.device, {record(0, table), end_line});
        EXPECT_TRUE(result.loaded());
        ASSERT_EQ(result.signature_warning.has_value(), c.reading.has_value());
        if (c.reading) {
            EXPECT_EQ(result.signature_warning->value, c.value);
            EXPECT_EQ(result.signature_warning->index, c.entry);
            EXPECT_EQ(result.signature_warning->reading, *c.reading);
        }
    }
}

TEST_F(EncryptionFileReader, TheCodeBufferIsNotTouched) {
    // The file's first byte is 01 for address 0, so a load that stored into the code buffer, or
    // cleared it, would change this 12.
    bench().controller().code_buffer.locations[0] = {'1', '2'};
    EXPECT_TRUE(load(Device::zt3a20, {record(0, table16), end_line}).loaded());
    EXPECT_EQ(location_text(bench().controller().code_buffer.locations[0]), "12");
}

TEST_F(EncryptionFileReader, TheExampleTablesLoad) {
    // Goes two levels up from this source file to reach the examples. The source tree must be
    // there when the test runs, and if the compiler was given a relative path, the working
    // directory must suit it.
    const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples";
    struct Case {
        const char* file;
        int device;
        const char* entries;
    };
    const Case cases[] = {
        {"TABLE16.ENC", Device::zt3a01,
         "3CA75E910BD468F22D86C17F43E91AB5FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"TABLE32.ENC", Device::zt6b20,
         "5B2E97C401F86D33A24F8C17E079B60D64D1289F3AC70E85F352AB167DE449B0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        reset();
        const FileLoadResult result = load_name(c.device, (examples / c.file).string());
        EXPECT_EQ(entries(), c.entries);
        EXPECT_TRUE(result.loaded());
        // The entries that count hold 3C in the 16-byte table and 64 in the 32-byte one, neither
        // of them 15 or EA.
        EXPECT_FALSE(result.signature_warning);
    }
}

} // namespace

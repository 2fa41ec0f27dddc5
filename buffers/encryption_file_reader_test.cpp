#include "buffers/encryption_file_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/reader_test_support.h"
#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "platform/key_codes.h"

namespace {

namespace fs = std::filesystem;

using namespace reader_test;

const std::string table16 = "0123456789ABCDEF0011223344556677";
const std::string cleared = repeat("FF", 32);

class EncryptionFileReader : public reader_test::ReaderFixture {
  protected:
    /// Loads the lines as TABLE.ENC, noting each state of row 23 seen while it waited.
    bool load(int device, const std::vector<std::string>& lines) {
        std::ofstream(directory + "/table.enc", std::ios::binary) << dos_lines(lines);
        bench().state().device = static_cast<std::int16_t>(device);
        note_message_rows();
        const std::string name = directory + "/TABLE.ENC";
        return bench().run([name](Controller& ctl) { read_encryption_file(ctl, name); });
    }

    std::string entries() {
        std::string text;
        for (const auto& entry : bench().controller().encryption_buffer.entries) {
            text += location_text(entry);
        }
        return text;
    }
};

struct TableCase {
    const char* label;
    int device;
    std::vector<std::string> lines;
    const char* message; // nullptr: none
    int column;
    std::string entries;
};

TEST_F(EncryptionFileReader, FillsTheTableOrClearsItWholeAfterAnyFailure) {
    const char* no_terminator = "  No Terminator Record Found  ";
    const char* exceeds16 = "  File Exceeds 16 bytes.  ";
    const char* exceeds32 = "  File Exceeds 32 bytes.  ";
    const TableCase cases[] = {
        {"a 16-byte table",
         Device::zt3a01,
         {record(0, table16.substr(0, 32)), end_line},
         nullptr,
         0,
         table16 + repeat("FF", 16)},
        {"a 16-byte table on a 32-byte device",
         Device::zt5b10,
         {record(0, table16.substr(0, 32)), end_line},
         nullptr,
         0,
         table16 + repeat("FF", 16)},
        {"a 32-byte table in two records",
         Device::zt6b20,
         {record(0, table16), record(0x10, table16), end_line},
         nullptr,
         0,
         table16 + table16},
        {"the later of two records wins",
         Device::zt3a20,
         {record(0, table16), record(4, "AABB"), end_line},
         nullptr,
         0,
         table16.substr(0, 8) + "AABB" + table16.substr(12) + repeat("FF", 16)},
        {"the end record counts at its fixed position, whatever the line starts with",
         Device::zt3a20,
         {record(0, table16), "END    01"},
         nullptr,
         0,
         table16 + repeat("FF", 16)},
        {"no end record", Device::zt3a20, {record(0, table16)}, no_terminator, 16, cleared},
        {"a 32-byte table on a 16-byte device",
         Device::zt3a20,
         {record(0, table16), record(0x10, table16), end_line},
         exceeds16,
         18,
         cleared},
        {"33 bytes on a 32-byte device",
         Device::zt5b10,
         {record(0, table16 + table16 + "AA"), end_line},
         exceeds32,
         18,
         cleared},
        {"a record at 0010 on a 16-byte device",
         Device::zt3a01,
         {record(0, table16), record(0x10, table16), end_line},
         exceeds16,
         18,
         cleared},
        {"an empty last record beyond the table",
         Device::zt6b20,
         {record(0, table16), record(0x40, ""), end_line},
         exceeds32,
         18,
         cleared},
        {"a bad checksum", Device::zt3a20, {":02000000AABB00", end_line}, nullptr, 0, cleared},
        {"a line too short for its fields",
         Device::zt3a20,
         {record(0, table16), ":020004007D", end_line},
         nullptr,
         0,
         cleared},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        bench().state().encryption_buffer_empty = false; // as after an earlier good load
        ASSERT_TRUE(load(c.device, c.lines));
        if (c.message == nullptr) {
            EXPECT_TRUE(seen.empty()) << seen.front();
        } else {
            EXPECT_NE(std::find(seen.begin(), seen.end(), message_row(c.column, c.message)),
                      seen.end());
        }
        EXPECT_EQ(entries(), c.entries);
        const auto& state = bench().state();
        // Only a failure marks the table empty; after a load the picker decides.
        EXPECT_EQ(state.encryption_buffer_empty, c.entries == cleared);
        EXPECT_FALSE(state.operation_error);
        EXPECT_FALSE(state.record_error);
        EXPECT_EQ(bench().text(1, 23, 80), std::string(80, ' '));
    }
}

TEST_F(EncryptionFileReader, AMessageStaysTwoSecondsWithATone) {
    ASSERT_TRUE(load(Device::zt3a20, {record(0, table16)}));
    EXPECT_EQ(bench().tones(), (std::vector<RecordedTone>{{1000, 200, 0}}));
    EXPECT_EQ(bench().now_ms(), 2200);
}

TEST_F(EncryptionFileReader, AFileThatCannotBeReadClearsTheTableWithAMessage) {
    fs::create_directory(directory + "/dir.enc");
    for (const char* name : {"/DIR.ENC", "/GONE.ENC"}) {
        SCOPED_TRACE(name);
        reset();
        bench().controller().encryption_buffer.entries[0] = {'1', '2'};
        bench().state().encryption_buffer_empty = false;
        const std::string path = directory + name;
        ASSERT_TRUE(bench().run([&](Controller& ctl) { read_encryption_file(ctl, path); }));
        EXPECT_EQ(entries(), cleared);
        EXPECT_TRUE(bench().state().encryption_buffer_empty);
        EXPECT_EQ(bench().tones().size(), 1u);
        EXPECT_FALSE(bench().state().operation_error);
    }
}

TEST_F(EncryptionFileReader, TheCodeBufferIsNotTouched) {
    bench().controller().code_buffer.locations[0] = {'1', '2'};
    ASSERT_TRUE(load(Device::zt3a20, {record(0, table16), end_line}));
    EXPECT_EQ(location_text(bench().controller().code_buffer.locations[0]), "12");
}

TEST_F(EncryptionFileReader, TheExampleTablesLoad) {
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
        bench().state().device = static_cast<std::int16_t>(c.device);
        const std::string name = (examples / c.file).string();
        ASSERT_TRUE(bench().run([&](Controller& ctl) { read_encryption_file(ctl, name); }));
        EXPECT_EQ(entries(), c.entries);
        EXPECT_TRUE(bench().tones().empty());
    }
}

struct WarningCase {
    const char* label;
    int device;
    int entry;
    const char* value;
    const char* window; // nullptr: no warning
};

TEST_F(EncryptionFileReader, ASignatureEntryOf15OrEaWarnsUntilAKeyIsPressed) {
    const WarningCase cases[] = {
        {"15 in entry 0 of a 16-byte table", Device::zt3a01, 0, "15",
         "╔═════════════════════════════════════════════╗\n"
         "║Using a value of $15 at location $00 in the  ║\n"
         "║encryption array will result in the          ║\n"
         "║signature byte check indicating an empty     ║\n"
         "║socket.                                      ║\n"
         "║                                             ║\n"
         "║                                             ║\n"
         "║You may wish to alter the file before        ║\n"
         "║proceeding with this data.                   ║\n"
         "║                                             ║\n"
         "╚═════════════════════════════════════════════╝\n"},
        {"EA in entry 10 of a 32-byte table", Device::zt6b20, 0x10, "EA",
         "╔═════════════════════════════════════════════╗\n"
         "║Using a value of $EA at location $10 in the  ║\n"
         "║encryption array will result in the          ║\n"
         "║signature byte check indicating a faulty     ║\n"
         "║device.                                      ║\n"
         "║                                             ║\n"
         "║                                             ║\n"
         "║You may wish to alter the file before        ║\n"
         "║proceeding with this data.                   ║\n"
         "║                                             ║\n"
         "╚═════════════════════════════════════════════╝\n"},
        {"EA in entry 0 of a 32-byte table", Device::zt6b20, 0, "EA", nullptr},
        {"15 in entry 1 of a 16-byte table", Device::zt3a20, 1, "15", nullptr},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        bench().screen().write_at(1, 1, std::string(60, '#'));
        const std::string before = bench().rectangle(1, 1, 80, 12);
        std::string window;
        std::uint8_t frame_attribute = 0;
        std::uint8_t text_attribute = 0;
        bench().keys_when(
            [&] {
                if (bench().controller().windows.open_count > 0 && window.empty()) {
                    window = bench().rectangle(2, 1, 48, 11);
                    frame_attribute = bench().attribute(2, 1);
                    text_attribute = bench().attribute(3, 2);
                }
                return !window.empty();
            },
            "Enter");
        std::string table = repeat("00", 32);
        table.replace(static_cast<std::size_t>(2 * c.entry), 2, c.value);
        const int size = c.device == Device::zt6b20 ? 32 : 16;
        ASSERT_TRUE(load(
            c.device, {record(0, table.substr(0, 2 * static_cast<std::size_t>(size))), end_line}));
        if (c.window == nullptr) {
            EXPECT_TRUE(window.empty()) << window;
            continue;
        }
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(frame_attribute, on_black(Colour::red));
        EXPECT_EQ(text_attribute, on_black(Colour::yellow));
        EXPECT_EQ(bench().controller().windows.open_count, 0);
        EXPECT_EQ(bench().rectangle(1, 1, 80, 12), before);
        EXPECT_TRUE(bench().console().key_pressed()); // the key is left for the next reader
        EXPECT_EQ(bench().controller().console.read_key(), Key::enter);
    }
}

} // namespace

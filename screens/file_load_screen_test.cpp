/*
 * Runs the two screen-level loaders on a simulated bench and checks what a person would see as
 * well as what is left in memory. Each fixture writes a file into its test directory, sets the
 * device, starts recording row 23 through note_message_rows and then runs the loader. The tests
 * compare the recorded rows in seen, the buffer contents, the status flags, the tones and the
 * bench clock. Most of them are tables of cases with a reset() before each load, so the order is
 * reset, prepare state, load, check.
 */
#include "screens/file_load_screen.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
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

// What the status line shows as its source when no file is named. The outer spaces belong to the
// text, since expect_status_line compares it cell by cell.
const std::string empty_text = " ***** EMPTY ***** ";

// Fixture for the code buffer. load writes a file and passes on to load_name, which also serves
// tests that need a directory, a pipe or a missing file under the name. The expect helpers hold
// the checks shared by good and failed loads.
class HexFileOnScreen : public reader_test::ReaderFixture {
  protected:
    /// Loads the content as PROG.HEX on the device, noting every state of row 23 that a
    /// person would have seen while the controller waited.
    void load(int device, const std::string& content) {
        // The file is created in lower case but requested as PROG.HEX, so on a case-sensitive file
        // system these tests also need the name lookup to ignore case. Binary mode keeps the line
        // ends exactly as given, and the temporary stream closes the file before the load starts.
        const std::string path = directory + "/prog.hex";
        std::ofstream(path, std::ios::binary) << content;
        load_name(device, directory + "/PROG.HEX");
    }

    // The loader takes only the controller, so device and name must be in its state before the
    // run. Recording must start before it too, because the messages are erased by the time it
    // returns. A failed ASSERT_TRUE here leaves only this helper; the calling test goes on to its
    // own checks.
    void load_name(int device, const std::string& name) {
        bench().state().device = static_cast<std::int16_t>(device);
        bench().state().hex_file_name = name;
        note_message_rows();
        ASSERT_TRUE(bench().run([](Controller& ctl) { read_hex_file_on_screen(ctl); }));
    }

    // Returns two characters for each location, with ".." for an undefined one, so an expected
    // string of n characters covers n / 2 locations. The tests derive count from the expected
    // string in this way.
    std::string locations(int from, int count) const {
        std::string text;
        for (int address = from; address < from + count; ++address) {
            text += location_text(
                bench_->controller().code_buffer.locations[static_cast<std::size_t>(address)]);
        }
        return text;
    }

    // Checks the state and the screen separately, because the state could be right while row 25
    // was not redrawn. The source starts at column 20 and the checksum at column 56; as many cells
    // are read as the expected text is long.
    void expect_status_line(const std::string& source, const std::string& checksum) {
        EXPECT_EQ(bench().state().buffer_source_text, source);
        EXPECT_EQ(bench().state().checksum_text, checksum);
        EXPECT_EQ(bench().text(20, 25, static_cast<int>(source.size())), source);
        EXPECT_EQ(bench().text(56, 25, static_cast<int>(checksum.size())), checksum);
    }

    // Holds after failed loads as well as good ones: the error flags are down again, row 23 is
    // blank across its 80 columns, and cursor row and colour are back to their resting values. A
    // failure is therefore visible afterwards in the buffer and the status line, not in the flags.
    void expect_clean_exit() {
        EXPECT_FALSE(bench().state().operation_error);
        EXPECT_FALSE(bench().state().record_error);
        EXPECT_EQ(bench().text(1, 23, 80), std::string(80, ' '));
        EXPECT_EQ(bench().screen().absolute_cursor_y(), 24);
        EXPECT_EQ(bench().screen().attribute(), on_black(Colour::light_grey));
    }
};

// One failing file and its expected outcome. The length of locations also sets how many locations
// are compared, starting at from; column matters only when there is a message.
struct FailureCase {
    const char* label;
    int device;
    std::vector<std::string> lines;
    const char* message; // nullptr: none
    int column;
    int from; // where the kept bytes (or the emptied ones) are looked at
    std::string locations;
    bool named; // the status line names the file rather than the empty buffer
    const char* checksum_text;
};

TEST_F(HexFileOnScreen, EachFailureShowsItsMessageAndLeavesTheBufferAsTheTableSays) {
    const char* no_terminator = "  No Terminator Record Found  ";
    const char* exceeds = "  File Exceeds ROM size.  ";
    // The rows fall into two outcomes. Where the checksum text is an ERROR, the bytes stored so
    // far stay and the file is named; where it is "----", the buffer is emptied. In the
    // third-record case, 05 06 at $0020 are kept although their record fails, but the record at
    // $0030 is not loaded. At $07F8, 8 of 16 bytes fit below $0800. The record ":0300" has only
    // two address digits, hence "ERROR @ $00".
    const FailureCase cases[] = {
        {"no end record",
         Device::zt3a20,
         {record(0, "0102")},
         no_terminator,
         16,
         0,
         "....",
         false,
         "----"},
        {"an empty file", Device::zt3a20, {}, no_terminator, 16, 0, "..", false, "----"},
        {"a record beyond the ROM fails its checksum",
         Device::zt3a20,
         {record(0, "0102"), record(0x900, "AA"), end_line},
         exceeds,
         18,
         0,
         "0102",
         true,
         "ERROR @ $0900"},
        {"an empty record beyond the ROM passes its checksum",
         Device::zt3a20,
         {record(0, "0102"), record(0x900, ""), end_line},
         exceeds,
         18,
         0,
         "....",
         false,
         "----"},
        {"data running past the ROM end",
         Device::zt3a20,
         {record(0, "0102"), record(0x7F8, repeat("11", 16)), end_line},
         exceeds,
         18,
         0x7F8,
         repeat("11", 8),
         true,
         "ERROR @ $07F8"},
        {"ZT3A00: the last record ends past 1 KiB",
         Device::zt3a00,
         {record(0, "0102"), record(0x3F8, repeat("11", 16)), end_line},
         exceeds,
         18,
         0,
         "....",
         false,
         "----"},
        {"a checksum failure in the third record",
         Device::zt3a20,
         {record(0, "0102"), record(0x10, "0304"), ":02002000050600", record(0x30, "0708"),
          end_line},
         nullptr,
         0,
         0x10,
         "0304" + repeat("..", 14) + "0506" + repeat("..", 14) + "....",
         true,
         "ERROR @ $0020"},
        {"a field that does not parse, checksum matching",
         Device::zt3a20,
         {record(0, "0102"), ":02001000F7", end_line},
         nullptr,
         0,
         0,
         "0102",
         true,
         "ERROR @ $0010"},
        {"lower-case data bytes in the only record: nothing kept, still reported",
         Device::zt3a20,
         {":03000000aabbcccc", end_line},
         nullptr,
         0,
         0,
         "......",
         true,
         "ERROR @ $0000"},
        {"a malformed byte in the only record, checksum matching",
         Device::zt3a20,
         {":0200400012:3AC", end_line},
         nullptr,
         0,
         0x40,
         "12..",
         true,
         "ERROR @ $0040"},
        {"a line without \":\" holds 01 in characters 8 and 9, not 7 and 8",
         Device::zt3a20,
         {record(0, "0102"), "ABCDEFG01"},
         no_terminator,
         16,
         0,
         "....",
         false,
         "----"},
        {"a short record that fails its checksum",
         Device::zt3a20,
         {record(0, "0102"), ":0300", end_line},
         nullptr,
         0,
         0,
         "0102",
         true,
         "ERROR @ $00"},
        {"a record cut at 255 characters loses its checksum",
         Device::zt3a20,
         {record(0, repeat("5A", 123)), end_line},
         nullptr,
         0,
         0,
         repeat("5A", 123),
         true,
         "ERROR @ $0000"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        load(c.device, dos_lines(c.lines));

        if (c.message == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(seen.empty()) << seen.front();
        } else {
            // The message needs only to be among the recorded rows, since one file can cause more
            // than one. The exact sequence is checked by the test for two messages.
            EXPECT_NE(std::find(seen.begin(), seen.end(), message_row(c.column, c.message)),
                      seen.end());
        }
        EXPECT_EQ(locations(c.from, static_cast<int>(c.locations.size() / 2)), c.locations);
        expect_status_line(c.named ? ".../PROG.HEX" : empty_text, c.checksum_text);
        expect_clean_exit();
    }
}

TEST_F(HexFileOnScreen, AMessageIsBlackOnGreyWithATonePausesASecondAndIsErased) {
    // The condition serves as a look at the screen during the pause, the only time the message is
    // visible. It returns false each time, so the "x" is not typed and cannot affect the load.
    // Columns 16 and 45 are the first and last cells of the 30-character text.
    bench().keys_when(
        [this] {
            if (bench().text(16, 23, 30) == "  No Terminator Record Found  ") {
                EXPECT_EQ(bench().attribute(16, 23), colours(Colour::black, Colour::light_grey));
                EXPECT_EQ(bench().attribute(45, 23), colours(Colour::black, Colour::light_grey));
            }
            return false;
        },
        "x");
    load(Device::zt3a20, dos_lines({record(0, "0102")}));
    EXPECT_EQ(bench().tones(), (std::vector<RecordedTone>{{1000, 200, 0}}));
    // The 200 ms tone finishes before the 1000 ms pause begins, which gives 1200. Reading the file
    // itself takes no time on the bench clock.
    EXPECT_EQ(bench().now_ms(), 1200);
    EXPECT_EQ(bench().attribute(16, 23), on_black(Colour::light_grey));
}

TEST_F(HexFileOnScreen, TwoMessagesFollowEachOtherEachWithItsToneAndPause) {
    // ZT3A00 stores past 1 KiB without a word, so only the end checks speak, both of them.
    load(Device::zt3a00, dos_lines({record(0x3F8, repeat("11", 16))}));
    // Equality fixes both the order and the absence of other rows. The record covers $03F8 to
    // $0407 and so ends past $0400, and there is no end record, so both end checks fail. The
    // second tone starts at 1200, when the first message's tone and pause are over.
    EXPECT_EQ(seen, (std::vector<std::string>{message_row(16, "  No Terminator Record Found  "),
                                              message_row(18, "  File Exceeds ROM size.  ")}));
    EXPECT_EQ(bench().tones(), (std::vector<RecordedTone>{{1000, 200, 0}, {1000, 200, 1200}}));
    EXPECT_EQ(bench().now_ms(), 2400);
    expect_status_line(empty_text, "----");
    expect_clean_exit();
}

// One file that loads without a message. There is no checksum field, because the expected text is
// built from the state after the load.
struct LoadCase {
    const char* label;
    int device;
    std::vector<std::string> lines;
    int from;
    std::string locations;
    bool named;
};

TEST_F(HexFileOnScreen, LoadsWhatTheFileHoldsWithoutAMessage) {
    // Several rows sit at a limit. A record of 122 bytes takes 1 + 8 + 244 + 2 = 255 characters,
    // while one of 123 would need 257 and lose its checksum. On the ZT3A00, $03FE to $0401 crosses
    // the 1 KiB mark, yet the bytes stay because the last record ends inside. In the erased-bytes
    // row the adjacent pair FF FF becomes undefined, but the single FF between 34 and 56 stays.
    const LoadCase cases[] = {
        {"a saved file with its comment header",
         Device::zt3a20,
         {";  MORVEX hex file", "", "; Checksum : $1234", record(0, "020030"), end_line},
         0,
         "020030..",
         true},
        {"data records after the end record",
         Device::zt3a20,
         {record(0, "0102"), end_line, record(0x10, "0304")},
         0x10,
         "0304",
         true},
        {"indented record lines are ignored, an indented end record counts",
         Device::zt3a20,
         {"  " + record(0, "0102"), "  " + end_line},
         0,
         "....",
         false},
        {"a line without \":\" whose characters 7 and 8 are 01 is the end record",
         Device::zt3a20,
         {record(0, "0102"), "ABCDEF01"},
         0,
         "0102",
         true},
        {"LF line ends and an end-of-file mark",
         Device::zt3a20,
         {record(0, "0102") + "\n" + end_line + "\n\x1A" + record(0x10, "0304")},
         0x10,
         "....",
         true},
        {"ZT3A00 keeps bytes past 1 KiB when the last record lies inside",
         Device::zt3a00,
         {record(0x3F8, repeat("11", 16)), record(0, "0102"), end_line},
         0x3FE,
         "11111111",
         true},
        {"an empty record at the ROM size changes nothing",
         Device::zt3a20,
         {record(0, "0102"), record(0x800, ""), end_line},
         0x7FF,
         "....",
         true},
        {"erased bytes become undefined",
         Device::zt3a20,
         {record(0, "12FFFF34FF56"), end_line},
         0,
         "12....34FF56",
         true},
        {"a record of 122 bytes fits its 255-character line",
         Device::zt3a20,
         {record(0, repeat("5A", 122)), end_line},
         0,
         repeat("5A", 122) + "..",
         true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        std::string content = dos_lines(c.lines);
        load(c.device, content);
        EXPECT_TRUE(seen.empty()) << seen.front();
        EXPECT_TRUE(bench().tones().empty());
        EXPECT_EQ(locations(c.from, static_cast<int>(c.locations.size() / 2)), c.locations);
        const auto& state = bench().state();
        if (c.named) {
            // This proves only that the displayed text agrees with the stored checksum. Its value
            // is worked out independently in the test of the ROM image checksum.
            expect_status_line(".../PROG.HEX", "$" + hex_text(state.checksum, 4));
        } else {
            expect_status_line(empty_text, "----");
        }
        expect_clean_exit();
    }
}

TEST_F(HexFileOnScreen, TheStatusLineShowsTheChecksumOfTheRomImage) {
    // The sum is 50 + 2045 * 255 = 521525, and its low 16 bits are 62773, or $F535. The 2048
    // locations counted are the whole ROM, not just the three bytes in the file.
    load(Device::zt3a20, dos_lines({record(0, "020030"), end_line}));
    // 0x02 + 0x30 and 2045 undefined locations counted as 0xFF.
    expect_status_line(".../PROG.HEX", "$F535");
    // Addresses count from 0, so three bytes starting at $0000 end at 2.
    EXPECT_EQ(bench().state().highest_defined_address, 2);
}

TEST_F(HexFileOnScreen, AFileThatCannotBeReadEmptiesTheBufferWithAMessage) {
    fs::create_directory(directory + "/dir.hex");
    // Opening a pipe for reading normally blocks until a writer appears, and here there is none. A
    // loader that opened it without checking the file type first would hang instead of reporting
    // an error.
    ASSERT_EQ(::mkfifo((directory + "/pipe.hex").c_str(), 0600), 0);
    for (const char* name : {"/DIR.HEX", "/PIPE.HEX", "/GONE.HEX"}) {
        SCOPED_TRACE(name);
        reset();
        // A defined byte is planted so that the \"..\" checked later shows that the failed load
        // emptied the buffer, not that it was empty from the start.
        bench().controller().code_buffer.locations[0] = {'1', '2'};
        load_name(Device::zt3a20, directory + name);
        EXPECT_NE(
            std::find(seen.begin(), seen.end(), message_row(16, "      Error Reading File      ")),
            seen.end());
        EXPECT_EQ(locations(0, 1), "..");
        expect_status_line(empty_text, "----");
        expect_clean_exit();
    }
}

TEST_F(HexFileOnScreen, BinaryNoiseLoadsOrFailsAndLeavesTheStateClean) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(2 * 1024 * 1024, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random() & 0xFF);
    }
    // The second input is 4 MiB of colons without a line end, a single line far beyond the 255
    // characters that a record line may hold.
    for (const std::string& content : {noise, std::string(4 * 1024 * 1024, ':')}) {
        reset();
        load(Device::zt6b20, content);
        expect_clean_exit();
        const auto& state = bench().state();
        const bool failed_record = state.checksum_text.starts_with("ERROR @ $");
        // The outcome of noise is not predicted, only this rule: the source is named exactly when
        // the buffer holds data or a record failed. The second part is needed because a failed
        // record can leave nothing stored and still be reported under the file's name.
        EXPECT_EQ(state.buffer_has_data || failed_record, state.buffer_source_text != empty_text);
    }
}

TEST_F(HexFileOnScreen, TheExampleImageLoadsOnEveryDevice) {
    // The examples are located from this source file's path, two levels up, so the path recorded
    // at compile time must still resolve when the test runs.
    const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples";
    for (int device = 1; device <= device_count; ++device) {
        SCOPED_TRACE(device_info(DeviceNumber::of(device)).name);
        reset();
        load_name(device, (examples / "DEMO.HEX").string());
        EXPECT_TRUE(seen.empty()) << seen.front();
        EXPECT_EQ(locations(0, 4), "020030..");
        EXPECT_EQ(locations(0x100, 4), "01020408");
        expect_status_line(".../DEMO.HEX", "$" + hex_text(bench().state().checksum, 4));
        expect_clean_exit();
    }
}

// 32 hex digits, which make 16 bytes: a full table on the smaller devices and half of one on the
// larger.
const std::string table16 = "0123456789ABCDEF0011223344556677";
// A cleared table reads as 32 bytes of FF, unlike the code buffer, whose emptied locations read as
// "..".
const std::string cleared = repeat("FF", 32);

// Fixture for the encryption table. Here the file name is passed to the loader as an argument
// instead of through the state, and load returns the result of the run so that ASSERT_TRUE in a
// test body can stop that test.
class EncryptionFileOnScreen : public reader_test::ReaderFixture {
  protected:
    /// Loads the lines as TABLE.ENC, noting each state of row 23 seen while it waited.
    bool load(int device, const std::vector<std::string>& lines) {
        std::ofstream(directory + "/table.enc", std::ios::binary) << dos_lines(lines);
        bench().state().device = static_cast<std::int16_t>(device);
        note_message_rows();
        const std::string name = directory + "/TABLE.ENC";
        return bench().run([name](Controller& ctl) { read_encryption_file_on_screen(ctl, name); });
    }

    // Covers the whole table whatever the device, so expected strings have 64 digits and a 16-byte
    // table is followed by 16 bytes of FF.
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

TEST_F(EncryptionFileOnScreen, FillsTheTableOrClearsItWholeAfterAnyFailure) {
    const char* no_terminator = "  No Terminator Record Found  ";
    const char* exceeds16 = "  File Exceeds 16 bytes.  ";
    const char* exceeds32 = "  File Exceeds 32 bytes.  ";
    // Unlike a hex load, a failure here keeps nothing: a good first record is cleared along with
    // the bad one. The limit follows the device, so the same two records fill the table on the
    // ZT6B20 and exceed it on the ZT3A20. In the row with two overlapping records, AABB at address
    // 4 replaces digits 8 to 11 of the text.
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

TEST_F(EncryptionFileOnScreen, AMessageStaysTwoSecondsWithATone) {
    ASSERT_TRUE(load(Device::zt3a20, {record(0, table16)}));
    EXPECT_EQ(bench().tones(), (std::vector<RecordedTone>{{1000, 200, 0}}));
    // The tone's 200 ms plus the two-second pause.
    EXPECT_EQ(bench().now_ms(), 2200);
}

TEST_F(EncryptionFileOnScreen, AFileThatCannotBeReadClearsTheTableWithAMessage) {
    fs::create_directory(directory + "/dir.enc");
    for (const char* name : {"/DIR.ENC", "/GONE.ENC"}) {
        SCOPED_TRACE(name);
        reset();
        // The planted entry and the false flag below make the clearing visible. The loader is run
        // directly because load would write a readable file of its own.
        bench().controller().encryption_buffer.entries[0] = {'1', '2'};
        bench().state().encryption_buffer_empty = false;
        const std::string path = directory + name;
        ASSERT_TRUE(
            bench().run([&](Controller& ctl) { read_encryption_file_on_screen(ctl, path); }));
        EXPECT_EQ(entries(), cleared);
        EXPECT_TRUE(bench().state().encryption_buffer_empty);
        // Row 23 is not recorded in this test, so the single tone stands for the single message.
        EXPECT_EQ(bench().tones().size(), 1u);
        EXPECT_FALSE(bench().state().operation_error);
    }
}

struct WarningCase {
    const char* label;
    int device;
    int entry;
    const char* value;
    const char* window; // nullptr: no warning
};

TEST_F(EncryptionFileOnScreen, ASignatureEntryOf15OrEaWarnsUntilAKeyIsPressed) {
    // The entry that matters depends on the table size: 0 for 16 bytes and $10 for 32. The last
    // two rows put a warning value in another entry and expect no window.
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
        // The marks run past both sides of the window, which spans columns 2 to 48, so the
        // comparison with before shows whether closing it restored the cells underneath.
        bench().screen().write_at(1, 1, std::string(60, '#'));
        const std::string before = bench().rectangle(1, 1, 80, 12);
        std::string window;
        std::uint8_t frame_attribute = 0;
        std::uint8_t text_attribute = 0;
        // The first call that finds a window open copies its text and colours, since they are gone
        // once it closes. Only then does the condition turn true and release Enter, which ends the
        // warning's wait. Without a window it stays false and no key is sent.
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
        // Two digits make one entry, so entry $10 starts at digit 32.
        table.replace(static_cast<std::size_t>(2 * c.entry), 2, c.value);
        // The table is cut to the device's size; all 32 bytes on a 16-byte device would fail as
        // too long, and the table would be cleared before any warning.
        const int size = c.device == Device::zt6b20 ? 32 : 16;
        ASSERT_TRUE(load(
            c.device, {record(0, table.substr(0, 2 * static_cast<std::size_t>(size))), end_line}));
        if (c.window == nullptr) {
            EXPECT_TRUE(window.empty()) << window;
            continue;
        }
        EXPECT_EQ(window, c.window);
        // The frame colour was sampled at the top left corner and the text colour at the first
        // cell inside it.
        EXPECT_EQ(frame_attribute, on_black(Colour::red));
        EXPECT_EQ(text_attribute, on_black(Colour::yellow));
        EXPECT_EQ(bench().controller().windows.open_count, 0);
        EXPECT_EQ(bench().rectangle(1, 1, 80, 12), before);
        EXPECT_TRUE(bench().console().key_pressed()); // the key is left for the next reader
        EXPECT_EQ(bench().controller().console.read_key(), Key::enter);
    }
}

} // namespace

/*
 * Loads small HEX files through read_hex_file and checks what the result reports, which texts the
 * state is left with, and that the screen, speaker and clock stay untouched. The loading tests run
 * tables of cases through one fixture helper, which writes the file, sets the device and the name,
 * and compares the bench before and after the load. Their loops call reset() before each load to
 * keep the cases apart. The remaining tests call the file name helpers directly, with a bench only
 * where the cursor matters.
 */
#include "buffers/hex_file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/reader_test_support.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

namespace fs = std::filesystem;

using namespace reader_test;

// Compared character for character with the notices, so the padding spaces count.
const std::string no_terminator = "  No Terminator Record Found  ";
const std::string exceeds = "  File Exceeds ROM size.  ";

// load() makes checks of its own, so a test that calls it also proves that the load drew nothing,
// sounded nothing, took no time and left both error flags clear.
class HexFileReader : public reader_test::ReaderFixture {
  protected:
    /// Reads the content as PROG.HEX on the device, outside any run: the reader neither
    /// waits nor draws, so the screen, the clock and the speaker must stay as they were.
    FileLoadResult load(int device, const std::string& content,
                        const std::string& name = "/PROG.HEX") {
        // Binary mode keeps CR LF and bare LF as the case wrote them. The stream is a temporary,
        // so it is closed and flushed at the end of this statement, before the reader opens the
        // file. The file is written in lower case but named in upper case below, so the name has
        // to be matched without regard to case.
        std::ofstream(directory + "/prog.hex", std::ios::binary) << content;
        bench().state().device = static_cast<std::int16_t>(device);
        bench().state().hex_file_name = directory + name;
        // A row of # makes the comparison below notice a reader that clears or overwrites the top
        // line; on a blank screen, writing blanks would go unseen.
        bench().screen().write_at(1, 1, std::string(80, '#'));
        const std::string before = bench().rectangle(1, 1, 80, 25);
        FileLoadResult result = read_hex_file(bench().controller());
        EXPECT_EQ(bench().rectangle(1, 1, 80, 25), before);
        EXPECT_TRUE(bench().tones().empty());
        EXPECT_EQ(bench().now_ms(), 0);
        // A leftover operation_error would end the next pass before its first line, because
        // read_record_file tests the flag ahead of each read.
        EXPECT_FALSE(bench().state().operation_error);
        EXPECT_FALSE(bench().state().record_error);
        return result;
    }
};

// One load and the whole result expected of it. kind and bad_line are independent: a record can
// fail its checksum and also lie beyond the ROM, which gives exceeds_size together with a bad
// record.
struct ValueCase {
    const char* label;
    int device;
    std::string content;
    FileLoadKind kind;
    std::vector<std::string> notices; // in the order the screen is to show them
    // Counts from 1 and includes comments and blank lines; with 0 the address and text below are
    // not compared.
    int bad_line;                     // 0: no bad record
    int bad_address;
    const char* bad_text;
};

TEST_F(HexFileReader, SaysWhatWentWrongAndWhereWithoutDrawing) {
    const std::string long_comment = ";" + std::string(400, 'c');
    // The last case fixes the order of the notices: 16 bytes from 0x3F8 run to 0x407, past 1 KiB,
    // and the missing end record is noted before the size is judged. In the case with ":0300" the
    // line ends inside the address field, so the error text has only the two digits "00" and the
    // address is 0.
    const ValueCase cases[] = {
        {"a clean load",
         Device::zt3a20,
         dos_lines({";  header", record(0, "0102"), end_line}),
         FileLoadKind::loaded,
         {},
         0,
         0,
         nullptr},
        {"no end record",
         Device::zt3a20,
         dos_lines({record(0, "0102")}),
         FileLoadKind::no_end_record,
         {no_terminator},
         0,
         0,
         nullptr},
        {"a bad checksum after a comment header is on the file's fifth line",
         Device::zt3a20,
         dos_lines({"; header", "", record(0, "0102"), record(0x10, "0304"), ":02002000050600",
                    record(0x30, "0708"), end_line}),
         FileLoadKind::bad_record,
         {},
         5,
         0x20,
         "ERROR @ $0020"},
        {"LF line ends count lines too",
         Device::zt3a20,
         record(0, "0102") + "\n\n:02001000F7\n" + end_line + "\n",
         FileLoadKind::bad_record,
         {},
         3,
         0x10,
         "ERROR @ $0010"},
        {"a line cut at 255 characters is still one line",
         Device::zt3a20,
         dos_lines({long_comment, record(0, "0102"), ":0300", end_line}),
         FileLoadKind::bad_record,
         {},
         3,
         0,
         "ERROR @ $00"},
        {"a record beyond the ROM that fails its checksum: both are said",
         Device::zt3a20,
         dos_lines({record(0, "0102"), record(0x900, "AA"), end_line}),
         FileLoadKind::exceeds_size,
         {exceeds},
         2,
         0x900,
         "ERROR @ $0900"},
        {"ZT3A00: no end record and the last record past 1 KiB, in that order",
         Device::zt3a00,
         dos_lines({record(0x3F8, repeat("11", 16))}),
         FileLoadKind::no_end_record,
         {no_terminator, exceeds},
         0,
         0,
         nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        const FileLoadResult result = load(c.device, c.content);
        EXPECT_EQ(result.kind(), c.kind);
        // Compares the order as well as the texts. A record that stops the pass before the end
        // record must not add the missing terminator notice.
        EXPECT_EQ(reader_test::notice_texts(result), c.notices);
        EXPECT_FALSE(result.read_error);
        EXPECT_FALSE(result.signature_warning);
        // Fatal on a mismatch, so the case's null bad_text is never compared with a record that
        // should not be there.
        ASSERT_EQ(result.bad_record.has_value(), c.bad_line != 0);
        if (result.bad_record) {
            EXPECT_EQ(result.bad_record->line, c.bad_line);
            EXPECT_EQ(result.bad_record->address, c.bad_address);
            EXPECT_EQ(result.bad_record->error_text, c.bad_text);
            // The status text and the result must name the same address, since the two are set
            // separately.
            EXPECT_EQ(bench().state().checksum_text, c.bad_text);
        }
    }
}

// The reason is added to the result without changing its kind. Each case therefore checks both,
// down to S-records that still count as loaded because one line happens to read as an end record.
TEST_F(HexFileReader, NamesWhatARejectedFileLooksLikeAndTheScreenStillSeesTheSame) {
    using namespace std::string_literals;
    // The literal is split after \x7F because E is a hex digit and would be taken into the escape.
    // The s suffix keeps the embedded zero bytes, where a plain literal would end at the first
    // one.
    const std::string elf = "\x7F"
                            "ELF\x02\x01\x01\0\0\0\0\0\x02\0\x3E\0"s;
    struct Case {
        const char* label;
        std::string content;
        LoadReason reason;
        FileLoadKind kind; // what the screen goes on showing
        int bad_line;
        // Null where the type is not compared, either because no record failed or because the case
        // is about something else.
        const char* type;
    };
    // In "S1050001AA4F", which has no colon, characters 7 and 8 are "01", so the end record counts
    // as seen and the kind is loaded. No line went to the parser, though, so the reason is still
    // looked for and becomes s_records. The control byte in a comment shows the opposite: a record
    // was taken and the load succeeded, so the reason stays none.
    const Case cases[] = {
        {"an extended address record",
         dos_lines({record(0, "0102"), record(0x10, "0304"), record(0, "0000", 4), end_line}),
         LoadReason::unsupported_type, FileLoadKind::bad_record, 3, "04"},
        {"a start address record first", dos_lines({record(0, "00001234", 5), end_line}),
         LoadReason::unsupported_type, FileLoadKind::bad_record, 1, "05"},
        {"lower-case digits", dos_lines({record(0, "0102"), ":0200100003abcd", end_line}),
         LoadReason::lower_case, FileLoadKind::bad_record, 2, nullptr},
        {"S-records",
         dos_lines(
             {"S00600004844521B", "S1130000285F245F2212226A000424290008237C2A", "S9030000FC"}),
         LoadReason::s_records, FileLoadKind::no_end_record, 0, nullptr},
        {"S-records under a comment, whose type test happens to read 01",
         dos_lines({"; image", "S1050001AA4F", "S9030000FC"}), LoadReason::s_records,
         FileLoadKind::loaded, 0, nullptr},
        {"an executable", elf + "\n" + elf, LoadReason::binary, FileLoadKind::no_end_record, 0,
         nullptr},
        {"binary that starts with a colon", ":\x10\0\0\0\xFF\xFF\n"s, LoadReason::binary,
         FileLoadKind::bad_record, 1, nullptr},
        {"a checksum error alone", dos_lines({record(0, "0102"), ":0200100003040000", end_line}),
         LoadReason::none, FileLoadKind::bad_record, 2, "00"},
        {"a control byte in a comment of a file that loads",
         dos_lines({"; made \x01 here", record(0, "0102"), end_line}), LoadReason::none,
         FileLoadKind::loaded, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        const FileLoadResult result = load(Device::zt3a20, c.content);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.kind(), c.kind);
        ASSERT_EQ(result.bad_record.has_value(), c.bad_line != 0);
        if (result.bad_record) {
            EXPECT_EQ(result.bad_record->line, c.bad_line);
        }
        // The cases that give a type also give a bad_line, so the assertion above has already
        // established that bad_record holds a value.
        if (c.type != nullptr) {
            EXPECT_EQ(result.bad_record->type, c.type);
        }
    }
}

TEST_F(HexFileReader, AFileThatCannotBeReadCarriesTheSystemsReason) {
    // Made once before the loop, so it has to outlast the reset() of each case.
    fs::create_directory(directory + "/dir.hex");
    struct Case {
        const char* name;
        int code;
        const char* reason;
    };
    const Case cases[] = {{"/GONE.HEX", ENOENT, "No such file or directory"},
                          {"/DIR.HEX", EINVAL, "not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The helper still writes an empty prog.hex, but the name given here points elsewhere.
        const FileLoadResult result = load(Device::zt3a20, "", c.name);
        EXPECT_EQ(result.kind(), FileLoadKind::unreadable);
        ASSERT_TRUE(result.read_error);
        EXPECT_EQ(result.read_error->code, c.code);
        EXPECT_EQ(result.read_error->what, directory + c.name + ": " + c.reason);
        // Exactly one notice: the read error sets operation_error, which holds back the missing
        // terminator notice although no end record was seen.
        ASSERT_EQ(result.notices.size(), 1u);
        EXPECT_EQ(result.notices.front().text, "      Error Reading File      ");
        EXPECT_EQ(bench().state().buffer_source_text, " ***** EMPTY ***** ");
    }
}

TEST(NormaliseFileName, UpperCasesAndAddsTheExtensionWhereNoneIsGiven) {
    struct Case {
        const char* name;
        const char* result;
    };
    // Only the part after the first "./" is searched for a dot. "../src/prog" leaves SRC/PROG and
    // gains .HEX, while "../src.old/prog" leaves SRC.OLD/PROG, where the dot in the directory name
    // is enough to keep the extension off. An empty name becomes ".HEX" and is then cleared, as is
    // a name that was only the extension.
    const Case cases[] = {
        {"prog", "PROG.HEX"},
        {"prog.bin", "PROG.BIN"},
        {"../src/prog", "../SRC/PROG.HEX"},
        {"../src.old/prog", "../SRC.OLD/PROG"},
        {"..\\src\\prog", "..\\SRC\\PROG.HEX"},
        {"lab.v2/prog", "LAB.V2/PROG"},
        {"lab/fw/prog", "LAB/FW/PROG.HEX"},
        {"", ""},
        {".hex", ""},
        {".HEX", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalised_file_name(c.name, ".HEX"), c.result) << c.name;
    }
    EXPECT_EQ(normalised_file_name("table", ".ENC"), "TABLE.ENC");
}

TEST(NormaliseFileName, LeavesTheCursorWhereTheDialoguesEchoTheName) {
    Bench bench;
    std::string name = "prog";
    normalise_file_name(bench.controller(), name, ".HEX");
    EXPECT_EQ(name, "PROG.HEX");
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 20);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 22);
}

TEST(ShortenPath, KeepsTheLastComponentAfterAnEllipsis) {
    struct Case {
        const char* path;
        const char* shown;
    };
    // A drive colon is no separator, so A:PROG.HEX stays whole. A backslash path comes back with a
    // forward slash, because the separator written is path_separator and not the one found in the
    // path.
    const Case cases[] = {
        {"LAB/FW/PROG.HEX", ".../PROG.HEX"},
        {"/PROG.HEX", ".../PROG.HEX"},
        {"C:\\WORK\\PROG.HEX", ".../PROG.HEX"},
        {"PROG.HEX", "PROG.HEX"},
        {"A:PROG.HEX", "A:PROG.HEX"},
        {"LAB/", ".../"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shorten_path(c.path), c.shown) << c.path;
    }
}

} // namespace

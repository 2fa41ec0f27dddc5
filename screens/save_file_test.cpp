/*
 * Runs the save command from typed keys to the finished file on disk and checks the text helpers
 * and the hex lines on their own. A typical test fills the bench's code buffer, queues the keys
 * the user would press, and calls save(), which runs save_hex_file with a temporary directory as
 * the working directory. The keys have to be queued before that call, because the prompts take
 * them while it runs. The outcome is then read from three places: the files in the directory, the
 * screen and tones, and the names kept in the state. The last test closes the circle by loading
 * saved files back through the hex file reader.
 */
#include "screens/save_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "platform/atomic_file.h"
#include "platform/scripted_file_operations.h"
#include "platform/temporary_directory.h"

namespace {

// Writes straight into the buffer, so the checksum and fill figures in the state stay as they were
// until measure runs.
void put(Bench& bench, int address, int value) {
    bench.controller().code_buffer.locations[static_cast<std::size_t>(address)] =
        location_of(value);
}

// The status texts as a load leaves them.
void measure(Controller& ctl) {
    // The figures have to be brought up to date first, since the text below is made from the
    // checksum. With no data in the buffer the checksum text is left as it was.
    measure_code_buffer(ctl);
    if (ctl.state.buffer_has_data) {
        ctl.state.checksum_text = "$" + hex_text(ctl.state.checksum, 4);
    }
}

// The result is that of the bench run, not of the save: it is expected to be true after a refused
// or failed write as well, so a test has to look at the directory to know what was written.
bool save(Bench& bench, const TemporaryDirectory& directory,
          FileOperations& files = system_file_operations()) {
    // Names typed at the prompt are relative, so this object has to live until the run has ended
    // for the file to land in the temporary directory.
    const WorkingDirectory inside(directory.path());
    return bench.run([&files](Controller& ctl) { save_hex_file(ctl, files); });
}

TEST(SaveFile, CentreTextPutsShortLinesInTheMiddle) {
    struct Case {
        std::string text;
        std::size_t spaces;
    };
    // The limits of the centring rule: 2 characters give 38 - 1 = 37 spaces, the title's 39 give
    // 38 - 19 = 19, and 75 give 38 - 37 = 1. One character and 76 characters lie just outside the
    // range and stay unchanged.
    const Case cases[] = {
        {"", 0},
        {"a", 0},
        {"ab", 37},
        {"Hex file from Norlake Ardentis - MORVEX", 19},
        {std::string(30, 'c'), 23},
        {std::string(75, 'x'), 1},
        {std::string(76, 'x'), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.size());
        EXPECT_EQ(centre_text(test.text), std::string(test.spaces, ' ') + test.text);
    }
}

TEST(SaveFile, TimeAndDateReadAsTheHeaderGivesThem) {
    struct Case {
        CalendarTime time;
        const char* clock;
        const char* date;
    };
    // The fields run year, month, day, weekday with 0 for Sunday, hour, minute. Between them the
    // rows cover the twelve months, the seven weekdays and the irregular day endings: 1st, 2nd,
    // 3rd, 21st, 22nd, 23rd and 31st against 11th, 12th and 13th.
    const Case cases[] = {
        {{1994, 2, 23, 3, 14, 7, 0, 0}, "14:07", "Wednesday, 23rd Febuary 1994"},
        {{2026, 12, 22, 2, 9, 5, 0, 0}, "09:05", "Tuesday, 22nd December 2026"},
        {{2027, 1, 1, 5, 0, 0, 0, 0}, "00:00", "Friday, 1st January 2027"},
        {{2027, 3, 2, 2, 23, 59, 0, 0}, "23:59", "Tuesday, 2nd March 2027"},
        {{2027, 5, 3, 1, 10, 10, 0, 0}, "10:10", "Monday, 3rd May 2027"},
        {{2027, 6, 11, 5, 12, 0, 0, 0}, "12:00", "Friday, 11th June 2027"},
        {{2027, 7, 12, 1, 1, 1, 0, 0}, "01:01", "Monday, 12th July 2027"},
        {{2027, 8, 13, 5, 1, 1, 0, 0}, "01:01", "Friday, 13th August 2027"},
        {{2027, 9, 21, 2, 1, 1, 0, 0}, "01:01", "Tuesday, 21st September 2027"},
        {{2027, 10, 31, 0, 1, 1, 0, 0}, "01:01", "Sunday, 31st October 2027"},
        {{2027, 11, 20, 6, 1, 1, 0, 0}, "01:01", "Saturday, 20th November 2027"},
        {{2027, 4, 29, 4, 1, 1, 0, 0}, "01:01", "Thursday, 29th April 2027"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.date);
        EXPECT_EQ(time_text(test.time), test.clock);
        EXPECT_EQ(date_text(test.time), test.date);
    }
}

TEST(SaveFile, ANewFileHoldsTheHeaderAndTheRunsOfDefinedLocations) {
    TemporaryDirectory directory;
    Bench bench;
    bench.state().device = Device::zt3a01;
    // Nineteen bytes in one run, so the file needs a full record of 16 and a second one of 3 at
    // address 0010.
    for (int address = 0; address <= 0x12; ++address) {
        put(bench, address, address);
    }
    // The gap from 0x13 to 0xFF is undefined and must not be written; these two bytes start a
    // record of their own at 0100.
    put(bench, 0x100, 0x01);
    put(bench, 0x101, 0x02);
    // The header takes its figures from the state as they stand, so they have to be measured after
    // the last put.
    bench.run(measure);
    bench.type("test");
    bench.keys("Enter");

    EXPECT_TRUE(save(bench, directory));

    const std::string path = directory.file("TEST.HEX");
    // Line 5 is the full path, centred as every header line is.
    const std::string path_line = std::string(38 - path.size() / 2, ' ') + path;
    // The checksum line can be worked out by hand: the 21 defined bytes add up to 174, the other
    // 2027 of the 2048 locations count as 0xFF and add 516885, and the low 16 bits of 517059 are
    // E3C3. A record's last byte brings its sum to zero: 02 + 01 + 00 + 00 + 01 + 02 = 06, hence
    // FA.
    EXPECT_EQ(directory.read("TEST.HEX"),
              "\r\n\r\n"
              "                   Hex file from Norlake Ardentis - MORVEX\r\n"
              "\r\n" +
                  path_line +
                  "\r\n"
                  "                       Checksum for SZT3A01 is  $E3C3\r\n"
                  "                           Fills 1% of the 2k ROM.\r\n"
                  "             File saved at 09:30 on Tuesday, 22nd December 2026\r\n"
                  "\r\n"
                  "\r\n"
                  ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                  ":03001000101112BA\r\n"
                  ":020100000102FA\r\n"
                  ":00000001FF\r\n");
    // The whole directory is compared, so a temporary file left behind by the write would fail
    // here.
    EXPECT_EQ(directory.names(), std::vector<std::string>{"TEST.HEX"});
    EXPECT_EQ(bench.state().hex_file_name, "TEST.HEX");
    EXPECT_EQ(bench.text(20, 25, 8), "TEST.HEX");
    EXPECT_EQ(bench.text(56, 25, 5), "$E3C3");
    EXPECT_TRUE(bench.tones().empty());
}

TEST(SaveFile, ANameWithAFolderIsSavedThereAndShownShortened) {
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory.file("lab"));
    Bench bench;
    put(bench, 0, 0x12);
    bench.type("lab/fw");
    bench.keys("Enter");

    EXPECT_TRUE(save(bench, directory));

    // One byte 12 at address 0: 01 + 12 = 13 in hex, and ED completes it to 100.
    EXPECT_NE(directory.read("lab/FW.HEX")
                  .find(":01000000"
                        "12ED\r\n"),
              std::string::npos);
    EXPECT_NE(directory.read("lab/FW.HEX").find(directory.file("lab/FW.HEX")), std::string::npos);
    // The remembered name is in capitals throughout, while the folder on disk keeps its own lower
    // case. The status line has room for less and puts dots in place of the folder.
    EXPECT_EQ(bench.state().hex_file_name, "LAB/FW.HEX");
    EXPECT_EQ(bench.text(20, 25, 12), ".../FW.HEX  ");
}

TEST(SaveFile, AnEmptyBufferSavesTheHeaderAndTheEndRecordAlone) {
    Bench bench;
    std::vector<std::string> lines;
    // Nothing has been measured here, so the header shows the figures the bench starts with:
    // dashes for the checksum and 0%.
    bench.run([&](Controller& ctl) { lines = hex_file_lines(ctl, "/w/EMPTY.HEX"); });

    // Ten header lines, then the end record at index 10.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[5], centre_text("Checksum for SZT5B10 is  ----"));
    EXPECT_EQ(lines[6], centre_text("Fills 0% of the 4k ROM."));
    EXPECT_EQ(lines[10], ":00000001FF");
}

TEST(SaveFile, AnExistingFileIsReplacedOnlyWhenTheAnswerIsYes) {
    struct Case {
        const char* answer;
        bool replaced;
    };
    const Case cases[] = {{"Y", true}, {"y", true}, {"N", false}, {"Esc", false}, {"F10", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.answer);
        TemporaryDirectory directory;
        // The existing name is in lower case and the typed one in mixed case: the two must be
        // taken for the same file, and the replaced file keeps the spelling it had on disk.
        directory.write("test.hex", "old\r\n");
        Bench bench;
        bench.type("Test");
        bench.keys(std::string("Enter ") + test.answer);

        EXPECT_TRUE(save(bench, directory));

        // The prompt fills columns 1 to 19 and the question 20 to 46. The colour changes at column
        // 43, the space in front of Y/N.
        EXPECT_EQ(bench.text(1, 22, 46), " Enter File Name : File Exists - OverWrite Y/N");
        EXPECT_EQ(bench.attribute(1, 22), colours(Colour::black, Colour::light_grey));
        EXPECT_EQ(bench.attribute(20, 22), on_black(Colour::light_cyan));
        EXPECT_EQ(bench.attribute(42, 22), on_black(Colour::light_cyan));
        EXPECT_EQ(bench.attribute(43, 22), on_black(Colour::yellow));
        EXPECT_EQ(bench.attribute(46, 22), on_black(Colour::yellow));
        EXPECT_EQ(directory.names(), std::vector<std::string>{"test.hex"});
        EXPECT_EQ(directory.read("test.hex") != "old\r\n", test.replaced);
        EXPECT_EQ(bench.state().hex_file_name, test.replaced ? "TEST.HEX" : "");
        // Nothing of the answer is left over for the viewer to act on.
        EXPECT_FALSE(bench.console().key_pressed());
    }
}

TEST(SaveFile, AFailedWriteShowsTheErrorAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        const char* typed;
        std::optional<std::size_t> bytes_before_failure;
        std::string refused; // a file the user may not write
    };
    // A Y follows the name where something of that name is already there; gone/new meets nothing
    // to replace, so it has none. In the last row the name is completed to FOLDER.HEX, which is a
    // directory.
    const Case cases[] = {
        {"disk full part-way", "keep\rY", 100, ""},
        {"a file the user may not write", "keep\rY", std::nullopt, "KEEP.HEX"},
        {"folder that does not exist", "gone/new\r", std::nullopt, ""},
        {"a folder in the way", "folder\rY", std::nullopt, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        directory.write("KEEP.HEX", "old\r\n");
        std::filesystem::create_directory(directory.file("FOLDER.HEX"));
        Bench bench;
        // Stands for a file loaded earlier, so that the checks at the end can tell that a failed
        // save leaves the buffer's source alone.
        bench.state().hex_file_name = "PROG.HEX";
        bench.state().buffer_source_text = "PROG.HEX";
        put(bench, 0, 0x12);
        std::string message_seen;
        bench.type(test.typed);
        // The message is gone from the row by the time the save returns, so the condition itself
        // copies the row while the error is showing.
        bench.keys_when(
            [&] {
                message_seen = bench.text(20, 22, 61);
                return message_seen.starts_with(" ERROR Writing file");
            },
            "");

        // Only the first row sets a byte budget and only the second a refused file; in the other
        // two the path itself makes the write fail.
        ScriptedFileOperations files;
        files.budget = test.bytes_before_failure;
        if (!test.refused.empty()) {
            files.refused.insert(test.refused);
        }

        EXPECT_TRUE(save(bench, directory, files));
        // The rest of the row is blank: nothing of the question or the name shows through.
        EXPECT_EQ(message_seen, " ERROR Writing file" + std::string(42, ' '));
        EXPECT_EQ(bench.text(20, 22, 51), std::string(51, ' '));
        ASSERT_EQ(bench.tones().size(), 1u);
        EXPECT_EQ(bench.tones()[0].frequency_hz, 1000);
        EXPECT_EQ(bench.tones()[0].duration_ms, 200);
        EXPECT_EQ(directory.read("KEEP.HEX"), "old\r\n");
        // Neither a half-written file nor a new one may remain beside the two that were there.
        EXPECT_EQ(directory.names(), (std::vector<std::string>{"FOLDER.HEX", "KEEP.HEX"}));
        EXPECT_EQ(bench.state().hex_file_name, "PROG.HEX");
        EXPECT_EQ(bench.state().buffer_source_text, "PROG.HEX");
    }
}

TEST(SaveFile, HelpAtTheNamePromptIsTheSaveTopic) {
    TemporaryDirectory directory;
    Bench bench;
    std::string first_help_line;
    bench.type("?");
    bench.keys_when(
        [&] {
            // Until the help window is open the row read below would still belong to the screen
            // underneath.
            if (bench.controller().windows.open_count == 0) {
                return false;
            }
            first_help_line = bench.text(3, 3, 12);
            return true;
        },
        "Enter");
    // The first Enter answers the help window; this one answers the name prompt with nothing, so
    // no file is made.
    bench.keys("Enter");

    EXPECT_TRUE(save(bench, directory));

    EXPECT_EQ(first_help_line, "Save to File");
    EXPECT_TRUE(directory.names().empty());
}

TEST(SaveFile, NoNameMeansNoFile) {
    // An extension with nothing in front of it counts as an empty name.
    for (const char* typed : {"\r", ".hex\r", ".HEX\r"}) {
        TemporaryDirectory directory;
        Bench bench;
        bench.type(typed);

        EXPECT_TRUE(save(bench, directory));

        EXPECT_TRUE(directory.names().empty());
        EXPECT_TRUE(bench.tones().empty());
    }
}

// Runs of defined bytes with plenty of 0xFF among them, between undefined gaps.
void fill_randomly(Bench& bench, std::mt19937& random, int rom_size) {
    // Runs of up to 40 bytes go past the 16-byte record limit, and two defined runs in a row join
    // into a longer one.
    std::uniform_int_distribution<int> run_length(1, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution erased(0.2);
    std::bernoulli_distribution defined(0.6);
    for (int address = 0; address < rom_size;) {
        // The last run is cut at the end of the ROM.
        const int end = std::min(rom_size, address + run_length(random));
        const bool in_run = defined(random);
        for (; address < end; ++address) {
            if (in_run) {
                put(bench, address, erased(random) ? 0xFF : byte(random));
            }
        }
    }
}

TEST(SaveFile, ASavedBufferLoadsBackWithTheSameDefinedLocations) {
    // A fixed seed lets a failure be repeated. The generator is shared by all rounds, so each one
    // goes on with fresh values.
    std::mt19937 random(20261222);
    for (int device = 1; device <= device_count; ++device) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(device_info(DeviceNumber::of(device)).name) + " round " +
                         std::to_string(round));
            TemporaryDirectory directory;
            Bench bench;
            bench.state().device = static_cast<std::int16_t>(device);
            const int rom_size = device_info(DeviceNumber::of(device)).rom_size;
            fill_randomly(bench, random, rom_size);
            bench.run([](Controller& ctl) {
                // Has to come before the copy below: the reloaded buffer is compared with the
                // state after blank bytes have been undefined, not with the raw random fill.
                undefine_blank_bytes(ctl);
                measure(ctl);
            });
            const CodeBuffer expected = bench.controller().code_buffer;
            bench.type("round");
            bench.keys("Enter");
            ASSERT_TRUE(save(bench, directory));

            bench.run([&](Controller& ctl) {
                const WorkingDirectory inside(directory.path());
                // Empties the buffer first, so that what is compared afterwards can only have come
                // from the file.
                flush_code_buffer(ctl);
                ctl.state.hex_file_name = "ROUND.HEX";
                read_hex_file(ctl);
            });

            const auto& loaded = bench.controller().code_buffer.locations;
            for (int address = 0; address < rom_size; ++address) {
                ASSERT_EQ(loaded[static_cast<std::size_t>(address)],
                          expected.locations[static_cast<std::size_t>(address)])
                    << "address " << address;
            }
        }
    }
}

} // namespace

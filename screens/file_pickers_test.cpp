/*
 * Drives the two pickers and the read-file menu through a Bench and compares the state, the
 * buffers and the screen with what each case expects. A test first makes its files in a temporary
 * directory and queues its keys, then calls bench.run, which plays them to the picker. Keys queued
 * with keys_when are held back until their condition is true, so the conditions double as a way to
 * capture the screen in mid-dialogue. Where a test expects false from run, it has queued nothing
 * that would end the picker or menu, which is still waiting.
 */
#include "screens/file_pickers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "help/help_texts.h"
#include "platform/temporary_directory.h"

namespace {

// Loading this puts 01 in location 0 and 04 in location 3, the two places the tests look at. A
// changed data byte needs a new last pair too: 04+01+02+03+04 is 0E, and F2 brings the sum to 100
// hex.
constexpr const char* program_file = ":0400000001020304F2\r\n:00000001FF\r\n";
// Each entry holds its own number, so entry 1 reads "01" and entry 15 "0F" after a load.
constexpr const char* table_file = ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n";
// A valid table in which a load changes the entries yet must leave encryption_buffer_empty true.
constexpr const char* blank_table_file =
    ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:00000001FF\r\n";

// One prompt's worth of keys, and the message it must bring up on row 22 (or none).
struct Step {
    // Key names separated by spaces, in the form bench.keys takes.
    const char* keys;
    const char* message = nullptr;
};

// Queues all the steps before the picker runs. A step with a message adds a condition with no keys
// of its own: it holds the next step back until the message is on screen. The conditions run
// later, inside bench.run, so bench and seen must outlive that call.
void script(Bench& bench, const std::vector<Step>& steps, std::vector<std::string>& seen) {
    for (const Step& step : steps) {
        bench.keys(step.keys);
        if (step.message != nullptr) {
            // A copy for the lambda to capture, because the condition is called long after this
            // loop has ended.
            const std::string message = step.message;
            bench.keys_when(
                [&bench, &seen, message] {
                    if (bench.text(20, 22, static_cast<int>(message.size())) != message) {
                        return false;
                    }
                    // Recorded only on a match, so a message that never appears leaves seen
                    // shorter than messages_of and the comparison fails.
                    seen.push_back(message);
                    return true;
                },
                "");
        }
    }
}

// The expected counterpart of what script records, in the same order.
std::vector<std::string> messages_of(const std::vector<Step>& steps) {
    std::vector<std::string> messages;
    for (const Step& step : steps) {
        if (step.message != nullptr) {
            messages.emplace_back(step.message);
        }
    }
    return messages;
}

// The outcome fields describe the state after the picker has returned. A location_0 of "77" means
// that nothing was loaded, since the test puts that marker there beforehand.
struct HexCase {
    const char* name;
    std::vector<Step> steps;
    bool ready;
    const char* file_name;
    const char* location_0;
};

// No prog.enc exists, yet the message is about the kind of file, so the extension is judged before
// the file is looked for. After a refusal F10 must give back an empty name: had PROG.HEX survived,
// it would be loaded and location 0 would read "01".
const std::vector<HexCase> hex_cases = {
    {"an empty line leaves nothing loaded", {{"Enter"}}, false, "", "77"},
    {"F10 loads the last file again", {{"F10"}}, true, "PROG.HEX", "01"},
    {"a lower-case name gets upper case and the extension",
     {{"p r o g Enter"}},
     true,
     "PROG.HEX",
     "01"},
    {"a name with a folder", {{"l a b / f w Enter"}}, true, "LAB/FW.HEX", "01"},
    {"an encryption file is the wrong kind",
     {{"p r o g . e n c Enter", " HEX file Required"}, {"Enter"}},
     false,
     "",
     "77"},
    {"the extension alone is no name",
     {{". h e x Enter", " HEX file Required"}, {"F10"}},
     false,
     "",
     "77"},
    {"a missing file empties the name for the next F10",
     {{"n o n e Enter", " File not found"}, {"F10"}},
     false,
     "",
     "77"},
    {"a folder is no file",
     {{"l a b . h e x Enter", " File not found"}, {"Enter"}},
     false,
     "",
     "77"},
};

TEST(FilePickers, HexPickerAcceptsOnlyAHexFileThatOpens) {
    for (const HexCase& test : hex_cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        directory.write("prog.hex", program_file);
        // Lower case on disk, while the picker turns the typed name into LAB/FW.HEX: folders have
        // to be found whatever their case.
        std::filesystem::create_directory(directory.file("lab"));
        // A folder with the right extension, so that only the attempt to open it can turn it down.
        std::filesystem::create_directory(directory.file("LAB.HEX"));
        directory.write("lab/fw.hex", program_file);
        Bench bench;
        bench.state().hex_file_name = "PROG.HEX";
        // Starts true so that the failing cases prove it is cleared, not merely left alone.
        bench.state().hex_file_ready = true;
        bench.controller().code_buffer.locations[0] = {'7', '7'};
        std::vector<std::string> seen;
        script(bench, test.steps, seen);

        // Declared after directory, and therefore destroyed before it.
        const WorkingDirectory inside(directory.path());
        EXPECT_TRUE(bench.run([](Controller& ctl) { pick_hex_file(ctl); }));

        EXPECT_EQ(bench.state().hex_file_ready, test.ready);
        EXPECT_EQ(bench.state().hex_file_name, test.file_name);
        EXPECT_EQ(bench.controller().code_buffer.locations[0][0], test.location_0[0]);
        EXPECT_EQ(bench.controller().code_buffer.locations[0][1], test.location_0[1]);
        EXPECT_EQ(seen, messages_of(test.steps));
        // One tone for each message, and none for a plain load or an empty line.
        EXPECT_EQ(bench.tones().size(), seen.size());
        EXPECT_EQ(bench.text(1, 22, 54), std::string(54, ' '));
        EXPECT_EQ(bench.controller().windows.open_count, 0);
    }
}

// Here entry_1 keeps its "77" marker when no table was loaded, which tells a table of FF apart
// from no load at all.
struct EncryptionCase {
    const char* name;
    std::vector<Step> steps;
    const char* entry_1;
    bool buffer_empty;
};

// TABLE.HEX does exist in this test, so its refusal is due to the extension alone. The blank table
// changes entry 1 from "77" to "FF", which proves the load took place although the flag stays
// true.
const std::vector<EncryptionCase> encryption_cases = {
    {"F10 at the first prompt gives an empty name", {{"F10"}}, "77", true},
    {"a table with data", {{"t a b l e Enter"}}, "01", false},
    {"a table of FF leaves the flag", {{"b l a n k Enter"}}, "FF", true},
    {"a hex file is the wrong kind",
     {{"t a b l e . h e x Enter", " ENC file Required"}, {"Enter"}},
     "77",
     true},
    {"a missing file", {{"n o n e Enter", " File not found"}, {"F10"}}, "77", true},
};

TEST(FilePickers, EncryptionPickerLoadsTheTableAndMarksItUsed) {
    for (const EncryptionCase& test : encryption_cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        directory.write("TABLE.enc", table_file);
        directory.write("BLANK.ENC", blank_table_file);
        directory.write("TABLE.HEX", program_file);
        Bench bench;
        // Must still be true at the end: a missing encryption file may not mark the hex file as
        // not ready.
        bench.state().hex_file_ready = true;
        bench.controller().encryption_buffer.entries[1] = {'7', '7'};
        std::vector<std::string> seen;
        script(bench, test.steps, seen);

        const WorkingDirectory inside(directory.path());
        EXPECT_TRUE(bench.run([](Controller& ctl) { pick_encryption_file(ctl); }));

        const Location& entry = bench.controller().encryption_buffer.entries[1];
        // The length is given because an entry is two characters with no terminating null.
        EXPECT_EQ(std::string(entry.data(), 2), test.entry_1);
        EXPECT_EQ(bench.state().encryption_buffer_empty, test.buffer_empty);
        EXPECT_EQ(seen, messages_of(test.steps));
        EXPECT_TRUE(bench.state().hex_file_ready);
        EXPECT_EQ(bench.text(1, 22, 80), std::string(80, ' '));
        EXPECT_EQ(bench.controller().windows.open_count, 0);
    }
}

TEST(FilePickers, TheListShowsTheMatchingFilesInNameOrder) {
    TemporaryDirectory directory;
    // Written out of order and in mixed case. A plain byte order would put D.HEX before b, so the
    // expected list shows that case is ignored; the line break in a name must appear as "?" and
    // not split the row.
    for (const char* name : {"b\nb.hex", "A.HEX", "c.HeX", "x.enc", "notes.txt"}) {
        directory.write(name, program_file);
    }
    // The list goes by name alone, so this folder appears in it although it could not be loaded.
    std::filesystem::create_directory(directory.file("D.HEX"));
    Bench bench;
    // Fills columns 67 to 80, exactly the width of the list, to show that closing it brings back
    // what it covered.
    bench.screen().write_at(67, 10, "under the list");
    std::string list;
    std::uint8_t title_attribute = 0;
    std::uint8_t name_attribute = 0;
    std::uint8_t frame_attribute = 0;
    // The cursor becomes visible only when the name is being typed, and by then the list is
    // complete. Each call overwrites the captures, so the last one, just before Enter goes in, is
    // what counts.
    bench.keys_when(
        [&] {
            list = bench.rectangle(67, 1, 80, 10);
            title_attribute = bench.attribute(68, 2);
            // Names start in column 67, on top of the left frame, so this is the A of A.HEX.
            name_attribute = bench.attribute(67, 5);
            frame_attribute = bench.attribute(67, 1);
            return bench.screen().cursor_visible();
        },
        "Enter");

    const WorkingDirectory inside(directory.path());
    EXPECT_TRUE(bench.run([](Controller& ctl) { pick_hex_file(ctl); }));

    // The frame is black on black: only the title and the names show.
    EXPECT_EQ(list, R"(╔════════════╗
║HEX Files   ║
║~~~~~~~~~   ║
║            ║
A.HEX        ║
b?b.hex      ║
c.HeX        ║
D.HEX        ║
║            ║
║            ║
)");
    EXPECT_EQ(frame_attribute, on_black(Colour::black));
    EXPECT_EQ(title_attribute, on_black(Colour::yellow));
    EXPECT_EQ(name_attribute, on_black(Colour::light_grey));
    EXPECT_EQ(bench.text(67, 10, 14), "under the list");
    EXPECT_EQ(bench.controller().windows.open_count, 0);
}

TEST(FilePickers, ANameWiderThanTheColumnIsCutToItWithAMark) {
    TemporaryDirectory directory;
    // The column is 14 wide. The first name is exactly 14 characters and fits whole; the second
    // has 18, so its first 13 are kept and the mark takes the last place.
    for (const char* name : {"EXACTLY14C.HEX", "LONGER-NAME-01.HEX", "SHORT.HEX"}) {
        directory.write(name, program_file);
    }
    Bench bench;
    std::string list;
    bench.keys_when(
        [&] {
            list = bench.rectangle(67, 4, 80, 9);
            return bench.screen().cursor_visible();
        },
        "Enter");

    const WorkingDirectory inside(directory.path());
    EXPECT_TRUE(bench.run([](Controller& ctl) { pick_hex_file(ctl); }));

    // One row a name: a name that fills the column leaves no empty row after it.
    EXPECT_EQ(list, R"(║            ║
EXACTLY14C.HEX
LONGER-NAME-0»
SHORT.HEX    ║
║            ║
║            ║
)");
}

TEST(FilePickers, ALongListScrollsSoThatTheLastFifteenShow) {
    TemporaryDirectory directory;
    for (int number = 1; number <= 21; ++number) {
        // The leading zero makes name order the same as number order.
        directory.write("F" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".ENC",
                        table_file);
    }
    Bench bench;

    const WorkingDirectory inside(directory.path());
    // With no keys queued the picker stops at its prompt, so the list is still open for the checks
    // below.
    EXPECT_FALSE(bench.run([](Controller& ctl) { pick_encryption_file(ctl); }));

    EXPECT_EQ(bench.text(68, 2, 9), "ENC Files");
    // Rows 5 to 19 hold fifteen names. Of 21 files the first six have scrolled away, which leaves
    // F07 at the top, and row 20 stays empty.
    EXPECT_EQ(bench.rectangle(67, 5, 73, 20), R"(F07.ENC
F08.ENC
F09.ENC
F10.ENC
F11.ENC
F12.ENC
F13.ENC
F14.ENC
F15.ENC
F16.ENC
F17.ENC
F18.ENC
F19.ENC
F20.ENC
F21.ENC
       
)");
}

TEST(FilePickers, NoMatchingFileMeansNoListButTheUsualPrompt) {
    TemporaryDirectory directory;
    directory.write("x.enc", table_file);
    Bench bench;

    const WorkingDirectory inside(directory.path());
    EXPECT_FALSE(bench.run([](Controller& ctl) { pick_hex_file(ctl); }));

    EXPECT_EQ(bench.controller().windows.open_count, 0);
    EXPECT_EQ(bench.text(1, 22, 18), " Enter File Name :");
    EXPECT_EQ(bench.attribute(1, 22), colours(Colour::black, Colour::light_grey));
    EXPECT_TRUE(bench.screen().cursor_visible());
    // The prompt fills columns 1 to 18 and column 19 is a gap.
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 20);
}

// The first line of the help window while it waits, captured as the closing key goes in.
void close_help_with(Bench& bench, const char* key, std::string& first_line) {
    bench.keys_when(
        [&bench, &first_line] {
            // Any open window counts as the help window, so a caller must make sure that no other
            // one is open.
            if (bench.controller().windows.open_count == 0) {
                return false;
            }
            first_line = bench.text(3, 3, 45);
            return true;
        },
        key);
}

TEST(FilePickers, HelpAtTheNamePromptIsTheFileListTopic) {
    for (const bool hex : {true, false}) {
        SCOPED_TRACE(hex ? "hex" : "encryption");
        // Left empty on purpose: with a matching file the list would be an open window too, and
        // close_help_with could not tell it from the help.
        TemporaryDirectory directory;
        Bench bench;
        std::string first_line;
        bench.keys("?");
        close_help_with(bench, "Enter", first_line);
        // The first Enter only closes the help; this one ends the prompt with an empty name.
        bench.keys("Enter");

        const WorkingDirectory inside(directory.path());
        EXPECT_TRUE(bench.run([hex](Controller& ctl) {
            if (hex) {
                pick_hex_file(ctl);
            } else {
                pick_encryption_file(ctl);
            }
        }));

        const std::string expected(help_text(HelpTopic::file_name_prompt, false).front());
        // Padded to the 45 columns captured; the topic's first line may not be longer than that,
        // or the subtraction would wrap round.
        EXPECT_EQ(first_line, expected + std::string(45 - expected.size(), ' '));
        EXPECT_EQ(bench.controller().windows.open_count, 0);
    }
}

TEST(FilePickers, ReadFileMenuDrawsItsBarAndLeaves) {
    for (const char* key : {"F10", "Esc", "Q", "q", "X", "x"}) {
        SCOPED_TRACE(key);
        Bench bench;
        bench.keys(key);

        EXPECT_TRUE(bench.run([](Controller& ctl) { read_file_menu(ctl); }));

        EXPECT_EQ(bench.text(1, 23, 80),
                  " F1.Read Hex File      F2.Read Encryption File         F10.Quit" +
                      std::string(17, ' '));
        // Columns 2 and 24 are the F of F1 and F2, and column 59 is the dot after F10. Column 5,
        // the R of "Read", has the plain colour.
        EXPECT_EQ(bench.attribute(2, 23), on_black(Colour::light_cyan));
        EXPECT_EQ(bench.attribute(24, 23), on_black(Colour::light_cyan));
        EXPECT_EQ(bench.attribute(59, 23), on_black(Colour::light_cyan));
        EXPECT_EQ(bench.attribute(5, 23), on_black(Colour::light_grey));
        // Still blank, so leaving the menu opened no file-name prompt on the way.
        EXPECT_EQ(bench.text(1, 22, 18), std::string(18, ' '));
    }
}

TEST(FilePickers, ReadFileMenuHelpSwallowsTheClosingKeyWhole) {
    struct Case {
        const char* key;
        int topic;
    };
    for (const Case& test :
         {Case{"?", 49}, Case{"Alt+F1", 10}, Case{"Alt+F2", 50}, Case{"Alt+F10", 15}}) {
        // F1 would open the hex picker; the second half of Alt+F10 reads as "q".
        for (const char* closing_key : {"F1", "Alt+F10"}) {
            SCOPED_TRACE(std::string(test.key) + " closed by " + closing_key);
            Bench bench;
            std::string first_line;
            bench.keys(test.key);
            close_help_with(bench, closing_key, first_line);

            // False because the menu must go on waiting after the help. A leaked "q" from Alt+F10
            // would leave it and give true, while a leaked F1 would show up as a prompt on row 22.
            EXPECT_FALSE(bench.run([](Controller& ctl) { read_file_menu(ctl); }));

            const std::string expected(
                help_text(static_cast<HelpTopic>(test.topic), false).front());
            EXPECT_EQ(first_line.substr(0, expected.size()), expected);
            EXPECT_EQ(bench.text(1, 22, 18), std::string(18, ' '));
            EXPECT_EQ(bench.controller().windows.open_count, 0);
            EXPECT_EQ(bench.screen().attribute(), on_black(Colour::white));
        }
    }
}

TEST(FilePickers, ReadFileMenuRunsThePickerOfItsKey) {
    TemporaryDirectory directory;
    directory.write("PROG.HEX", program_file);
    directory.write("TABLE.ENC", table_file);
    const WorkingDirectory inside(directory.path());
    {
        Bench bench;
        // No key follows the name, so a true result also shows that the menu returns once its
        // picker has finished.
        bench.keys("F1 p r o g Enter");
        EXPECT_TRUE(bench.run([](Controller& ctl) { read_file_menu(ctl); }));
        EXPECT_TRUE(bench.state().hex_file_ready);
        EXPECT_EQ(bench.controller().code_buffer.locations[3], (Location{'0', '4'}));
    }
    {
        Bench bench;
        bench.keys("F2 t a b l e Enter");
        EXPECT_TRUE(bench.run([](Controller& ctl) { read_file_menu(ctl); }));
        EXPECT_FALSE(bench.state().encryption_buffer_empty);
        // The last of the sixteen entries, so the whole record was read.
        EXPECT_EQ(bench.controller().encryption_buffer.entries[15], (Location{'0', 'F'}));
    }
}

} // namespace

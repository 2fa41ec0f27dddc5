/*
 * Plays scripted keys into the configuration menu on a bench, then checks the screen, the
 * configuration held in state and the files left in a scratch directory. Keys are queued before
 * run_menu and the bench is inspected after it. A script without a leave key makes run_menu return
 * false with the window still open, so its rows can be read; one that leaves makes it return true.
 * keys_when holds keys back until a condition on the screen is met, which lets a test capture help
 * or a prompt that is gone when the run ends.
 */
#include "shell/configuration_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "platform/temporary_directory.h"
#include "shell/configuration.h"
#include "ui/window_manager.h"

namespace {

// 48 columns by 14 rows, frame included: the window from (9, 4) to (56, 17). Trailing blanks count
// in the comparison.
constexpr const char* default_menu = R"(╔══════════════════════════════════════════════╗
║ A)          Com Port : Select at Start       ║
║ B)             Device :Select at Start       ║
║ C)           Hex File :Select at Start       ║
║ D)    Exit Parameters :4800,N,8,1            ║
║ E)             Verify :All Locations         ║
║ F)     Prompt on Exit :Prompt - Quit(Y/N)    ║
║ G)         Encryption :Disabled              ║
║                                              ║
║ S) Save Configuration                        ║
║                                              ║
║ Q) Quit                                      ║
║             Firmware Rev: 1.20               ║
╚══════════════════════════════════════════════╝
)";

/// The value of an item row (1..7) as the menu shows it, to the window's edge.
std::string value_on_row(const Bench& bench, int row) {
    // Values start in column 34, and 22 columns reach column 55, the last one before the frame at
    // 56. Item 1 is on screen row 5.
    return bench.text(34, 4 + row, 22);
}

// Fills up to the 22 columns that value_on_row reads, so remains of a longer earlier value fail
// the comparison. The text may have at most 22 characters: the subtraction is unsigned and would
// wrap.
std::string padded(const std::string& text) {
    return text + std::string(22 - text.size(), ' ');
}

/// Runs the menu in a scratch working directory; true when the menu was left.
bool run_menu(Bench& bench, const TemporaryDirectory& directory) {
    const WorkingDirectory inside(directory.path());
    // The lambda lets the default `files` argument apply; a pointer to configuration_menu would
    // still need both arguments.
    return bench.run([](Controller& ctl) { configuration_menu(ctl); });
}

TEST(ConfigurationMenu, ShowsTheSettingsInTheirColours) {
    TemporaryDirectory directory;
    Bench bench;
    // The revision is held in hundredths: 120 is shown as 1.20.
    bench.state().firmware_revision = 120;
    EXPECT_FALSE(run_menu(bench, directory));
    EXPECT_EQ(bench.rectangle(9, 4, 56, 17), default_menu);
    // One sample cell for each part: frame corner, letter A, letter Q, a label, the first
    // character of a value, and the firmware line.
    EXPECT_EQ(bench.attribute(9, 4), on_black(Colour::red));
    EXPECT_EQ(bench.attribute(11, 5), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(11, 15), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(25, 5), on_black(Colour::cyan));
    EXPECT_EQ(bench.attribute(34, 5), on_black(Colour::white));
    EXPECT_EQ(bench.attribute(23, 16), on_black(Colour::red));
    // The setting read as 0 is held as 5 from then on: the same parameters.
    EXPECT_EQ(bench.state().config.exit_setting, 5);

    // A second bench whose revision is left as it starts. The blank after "1.0" is compared too,
    // so a second decimal would fail.
    Bench first_firmware;
    EXPECT_FALSE(run_menu(first_firmware, directory));
    EXPECT_EQ(first_firmware.text(23, 16, 18), "Firmware Rev: 1.0 ");
}

TEST(ConfigurationMenu, EachLetterStepsItsSettingThroughItsValues) {
    struct Case {
        std::string keys;
        int row;
        std::string shown;
    };
    // A goes 0, 1, 2 and back to 0, as the bench has two ports. B does not follow the device
    // numbers: its first step stores 4 (ZT5B10), while ZT3A00 is device 5 and ZT3A20 is device 2.
    // D starts from 5, not 0, so seven steps reach the last setting and the eighth wraps to
    // 300,N,8,1.
    const Case cases[] = {
        {"A", 1, "1"},
        {"a A", 1, "2"},
        {"A A A", 1, "Select at Start"},
        {"B", 2, "ZT5B10"},
        {"B b", 2, "ZT6B20"},
        {"B B B", 2, "ZT3A00"},
        {"B B B B", 2, "ZT3A01"},
        {"B B B B B", 2, "ZT3A20"},
        {"B B B B B B", 2, "Select at Start"},
        {"D", 4, "9600,N,8,1"},
        {"D D D D D D D", 4, "9600,E,7,1"},
        {"D D D D D D D D", 4, " 300,N,8,1"},
        {"E", 5, "Defined Locations"},
        {"e E", 5, "All Locations"},
        {"F", 6, "Exit direct to DOS"},
        {"f F", 6, "Prompt - Quit(Y/N)"},
        {"G", 7, "Enabled"},
        {"g G", 7, "Disabled"},
        {"Z 1 Home", 1, "Select at Start"}, // keys of no item change nothing
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.keys);
        TemporaryDirectory directory;
        Bench bench;
        bench.keys(test.keys);
        EXPECT_FALSE(run_menu(bench, directory));
        EXPECT_EQ(value_on_row(bench, test.row), padded(test.shown));
        EXPECT_TRUE(directory.names().empty()) << "nothing saved";
    }
}

TEST(ConfigurationMenu, OnlySSavesAndEveryLeaveKeyKeepsTheEditsForThisRun) {
    struct Case {
        const char* keys;
        bool saved;
    };
    const Case cases[] = {{"A B S", true},  {"A B s", true},    {"A B Q", false},
                          {"A B q", false}, {"A B Esc", false}, {"A B F10", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.keys);
        TemporaryDirectory directory;
        Bench bench;
        // Taken before the menu opens, so the comparison after the run proves that closing the
        // window restores the whole screen.
        const std::string before = bench.rectangle(1, 1, 80, 25);
        bench.keys(test.keys);

        EXPECT_TRUE(run_menu(bench, directory));

        // A steps the port from 0 to 1 and B the device from 0 to 4. Exit setting 5 comes from
        // opening the menu with 0, so the saved record holds 5 as well.
        const Configuration expected{1, 4, 5, "", true, true, false};
        EXPECT_EQ(bench.state().config, expected);
        EXPECT_EQ(bench.controller().windows.open_count, 0);
        EXPECT_EQ(bench.rectangle(1, 1, 80, 25), before);
        if (test.saved) {
            EXPECT_EQ(directory.read("MORVEX2.CFG"), encode_configuration(expected));
        } else {
            EXPECT_TRUE(directory.names().empty());
        }
    }
}

TEST(ConfigurationMenu, LeavingWithEncryptionOffEmptiesTheEncryptionBuffer) {
    // Encryption starts enabled here: "G Q" switches it off before leaving, "Q" alone leaves it on
    // and must keep the buffer.
    for (const char* keys : {"G Q", "Q"}) {
        SCOPED_TRACE(keys);
        TemporaryDirectory directory;
        Bench bench;
        bench.state().config.encryption_enabled = true;
        bench.controller().encryption_buffer.entries[3] = {'1', '2'};
        // The entry above is written directly, so the flag has to be set by hand to match it.
        bench.state().encryption_buffer_empty = false;
        bench.keys(keys);
        EXPECT_TRUE(run_menu(bench, directory));
        // Converted to std::string to compare the characters; two const char* would compare
        // addresses.
        const bool turned_off = std::string(keys) == "G Q";
        EXPECT_EQ(bench.state().encryption_buffer_empty, turned_off);
        EXPECT_EQ(bench.controller().encryption_buffer.entries[3][0], turned_off ? 'F' : '1');
    }
}

TEST(ConfigurationMenu, HelpForTheMenuAndForEachItem) {
    struct Case {
        std::string key;
        std::string line; // a line only this topic has
        bool lower_right;
    };
    const Case cases[] = {
        {"?", "Press appropriate key for function.", true},          // 21
        {"Alt+A", "Selects Comm Port that MORVEX is always", true},  // 22
        {"Alt+B", "Sets MORVEX to this device at Startup.", true},   // 23
        {"Alt+C", "Program will load this File on Startup.", true},  // 24
        {"Alt+D", "Program will reset the parameters of the", true}, // 25
        {"Alt+E", "Choose between sending all locations to", true},  // 26
        {"Alt+F", "Do you wish to be given the choice of", true},    // 27
        {"Alt+G", "Enable the additional commands to", true},        // 51
        {"Alt+S", "The information entered, is saved to the", true}, // 28
        {"Alt+Q", "Returns you to Main Menu", false},                // 15
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        TemporaryDirectory directory;
        Bench bench;
        std::string shown;
        bool shown_lower_right = false;
        bench.keys(test.key);
        // Closed with Delete, whose scan code reads as "S": it must only close the help
        // (after "?" the closing key counts, so there the closing key is "A").
        const std::string closing = test.key == "?" ? "A" : "Del";
        // The help text must be copied while its window is up, since the closing key removes it.
        // The closing key is sent only once one of the two title positions shows " Help " and
        // `shown` is filled; both rectangles are 45 by 9 cells.
        bench.keys_when(
            [&] {
                shown_lower_right = bench.text(52, 14, 6) == " Help ";
                if (shown_lower_right) {
                    shown = bench.rectangle(34, 15, 78, 23);
                } else if (bench.text(21, 2, 6) == " Help ") {
                    shown = bench.rectangle(3, 3, 47, 11);
                }
                return !shown.empty();
            },
            closing);
        EXPECT_FALSE(run_menu(bench, directory));
        EXPECT_NE(shown.find(test.line), std::string::npos) << shown;
        EXPECT_EQ(shown_lower_right, test.lower_right);
        EXPECT_TRUE(directory.names().empty()) << "the closing key did not save";
        // After "?" the closing "A" also acts on the menu and steps the port from 0 to 1; after an
        // Alt topic the closing key is swallowed.
        EXPECT_EQ(bench.state().config.startup_port, test.key == "?" ? 1 : 0);
        EXPECT_EQ(bench.controller().windows.open_count, 1) << "only the menu is open";
    }
}

TEST(ConfigurationMenu, TheStartUpFileIsAskedUntilItIsAHexFileOrNone) {
    TemporaryDirectory directory;
    Bench bench;
    bench.state().config.startup_hex_file = "OLD.HEX";
    bool required_shown = false;
    std::string row_22_asked_again;
    bench.keys("C");
    bench.type("prog.bin\r");
    // No keys are given, so this step only waits until the refusal of prog.bin is on the screen.
    bench.keys_when(
        [&] {
            required_shown = bench.text(20, 22, 18) == " HEX file Required";
            return required_shown;
        },
        "");
    // An extension without a name is refused too. The next step sees the four typed characters
    // blanked and records the row, which shows the prompt again.
    bench.type(".hex");
    bench.keys_when([&] { return bench.text(20, 22, 4) == ".hex"; }, "Enter");
    bench.keys_when(
        [&] {
            if (bench.text(20, 22, 4) != "    ") {
                return false;
            }
            row_22_asked_again = bench.text(1, 22, 30);
            return true;
        },
        "");
    // Completed and put in capitals as LAB/FW.HEX; the menu row shows the directory part as "...".
    bench.type("lab/fw\r");

    EXPECT_FALSE(run_menu(bench, directory));

    EXPECT_TRUE(required_shown);
    EXPECT_EQ(row_22_asked_again, " Enter File Name :            ");
    EXPECT_EQ(bench.state().config.startup_hex_file, "LAB/FW.HEX");
    EXPECT_EQ(value_on_row(bench, 3), padded(".../FW.HEX"));
    EXPECT_EQ(bench.text(1, 22, 80), std::string(80, ' '));
    EXPECT_FALSE(bench.screen().cursor_visible());

    // A second run on the same bench, starting from LAB/FW.HEX, so Enter alone has a name to
    // clear.
    bench.keys("C Enter");
    EXPECT_FALSE(run_menu(bench, directory));
    EXPECT_EQ(bench.state().config.startup_hex_file, "");
    EXPECT_EQ(value_on_row(bench, 3), padded("Select at Start"));
}

TEST(ConfigurationMenu, ALongStartUpFileNameIsCutToTheWindow) {
    TemporaryDirectory directory;
    Bench bench;
    // 44 characters, of which the row has space for 22. The check of row 4 proves that the rest
    // does not run on into the next item.
    bench.state().config.startup_hex_file = std::string(40, 'N') + ".HEX";
    EXPECT_FALSE(run_menu(bench, directory));
    EXPECT_EQ(value_on_row(bench, 3), std::string(22, 'N'));
    EXPECT_EQ(value_on_row(bench, 4), padded("4800,N,8,1"));
}

TEST(ConfigurationMenu, ARefusedWindowShowsNothingAndClosesNoOtherWindow) {
    TemporaryDirectory directory;
    Bench bench;
    Controller& ctl = bench.controller();
    bench.run([](Controller& c) {
        open_window(c.windows, c.console, {2, 2, 20, 10},
                    {.text = {Colour::cyan, Colour::black}, .frame = {Colour::red, Colour::black}});
    });
    // Set only after the other window is open, or that one would be refused as well.
    ctl.windows.allocation_budget = 0;
    // Encryption mode is off by default, so the buffer is emptied even when the menu window never
    // opened.
    bench.controller().encryption_buffer.entries[0] = {'0', '0'};
    bench.state().encryption_buffer_empty = false;
    bench.keys("A S");

    EXPECT_TRUE(run_menu(bench, directory));

    EXPECT_EQ(ctl.windows.open_count, 1);
    EXPECT_EQ(bench.state().config.startup_port, 0);
    EXPECT_TRUE(bench.state().encryption_buffer_empty);
    EXPECT_TRUE(directory.names().empty());
}

} // namespace

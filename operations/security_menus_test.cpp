/*
 * Runs both security menus on a simulated bench with scripted keys and an answering programmer,
 * and compares what comes out with tables of one row per case. The cases look at three results:
 * the cells on the screen, the text the PC sent, and the help window's content. A run gives true
 * when the menu returned and false when it was still waiting for a key after the script ended, so
 * the return value is itself under test. Each case builds its own MenuBench, so no screen, journal
 * or sent text carries over from the case before.
 */
#include "operations/security_menus.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "help/help_texts.h"

namespace {

// One bench prepared for one device and one encryption mode. The mode is stored only in the
// bench's configuration, and run reads it back from there to choose the menu, so the menu entered
// and the configuration it sees agree.
struct MenuBench {
    Bench bench;
    MenuBench(int device, bool encryption) {
        answering_programmer(bench, device);
        bench.state().config.encryption_enabled = encryption;
    }
    bool run() {
        // Read before the run starts, so the lambda holds a plain bool and the choice of menu is
        // fixed for the whole run.
        const bool encryption = bench.state().config.encryption_enabled;
        return bench.run([encryption](Controller& ctl) {
            if (encryption) {
                encryption_security_menu(ctl);
            } else {
                security_menu(ctl);
            }
        });
    }
    // The command text expected for an operation. The word brings its own leading space, as in "
    // LOCK VERIFY", because it is joined straight to the device's command name.
    std::string command(std::string_view word) {
        return " NORLAKE SC" + std::string(device_info(bench.state().device).command_name) +
               std::string(word);
    }
};

/// Whether the captured help window holds every line of the topic.
bool shows_topic(const std::string& shown, int topic) {
    // Each line is searched for on its own, anywhere in the captured text, so neither the window's
    // frame nor its padding has to be known here.
    for (const std::string_view line : help_text(static_cast<HelpTopic>(topic), false)) {
        if (!line.empty() && shown.find(line) == std::string::npos) {
            return false;
        }
    }
    // A topic without text would pass the loop with nothing compared, so it counts as not shown.
    return !help_text(static_cast<HelpTopic>(topic), false).empty();
}

/// A row of 66 columns with the texts at their columns (from 1).
std::string row_of(std::initializer_list<std::pair<int, std::string_view>> texts) {
    std::string row(66, ' ');
    for (const auto& [column, text] : texts) {
        // Column 21 is index 20. The replaced stretch is as long as the text, so the row stays 66
        // wide as long as the text ends within it: "F10.Quit" at column 58 fills columns 58 to 65.
        row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    }
    return row + "\n";
}

// A device and mode with the two key rows its menu has to draw.
struct Family {
    const char* name;
    int device;
    bool encryption;
    std::string rows;      // rows 21 and 22, columns 1 to 66
    std::vector<int> caps; // the light cyan columns of row 21, then of row 22 (after a 0)
};

// Has to stand before the table: globals of one file are initialised in the order of their
// definition, and the table's rows are built from this string.
const std::string empty_row = row_of({});
// Where row 21 is blank, the column list begins with 0, which moves the check straight on to row
// 22.
const Family families[] = {
    {"plain, 32-byte",
     Device::zt5b10,
     false,
     empty_row + row_of({{2, "Security Bit"}, {21, "F3.Program"}, {58, "F10.Quit"}}),
     {0, 2, 21, 58}},
    {"plain, 16-byte",
     Device::zt3a20,
     false,
     empty_row +
         row_of({{2, "Security Bit"}, {21, "F3.Program"}, {34, "F4.Verify"}, {58, "F10.Quit"}}),
     {0, 2, 21, 34, 58}},
    {"encryption, 16-byte",
     Device::zt3a01,
     true,
     row_of(
         {{1, "F1.Secure Encrypt (Bit#1)"}, {29, "F2.Verify Bit#1"}, {47, "F3.Program Encrypt"}}) +
         row_of({{1, "F4.Secure ROM     (Bit#2)"}, {29, "F5.Verify Bit#2"}, {47, "F10.Quit"}}),
     {1, 29, 47, 0, 1, 29, 47}},
    {"encryption, 32-byte",
     Device::zt6b20,
     true,
     empty_row + row_of({{1, "F1.Program Encrypt"},
                         {21, "F2.Secure Encrypt"},
                         {40, "F3.Secure ROM"},
                         {56, "F10.Quit"}}),
     {0, 1, 21, 40, 56}},
};

TEST(SecurityMenus, DrawTheirKeyRowsForBothFamilies) {
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        MenuBench menu(family.device, family.encryption);
        // No keys are scripted, so the run stops with the menu just drawn and nothing else on its
        // rows.
        EXPECT_FALSE(menu.run()) << "waits for a key";
        std::string rows = menu.bench.rectangle(1, 21, 66, 22);
        // The expected rows each end with a line break, so one is added to the captured rectangle
        // if its last row lacks it.
        if (!rows.ends_with('\n')) {
            rows += '\n';
        }
        EXPECT_EQ(rows, family.rows);
        int row = 21;
        for (const int column : family.caps) {
            // The 0 is a row change, not a column: {1, 29, 47, 0, 1, 29, 47} checks three cells in
            // row 21 and then three in row 22.
            if (column == 0) {
                ++row;
                continue;
            }
            EXPECT_EQ(menu.bench.attribute(column, row), on_black(Colour::light_cyan))
                << column << ", " << row;
        }
        // Column 4 tells a heading from a key label. In the plain menus it lies inside "Security
        // Bit", which is coloured like the keys; with encryption on it is the first letter after
        // "F4." or "F1.", which has to be grey.
        EXPECT_EQ(menu.bench.attribute(4, 22),
                  on_black(family.encryption ? Colour::light_grey : Colour::light_cyan));
    }
}

TEST(SecurityMenus, RunTheOperationOfEachKey) {
    struct Case {
        const char* name;
        int device;
        bool encryption;
        const char* key;
        std::string leading;
        std::string word; // empty: the key does nothing
    };
    // The same key means different operations in the two families: with encryption on, F3 encrypts
    // a 16-byte part but programs the security bit of a 32-byte one. The rows with an empty word
    // pin down the keys a family does not have.
    const Case cases[] = {
        {"plain F3", Device::zt5b10, false, "F3", "", " SECURITY PROGRAM"},
        {"plain F4 without verify", Device::zt5b10, false, "F4", "", ""},
        {"plain F1", Device::zt5b10, false, "F1", "", ""},
        {"plain F4", Device::zt3a20, false, "F4", "", " SECURITY VERIFY"},
        {"16-byte F1", Device::zt3a00, true, "F1", " NO IDENT ", " LOCK PROGRAM"},
        {"16-byte F2", Device::zt3a20, true, "F2", "", " LOCK VERIFY"},
        {"16-byte F3", Device::zt3a20, true, "F3", "", " ENCRYPT "},
        {"16-byte F4", Device::zt3a20, true, "F4", "", " SECURITY PROGRAM"},
        {"16-byte F5", Device::zt3a20, true, "F5", "", " SECURITY VERIFY"},
        {"32-byte F1", Device::zt6b20, true, "F1", "", " ENCRYPT "},
        {"32-byte F2", Device::zt6b20, true, "F2", " NO IDENT ", " LOCK PROGRAM"},
        {"32-byte F3", Device::zt6b20, true, "F3", "", " SECURITY PROGRAM"},
        {"32-byte F4", Device::zt6b20, true, "F4", "", ""},
        {"32-byte F5", Device::zt5b10, true, "F5", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBench menu(c.device, c.encryption);
        // F10 comes after the key under test, so a true result also shows that the menu went back
        // to reading keys once the operation had ended.
        menu.bench.keys(std::string(c.key) + " F10");
        EXPECT_TRUE(menu.run()) << "F10 leaves";
        const std::string sent = menu.bench.line().sent_by_pc();
        if (c.word.empty()) {
            EXPECT_EQ(sent, "");
        } else {
            // Only the start is compared, since an operation may send more after its command. The
            // single journal entry shows that the key press was recorded once.
            EXPECT_TRUE(sent.starts_with(c.leading + menu.command(c.word))) << sent;
            EXPECT_EQ(menu.bench.controller().journal.size(), 1u);
        }
    }
}

TEST(SecurityMenus, ShowTheHelpOfEachKeyAndLeaveOnAQClosingIt) {
    struct Case {
        const char* name;
        int device;
        bool encryption;
        const char* key;
        int topic; // 0: no help
    };
    const Case cases[] = {
        {"plain Alt+F3", Device::zt5b10, false, "Alt+F3", 40},
        {"plain Alt+F4 without verify", Device::zt5b10, false, "Alt+F4", 0},
        {"plain Alt+F4", Device::zt3a20, false, "Alt+F4", 48},
        {"plain ?", Device::zt3a20, false, "?", 30},
        {"plain ? of a 32-byte part", Device::zt5b10, false, "?", 40},
        {"plain Alt+F10", Device::zt3a20, false, "Alt+F10", 15},
        {"16-byte Alt+F1", Device::zt3a20, true, "Alt+F1", 45},
        {"16-byte Alt+F2", Device::zt3a20, true, "Alt+F2", 46},
        {"16-byte Alt+F3", Device::zt3a20, true, "Alt+F3", 47},
        {"16-byte Alt+F4", Device::zt3a20, true, "Alt+F4", 40},
        {"16-byte Alt+F5", Device::zt3a20, true, "Alt+F5", 48},
        {"32-byte Alt+F1", Device::zt6b20, true, "Alt+F1", 47},
        {"32-byte Alt+F2", Device::zt6b20, true, "Alt+F2", 45},
        {"32-byte Alt+F3", Device::zt6b20, true, "Alt+F3", 40},
        {"32-byte Alt+F4", Device::zt6b20, true, "Alt+F4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.topic == 0) {
            MenuBench menu(c.device, c.encryption);
            // A help window would take the q as its closing key, which does not leave.
            menu.bench.keys(std::string(c.key) + " q");
            EXPECT_TRUE(menu.run()) << "no help: the q left the menu";
            continue;
        }
        // Each help topic is opened twice. Closed with Space, the menu goes on waiting and the run
        // gives false; closed with Q, the menu is left and the run gives true.
        for (const bool leave_with_q : {false, true}) {
            MenuBench menu(c.device, c.encryption);
            std::string shown;
            menu.bench.keys(c.key);
            // Has to be set up before the run: the window opens and closes during it, and its text
            // is caught in shown at that moment.
            close_help_with(menu.bench, leave_with_q ? "Q" : "Space", shown);
            const bool left = menu.run();
            EXPECT_TRUE(shows_topic(shown, c.topic)) << shown;
            EXPECT_EQ(left, leave_with_q) << "only an upper-case Q closing the help leaves";
            EXPECT_EQ(menu.bench.line().sent_by_pc(), "");
        }
    }
}

TEST(SecurityMenus, TheLeaveKeysLeave) {
    // In the menu itself both cases of Q and X leave, unlike in a help window, where a lower-case
    // q only closes the help.
    for (const char* key : {"Esc", "Q", "q", "X", "x", "F10"}) {
        SCOPED_TRACE(key);
        MenuBench menu(Device::zt3a20, true);
        menu.bench.keys(key);
        EXPECT_TRUE(menu.run());
    }
    MenuBench menu(Device::zt3a20, true);
    menu.bench.keys("A Home");
    EXPECT_FALSE(menu.run()) << "other keys do nothing";
    EXPECT_EQ(menu.bench.line().sent_by_pc(), "");
}

} // namespace

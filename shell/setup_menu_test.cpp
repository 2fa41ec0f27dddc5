/*
 * Feeds keys to setup_menu on a Bench and checks the row, the help, the port, the device and the
 * configuration afterwards. SetupBench begins with an open port and both choices confirmed; the
 * handlers clear those flags themselves, so a flag found true after a choice was set anew. The
 * result of run tells whether the menu was left or still waits for a key. What is visible only for
 * a while is read inside the conditions given to keys_when.
 */
#include "shell/setup_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "platform/temporary_directory.h"

namespace {

// Row 22, 70 cells from column 1; the padding puts the entries at columns 1, 19, 39 and 57.
const std::string setup_row =
    "F1.Select Port    F2.Select Device    F3.Configuration  F10. Quit     ";

/// A controller at the main menu on COM1, the programmer answering.
struct SetupBench {
    Bench bench;
    SetupBench() {
        open_line(bench);
        bench.state().link_status = LinkStatus::ready;
        bench.state().port_confirmed = true;
        bench.state().device_confirmed = true;
    }
    bool run() {
        return bench.run([](Controller& ctl) { setup_menu(ctl); });
    }
};

TEST(SetupMenu, DrawsItsRowAndLeavesUnchangedOnEveryQuitKey) {
    for (const std::string key : {"Esc", "Q", "q", "X", "x", "F10"}) {
        SCOPED_TRACE(key);
        SetupBench setup;
        std::string row_seen;
        setup.bench.keys_when(
            [&] {
                row_seen = setup.bench.text(1, 22, 70);
                return true;
            },
            "Z 5 Home " + key); // keys without a command are read past
        EXPECT_TRUE(setup.run());
        EXPECT_EQ(row_seen, setup_row);
        // The first cell of each key cap; column 4 below is the "S" of "Select Port", just past
        // "F1.".
        for (const int column : {1, 19, 39, 57}) {
            EXPECT_EQ(setup.bench.attribute(column, 22), on_black(Colour::light_cyan));
        }
        EXPECT_EQ(setup.bench.attribute(4, 22), on_black(Colour::light_grey));
        EXPECT_TRUE(setup.bench.controller().port.is_open());
        // Still the one opening made by the bench: quitting neither reopens the port nor sends a
        // byte.
        EXPECT_EQ(setup.bench.line().open_count(), 1);
        EXPECT_EQ(setup.bench.line().sent_by_pc(), "");
        EXPECT_EQ(setup.bench.state().device, Device::zt5b10);
    }
}

TEST(SetupMenu, HelpKeysShowTheirTopics) {
    struct Case {
        std::string key;
        std::string line;
    };
    const Case cases[] = {
        {"Alt+F1", "Allows user to change current comm port."},  // 38
        {"Alt+F2", "Allows user to change the selected device"}, // 39
        {"Alt+F3", "Allows setting of startup parameters."},     // 19
        {"Alt+F10", "Returns you to Main Menu"},                 // 15
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        SetupBench setup;
        std::string shown;
        setup.bench.keys(test.key);
        close_help_with(setup.bench, "F10", shown); // it only closes the help
        // F10 was swallowed with the help, so the menu still waits and the run does not finish.
        EXPECT_FALSE(setup.run());
        EXPECT_NE(shown.find(test.line), std::string::npos) << shown;
    }
}

TEST(SetupMenu, TheKeyThatClosesTheOverviewHelpIsASetupKey) {
    SetupBench setup;
    std::string shown;
    setup.bench.keys("?");
    close_help_with(setup.bench, "F10", shown);
    // F10 is the last key given, so the menu can end only by reading it a second time as its own.
    EXPECT_TRUE(setup.run());
    EXPECT_NE(shown.find("will describe Configuration."), std::string::npos) << shown;
}

TEST(SetupMenu, SelectPortClosesThePortChoosesAgainAndIdentifiesTheProgrammer) {
    SetupBench setup;
    answer_commands(setup.bench, {{std::string(Link::identify), std::string(Link::single_answer)},
                                  {std::string(Link::led_status), "Ardentis\n\x1A"}});
    bool port_closed_while_asking = false;
    std::string announced;
    setup.bench.keys("F1");
    setup.bench.keys_when(
        [&] {
            // Holds "2" back until the chooser shows its prompt, so that no earlier read takes the
            // key.
            if (setup.bench.text(10, 21, 40) != " Select a Port with Space Bar and Enter ") {
                return false;
            }
            // Sampled here because the chooser opens a port again before the menu returns.
            port_closed_while_asking = !setup.bench.controller().port.is_open();
            return true;
        },
        "2");
    // Gives no key; it just catches the announcement, which is erased once the programmer has been
    // identified.
    setup.bench.keys_when(
        [&] {
            announced = setup.bench.text(24, 23, 21);
            return announced == "Initialising  MORVEX ";
        },
        "");

    EXPECT_TRUE(setup.run());

    EXPECT_TRUE(port_closed_while_asking);
    EXPECT_EQ(announced, "Initialising  MORVEX ");
    EXPECT_EQ(setup.bench.state().port, 2);
    EXPECT_EQ(setup.bench.line().opened_port(), 2);
    EXPECT_TRUE(setup.bench.state().port_confirmed);
    EXPECT_EQ(setup.bench.state().link_status, LinkStatus::ready);
    EXPECT_EQ(setup.bench.text(68, 17, 1), "2");
}

TEST(SetupMenu, SelectDeviceMeasuresTheBufferAgainForTheNewRom) {
    for (const bool data : {true, false}) {
        SCOPED_TRACE(data ? "with data" : "empty buffer");
        SetupBench setup;
        Controller& ctl = setup.bench.controller();
        if (data) {
            // $0010 lies inside the 2k ROM, which ends at $07FF; $1800 lies beyond it and must not
            // reach the checksum.
            ctl.code_buffer.locations[0x10] = location_of(0x12);
            ctl.code_buffer.locations[0x1800] = location_of(0x34); // beyond ZT3A01's ROM
        }
        setup.bench.keys("F2 Space Space Space Enter y"); // ZT3A01, and yes to the question
        EXPECT_TRUE(setup.run());
        const ControllerState& state = setup.bench.state();
        EXPECT_EQ(state.device, Device::zt3a01);
        EXPECT_TRUE(state.device_confirmed);
        EXPECT_TRUE(state.bit_verify_supported);
        EXPECT_EQ(state.buffer_has_data, data);
        // Only the byte inside the 2k ROM counts: 2047 bytes of FF and 12.
        EXPECT_EQ(state.checksum_text,
                  data ? "$" + hex_text((2047 * 0xFF + 0x12) & 0xFFFF, 4) : "----");
        // With data this reads $F713: 2047 * 255 + 18 = 522003, which is $7F713, cut to 16 bits.
        // Without data the four dashes leave the fifth cell blank.
        EXPECT_EQ(setup.bench.text(56, 25, 5), data ? state.checksum_text : "---- ");
        if (data) {
            EXPECT_EQ(ctl.code_buffer.locations[0x1800], location_of(0x34)) << "not cut";
        }
    }
}

TEST(SetupMenu, ConfigurationRedrawsTheEncryptionIndicatorAfterwards) {
    TemporaryDirectory directory;
    SetupBench setup;
    // "G" turns encryption on and "Q" leaves the configuration menu. The setup menu needs no key
    // of its own, as it ends after one command.
    setup.bench.keys("F3 G Q");
    // The run takes place in a fresh directory, so its empty listing at the end shows that no file
    // was left there.
    const WorkingDirectory inside(directory.path());
    EXPECT_TRUE(setup.run());
    EXPECT_TRUE(setup.bench.state().config.encryption_enabled);
    EXPECT_EQ(setup.bench.text(67, 18, 14), "* ENCRYPT ON *");
    EXPECT_EQ(setup.bench.text(67, 19, 14), "ENCRYPT BUFFER");
    EXPECT_EQ(setup.bench.controller().windows.open_count, 0);
    EXPECT_TRUE(directory.names().empty());
}

} // namespace

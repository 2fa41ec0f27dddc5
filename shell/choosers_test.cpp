/*
 * Runs the two choosers on a Bench with scripted keys and checks the controller state, the serial
 * line, and the text and colours on the screen. bench.run() is true when the chooser returned and
 * false when the keys ran out while it was still asking, which is how the tests look at a screen
 * in the middle of a question. Failing ports are set as a bit mask by port number before the run.
 */
#include "shell/choosers.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/device_catalogue.h"

namespace {

const std::string port_prompt = " Select a Port with Space Bar and Enter ";
const std::string device_prompt = " Select a Device with Space Bar and Enter ";
// Six-letter names with six spaces between them, so they start 12 columns apart. The row is 54
// characters long and begins at column 5.
const std::string device_row = "ZT5B10      ZT6B20      ZT3A00      ZT3A01      ZT3A20";
const std::string blank_row(80, ' ');

TEST(ChoosePort, KeysSelectAndOpenAPort) {
    struct Case {
        std::string keys;
        int port;
    };
    // The bench has two ports, so a second Space or a Left from port 1 wraps round. "2" opens
    // without Enter; 3 and 4 are beyond the last port and, like A and ;, are ignored before Enter
    // opens port 1.
    const Case cases[] = {
        {"Enter", 1},      {"Space Enter", 2},      {"Space Space Enter", 1},
        {"Left Enter", 2}, {"Right Left Enter", 1}, {"2", 2},
        {"3 4 Enter", 1},  {"A ; Enter", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Bench bench;
        bench.keys(c.keys);
        ASSERT_TRUE(bench.run([](Controller& ctl) { choose_port(ctl); }));
        EXPECT_TRUE(bench.state().port_confirmed);
        EXPECT_EQ(bench.state().port, c.port);
        EXPECT_TRUE(bench.line().is_open());
        EXPECT_EQ(bench.line().opened_port(), c.port);
        EXPECT_EQ(bench.line().parameters().baud, 4800);
        // 71 columns from column 10 reach the right edge at 80, so no part of the prompt may
        // remain.
        EXPECT_EQ(bench.text(10, 21, 71), std::string(71, ' '));
        EXPECT_EQ(bench.text(1, 23, 80), blank_row);
        // The rectangle covers rows 13 to 17: the three letters, an empty row, then the digit.
        EXPECT_EQ(bench.rectangle(68, 13, 68, 17), "C\nO\nM\n \n" + std::to_string(c.port) + "\n");
        EXPECT_EQ(bench.attribute(68, 13), on_black(Colour::light_grey));
        EXPECT_EQ(bench.attribute(68, 17), on_black(Colour::light_grey));
    }
}

TEST(ChoosePort, WhileAskingTheRowShowsTheChosenPort) {
    // A digit whose port will not open still moves the highlight: Enter retries that port.
    for (const std::string keys : {"Space", "2"}) {
        SCOPED_TRACE(keys);
        Bench bench;
        // Bit 2 makes port 2 fail. Space does not try to open it and "2" does, yet both must leave
        // the same screen.
        bench.line().failing_ports = 1u << 2;
        bench.keys(keys);
        // False because the script ends while the chooser still waits for a key.
        EXPECT_FALSE(bench.run([](Controller& ctl) { choose_port(ctl); }));
        EXPECT_EQ(bench.text(10, 21, 40), port_prompt);
        EXPECT_EQ(bench.attribute(10, 21), colours(Colour::black, Colour::light_grey));
        // Two labels of eight characters with four blanks between them make 20, so the second
        // starts at column 22, where the highlight is checked.
        EXPECT_EQ(bench.text(10, 23, 20), "  Com1        Com2  ");
        EXPECT_EQ(bench.attribute(10, 23), on_black(Colour::light_grey));
        EXPECT_EQ(bench.attribute(22, 23), colours(Colour::black, Colour::light_grey));
        EXPECT_EQ(bench.text(68, 17, 1), "2");
        EXPECT_EQ(bench.attribute(68, 17), on_black(Colour::yellow));
        EXPECT_EQ(bench.attribute(68, 13), on_black(Colour::yellow));
        EXPECT_FALSE(bench.line().is_open());
    }
}

TEST(ChoosePort, AConfiguredPortOpensWithoutAsking) {
    Bench bench;
    bench.state().port_confirmed = true;
    bench.state().port = 2;
    // No keys are scripted, so the run can finish only if the chooser asks nothing.
    ASSERT_TRUE(bench.run([](Controller& ctl) { choose_port(ctl); }));
    EXPECT_EQ(bench.line().opened_port(), 2);
    EXPECT_EQ(bench.text(68, 17, 1), "2");
}

TEST(ChoosePort, APortThatWillNotOpenBeepsSaysWhyAndAsksAgain) {
    Bench bench;
    bench.line().failing_ports = 1u << 1 | 1u << 2;
    bench.keys("Enter");
    EXPECT_FALSE(bench.run([](Controller& ctl) { choose_port(ctl); }));
    EXPECT_FALSE(bench.state().port_confirmed);
    // One Enter gives one failed open and one beep; asking again must not repeat it.
    EXPECT_EQ(bench.tones(), (std::vector<RecordedTone>{{1000, 100, 0}}));
    const std::string reason = "COM1: no such device";
    // The reason is padded to all 80 columns, so leftovers of other text on the row would show.
    EXPECT_EQ(bench.text(1, 24, 80), reason + std::string(80 - reason.size(), ' '));
    EXPECT_EQ(bench.text(10, 21, 40), port_prompt);
}

TEST(ChoosePort, TheReasonGoesWhenAPortOpens) {
    struct Case {
        const char* name;
        bool configured;
        std::string keys;
        std::size_t beeps;
    };
    // In the first row, Enter fails on port 1 with a beep and 2 then opens. In the second, the
    // open without asking fails silently, Space moves to port 2 and Enter opens it. Either way the
    // reason must be gone from row 24.
    const Case cases[] = {
        {"chosen", false, "Enter 2", 1},
        {"configured", true, "Space Enter", 0}, // a configured port that fails just asks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.line().failing_ports = 1u << 1;
        bench.state().port_confirmed = c.configured;
        bench.keys(c.keys);
        ASSERT_TRUE(bench.run([](Controller& ctl) { choose_port(ctl); }));
        EXPECT_EQ(bench.line().opened_port(), 2);
        EXPECT_EQ(bench.tones().size(), c.beeps);
        EXPECT_EQ(bench.text(1, 24, 80), blank_row);
    }
}

TEST(ChoosePort, HelpShowsTopicOneAndTakesTheKeyThatClosedIt) {
    Bench bench;
    std::string shown;
    bench.keys("?");
    // Space closes the help on purpose: if the key got through to the chooser, it would step to
    // port 2 and Enter would open that instead of 1.
    close_help_with(bench, "Space", shown);
    bench.keys("Enter");
    ASSERT_TRUE(bench.run([](Controller& ctl) { choose_port(ctl); }));
    EXPECT_NE(shown.find("Press <Return> to choose port."), std::string::npos) << shown;
    EXPECT_EQ(bench.line().opened_port(), 1);
}

TEST(ChooseDevice, SpaceAndArrowsWalkTheRow) {
    struct Case {
        std::string keys;
        int device;
    };
    // Five Spaces come back to the first device and Left from the first goes to the last. Q does
    // nothing.
    const Case cases[] = {
        {"Enter", Device::zt5b10},
        {"Space Enter", Device::zt6b20},
        {"Space Space Enter", Device::zt3a00},
        {"Space Space Space Enter", Device::zt3a01},
        {"Right Right Right Right Enter", Device::zt3a20},
        {"Space Space Space Space Space Enter", Device::zt5b10},
        {"Left Enter", Device::zt3a20},
        {"Left Right Q Enter", Device::zt5b10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Bench bench;
        bench.keys(c.keys);
        ASSERT_TRUE(bench.run([](Controller& ctl) { choose_device(ctl); }));
        EXPECT_TRUE(bench.state().device_confirmed);
        EXPECT_EQ(bench.state().device, c.device);
        // Compared with the catalogue's answer for each device, so the flag must follow the final
        // choice and not the device the walk began with.
        EXPECT_EQ(bench.state().bit_verify_supported,
                  device_supports_bit_verify(DeviceNumber::of(c.device)));
        EXPECT_EQ(bench.text(10, 21, 71), std::string(71, ' '));
        EXPECT_EQ(bench.text(1, 23, 80), blank_row);
    }
}

TEST(ChooseDevice, WhileAskingTheRowShowsTheChoiceInYellow) {
    Bench bench;
    bench.keys("Space");
    EXPECT_FALSE(bench.run([](Controller& ctl) { choose_device(ctl); }));
    EXPECT_EQ(bench.text(10, 21, 42), device_prompt);
    EXPECT_EQ(bench.text(5, 23, 54), device_row);
    EXPECT_EQ(bench.attribute(5, 23), on_black(Colour::light_grey));
    // ZT6B20 is second in the row: 12 * 2 - 7 = 17. The device left behind, at column 5, must be
    // light grey again.
    EXPECT_EQ(bench.attribute(17, 23), on_black(Colour::yellow));
}

TEST(ChooseDevice, AConfiguredDeviceIsTakenWithoutAsking) {
    Bench bench;
    bench.state().device_confirmed = true;
    bench.state().device = Device::zt3a00;
    ASSERT_TRUE(bench.run([](Controller& ctl) { choose_device(ctl); }));
    EXPECT_EQ(bench.state().device, Device::zt3a00);
    // Set although no key was handled, so the chooser must work it out for a configured device
    // too.
    EXPECT_TRUE(bench.state().bit_verify_supported);
    EXPECT_EQ(bench.text(1, 23, 80), blank_row);
}

TEST(ChooseDevice, DataBeyondTheNewRomAsksFirst) {
    struct Case {
        int highest_address;
        std::string answer;
        bool asked;
        bool confirmed;
    };
    // The ROM ends at 0x7FF, so that address passes without a question and 0x800 is the first that
    // asks. Both "n" and Esc decline.
    const Case cases[] = {
        {4000, "n", true, false}, {4000, "Y", true, true},    {0x800, "y", true, true},
        {0x7FF, "", false, true}, {4000, "Esc", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.highest_address) + " " + c.answer);
        Bench bench;
        bench.state().highest_defined_address = static_cast<std::int16_t>(c.highest_address);
        bench.keys("Space Space Space Enter"); // ZT3A01, 2048 bytes
        bool asked = false;
        if (!c.answer.empty()) {
            // The answer is held back until the question is on the screen. Scripted together with
            // the other keys it would be thrown away, because the chooser discards waiting keys
            // before it asks.
            bench.keys_when(
                [&] {
                    asked =
                        bench.text(8, 23, 46) == " Currently defined data exceeds new ROM size. " &&
                        bench.text(16, 24, 29) == " Select this device ?  (Y/N) ";
                    return asked;
                },
                c.answer);
        }
        // After a refusal the chooser is still asking when the keys run out, so the run's result
        // equals the expected confirmation.
        EXPECT_EQ(bench.run([](Controller& ctl) { choose_device(ctl); }), c.confirmed);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(bench.state().device_confirmed, c.confirmed);
        // Holds after a refusal as well: declining does not go back to the device selected before.
        EXPECT_EQ(bench.state().device, Device::zt3a01);
        EXPECT_EQ(bench.text(1, 24, 80), blank_row);
        if (!c.confirmed) {
            // Still asking, on the same device, with the row whole again.
            EXPECT_EQ(bench.text(1, 23, 80), "    " + device_row + std::string(22, ' '));
            // ZT3A01 is fourth in the row, 12 * 4 - 7 = 41, and must be yellow again after the row
            // was redrawn in light grey.
            EXPECT_EQ(bench.attribute(41, 23), on_black(Colour::yellow));
            EXPECT_EQ(bench.text(10, 21, 42), device_prompt);
        }
    }
}

TEST(ChooseDevice, HelpShowsTopicTwoAndTakesTheKeyThatClosedIt) {
    Bench bench;
    std::string shown;
    bench.keys("?");
    // As in the port chooser, a Space that got through would move the choice on, here to ZT6B20,
    // and the last check would fail.
    close_help_with(bench, "Space", shown);
    bench.keys("Enter");
    ASSERT_TRUE(bench.run([](Controller& ctl) { choose_device(ctl); }));
    EXPECT_NE(shown.find("Press <Return> to choose device."), std::string::npos) << shown;
    EXPECT_EQ(bench.state().device, Device::zt5b10);
}

} // namespace

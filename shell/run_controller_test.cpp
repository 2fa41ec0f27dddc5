/*
 * Runs the whole program, and shut_down alone, on a test bench and checks what is left behind: the
 * screen, the bytes sent and the line parameters of the released port. Scripted keys wait for a
 * condition on the screen or the state, so each answer comes only when its question is up. What
 * has to be true midway is copied into local variables inside those conditions and compared after
 * the run.
 */
#include "shell/run_controller.h"

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "core/device_catalogue.h"
#include "platform/temporary_directory.h"
#include "shell/configuration.h"

namespace {

const std::string banner = "MORVEX.2 Controller  Version 3.10  Norlake Components  Kestrel Bay";
const std::string farewell = "         Norlake Microcontroller support tools  -  MORVEX";

std::string blank_rows(int count) {
    std::string rows;
    for (int row = 0; row < count; ++row) {
        rows += std::string(80, ' ') + "\n";
    }
    return rows;
}

// The text may have at most 80 characters: with more, the unsigned subtraction wraps to a huge
// count and the string constructor throws.
std::string padded_row(const std::string& text) {
    return text + std::string(80 - text.size(), ' ') + "\n";
}

TEST(RunController, StartsInOrderAndEndsWithTheFarewellOnACleanScreen) {
    Bench bench;
    bench.programmer().power_on();
    // Each answer is given once its question is on screen, noting what start-up has done
    // by then: the picture and the banner come before the port question, and the
    // programmer is identified only after the hex file question.
    std::string picture_hint;
    std::string status_row_at_port_question;
    std::string status_row_at_file_question;
    // Starts at 1 so that the later check for 0 fails if the file question never appears.
    std::size_t sent_before_file = 1;
    bench.keys_when(
        [&] {
            if (bench.text(10, 21, 40) != " Select a Port with Space Bar and Enter ") {
                return false;
            }
            picture_hint = bench.text(24, 1, 17);
            status_row_at_port_question = bench.text(1, 25, 79);
            return true;
        },
        "Enter");
    bench.keys_when(
        [&] { return bench.text(10, 21, 42) == " Select a Device with Space Bar and Enter "; },
        "Enter");
    bench.keys_when(
        [&] {
            if (bench.text(1, 22, 18) != " Enter File Name :") {
                return false;
            }
            status_row_at_file_question = bench.text(1, 25, 79);
            sent_before_file = bench.line().sent_by_pc().size();
            return true;
        },
        "Enter");
    std::string menu_status_label;
    bench.keys_when(
        [&] {
            // Read again at each look, so it keeps the label from the moment the programmer was
            // found. F10 then opens the exit question and y confirms it.
            menu_status_label = bench.text(1, 25, 16);
            return bench.state().link_status != LinkStatus::no_response;
        },
        "F10 y");
    int exit_code = -1;
    ASSERT_TRUE(bench.run([&](Controller& ctl) { exit_code = run_controller(ctl); }));

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(picture_hint, " Type ? for Help ");
    EXPECT_EQ(status_row_at_port_question, banner + std::string(79 - banner.size(), ' '));
    EXPECT_EQ(status_row_at_file_question, status_row_at_port_question);
    EXPECT_EQ(sent_before_file, 0u);
    EXPECT_EQ(menu_status_label, " Buffer Contains");

    // The cleared screen leaves the cursor at the top. One new line puts the farewell on row 2,
    // and the two after it leave the cursor at column 1 of row 4.
    EXPECT_EQ(bench.rectangle(1, 1, 80, 25), blank_rows(1) + padded_row(farewell) + blank_rows(23));
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 4);
    EXPECT_TRUE(bench.screen().cursor_visible());
    EXPECT_EQ(bench.attribute(1, 1), on_black(Colour::light_grey));

    const std::string sent = bench.line().sent_by_pc();
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(sent.substr(sent.size() - 7), "GOODBYE");
    EXPECT_FALSE(bench.controller().port.is_open());
    const LineParameters& left_in = bench.line().parameters();
    // The same parameters as exit settings 0 and 5 in the ShutDown cases below.
    EXPECT_EQ(left_in.baud, 4800);
    EXPECT_EQ(left_in.parity, 'N');
    EXPECT_EQ(left_in.data_bits, 8);
    EXPECT_EQ(left_in.stop_bits, 1);
}

TEST(RunController, AConfiguredPortDeviceAndFileStartWithoutAQuestion) {
    TemporaryDirectory directory;
    // The first record holds one byte, 12, at address 0010, which gives the highest address 0x10
    // checked below; its checksum DD brings the sum 01+00+10+00+12 = 23 to zero. The file is
    // written in lower case but configured as LAB.HEX, so it has to be found regardless of case.
    directory.write("lab.hex", ":0100100012DD\r\n:00000001FF\r\n");
    directory.write("MORVEX2.CFG",
                    encode_configuration(Configuration{2, 3, 11, "LAB.HEX", true, false, false}));
    Bench bench;
    bench.programmer().power_on();
    // Nothing but the leave key: a question on the way would take it and wait for more.
    bench.keys_when([&] { return bench.state().link_status != LinkStatus::no_response; }, "F10");
    const WorkingDirectory inside(directory.path());

    ASSERT_TRUE(bench.run([](Controller& ctl) { run_controller(ctl); }));

    EXPECT_EQ(bench.line().opened_port(), 2);
    // A count of one shows that port 1, which start_up sets first, was not opened on the way to
    // port 2.
    EXPECT_EQ(bench.line().open_count(), 1);
    EXPECT_EQ(bench.state().device, Device::zt6b20);
    EXPECT_EQ(bench.state().hex_file_name, "LAB.HEX");
    EXPECT_EQ(bench.state().highest_defined_address, 0x10);
    // Left without the exit question, as configured, in 4800,E,7,1.
    const LineParameters& left_in = bench.line().parameters();
    EXPECT_EQ(left_in.baud, 4800);
    EXPECT_EQ(left_in.parity, 'E');
    EXPECT_EQ(left_in.data_bits, 7);
}

TEST(ShutDown, LeavesThePortInTheConfiguredExitSettingEvenWithASilentProgrammer) {
    struct Case {
        int exit_setting;
        LineParameters expected;
    };
    const Case cases[] = {
        {0, {4800, 'N', 8, 1}}, {5, {4800, 'N', 8, 1}}, {1, {300, 'N', 8, 1}},
        {6, {9600, 'N', 8, 1}}, {7, {300, 'E', 7, 1}},  {12, {9600, 'E', 7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit_setting);
        Bench bench;
        // Odd parity and two stop bits occur in none of the expected settings, so a match can only
        // come from shut_down.
        bench.controller().port.open_port(1, 9600, 'O', 7, 2);
        bench.state().config.exit_setting = static_cast<std::int16_t>(c.exit_setting);
        ASSERT_TRUE(bench.run([](Controller& ctl) { shut_down(ctl); }));
        const LineParameters& left_in = bench.line().parameters();
        EXPECT_EQ(left_in.baud, c.expected.baud);
        EXPECT_EQ(left_in.parity, c.expected.parity);
        EXPECT_EQ(left_in.data_bits, c.expected.data_bits);
        EXPECT_EQ(left_in.stop_bits, c.expected.stop_bits);
        EXPECT_EQ(bench.line().sent_by_pc(), "GOODBYE");
        EXPECT_FALSE(bench.controller().port.is_open());
    }
}

TEST(ShutDown, AStuckTransmitterOnlyClearsTheLinkFlag) {
    Bench bench;
    open_line(bench);
    // GOODBYE cannot go out, yet the shutdown has to carry on: the port is still closed and the
    // farewell still written.
    bench.line().transmitter_stuck = true;
    ASSERT_TRUE(bench.run([](Controller& ctl) { shut_down(ctl); }));
    EXPECT_FALSE(bench.state().programmer_linked);
    EXPECT_FALSE(bench.controller().port.is_open());
    EXPECT_EQ(bench.text(1, 2, 80), farewell + std::string(80 - farewell.size(), ' '));
}

TEST(ShutDown, FarewellWithNoPortOpen) {
    Bench bench;
    bench.screen().text_colour(Colour::yellow);
    bench.screen().write_at(10, 10, "left over");
    ASSERT_TRUE(bench.run([](Controller& ctl) { shut_down(ctl); }));
    EXPECT_EQ(bench.line().sent_by_pc(), "");
    EXPECT_EQ(bench.rectangle(1, 1, 80, 25), blank_rows(1) + padded_row(farewell) + blank_rows(23));
    // Column 10 of row 2 is the N of Norlake, after nine spaces. Light grey there shows that the
    // yellow set above was replaced before the farewell was written.
    EXPECT_EQ(bench.attribute(10, 2), on_black(Colour::light_grey));
}

} // namespace

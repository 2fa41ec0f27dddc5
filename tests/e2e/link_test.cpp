// The real controller against the real simulated programmer over a pseudo-terminal: what
// the screen shows and what crossed the wire, as a user and a line monitor would see it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

struct KeyCap {
    int column;
    int row;
    std::string_view text;
};
constexpr KeyCap key_caps[] = {
    {2, 21, "F1."}, {16, 21, "F2."}, {30, 21, "F3."}, {43, 21, "F4."}, {56, 21, "F5."},
    {2, 23, "F6."}, {16, 23, "F7."}, {30, 23, "F8."}, {43, 23, "F9."}, {56, 23, "F10."},
};

class MorvexLink : public SimulatorSession {
  protected:
    MorvexLink() : SimulatorSession("morvex-link") {}

    ::testing::AssertionResult pass_start_up() { return pass_steps(terminal, start_up); }
};

TEST_F(MorvexLink, HandshakeLeadsToTheMainMenuWithTheLampsUnlit) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());
    ASSERT_TRUE(reach_main_menu());

    for (const KeyCap& cap : key_caps) {
        for (int offset = 0; offset < static_cast<int>(cap.text.size()); ++offset) {
            EXPECT_EQ(terminal.foreground(cap.column + offset, cap.row), Shown::light_cyan)
                << cap.text << " at " << cap.column + offset << "," << cap.row;
        }
    }
    EXPECT_EQ(terminal.foreground(5, 21), Shown::light_grey) << "the label Blank";
    EXPECT_EQ(terminal.foreground(60, 23), Shown::light_grey) << "the label Quit";
    EXPECT_NE(terminal.text(14, 3, 25), " No Response from MORVEX ");

    const std::string sent = joined(read_wire_log(log_), "pc");
    EXPECT_NE(sent.find(" RELEASEFAIL  IM CLEVER "), std::string::npos) << printable(sent);
}

TEST_F(MorvexLink, ResetReidentifiesTheProgrammerAndLightsComplete) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());
    ASSERT_TRUE(reach_main_menu());
    const std::size_t before_reset = read_wire_log(log_).size();

    send_control("reset");

    // The identification that follows the programmer's reset text.
    const bool reidentified = wait_for_wire([&](const std::vector<WireRun>& runs) {
        for (std::size_t index = before_reset; index < runs.size(); ++index) {
            if (runs[index].direction == WireDirection::programmer_to_pc &&
                runs[index].bytes.find("RESET") != std::string::npos) {
                const std::string after = joined(runs, "pc", index + 1);
                const auto release = after.find(" RELEASEFAIL ");
                return release != std::string::npos &&
                       after.find(" IM CLEVER ", release) != std::string::npos;
            }
        }
        return false;
    });
    EXPECT_TRUE(reidentified) << "no \" RELEASEFAIL \" then \" IM CLEVER \" after the reset";
    // The handshake's ready flash lights all four lamps for a moment; COMPLETE alone
    // stays lit after it.
    const auto complete_alone = [&] {
        return lamp_alone(complete_row) &&
               terminal.foreground(lamp_column, complete_row) == Shown::light_green;
    };
    EXPECT_TRUE(terminal.wait_until(complete_alone, step_seconds))
        << "the COMPLETE lamp is not the only one lit";
    EXPECT_TRUE(menu_shown());
}

TEST_F(MorvexLink, SilentProgrammerGetsNoResponseAndNoMenu) {
    ASSERT_TRUE(start_simulator({"--silent"}));
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());

    ASSERT_TRUE(terminal.wait_for_text(14, 3, " No Response from MORVEX ", step_seconds));
    ASSERT_TRUE(terminal.wait_for_text(10, 22, "Attend to MORVEX  OR  Press ANY key to Quit",
                                       step_seconds));
    EXPECT_FALSE(menu_shown());
    EXPECT_EQ(terminal.row_text(21).find("Blank"), std::string::npos) << terminal.row_text(21);
    const std::string sent = joined(read_wire_log(log_), "pc");
    EXPECT_NE(sent.find(" IM CLEVER "), std::string::npos) << printable(sent);
    EXPECT_TRUE(joined(read_wire_log(log_), "prog").empty()) << "the simulator was not silent";

    // Any key offers the way out. A key that comes while the controller still throws
    // away keys typed ahead is lost, so it is pressed until the question comes (a space is
    // no answer to it).
    ASSERT_TRUE(press_until(terminal, exit_question, " "));
    terminal.type(exit_question.keys);
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST_F(MorvexLink, ProgrammerSwitchedOnWhileAwaitedBringsTheMenu) {
    ASSERT_TRUE(start_simulator({"--silent"}));
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());
    ASSERT_TRUE(terminal.wait_for_text(14, 3, " No Response from MORVEX ", step_seconds));

    send_control("silent off");
    send_control("reset");

    ASSERT_TRUE(terminal.wait_until([&] { return menu_shown(); }, step_seconds))
        << "no main menu after the programmer came on";
    EXPECT_EQ(terminal.text(14, 3, 25), std::string(25, ' '));
}

// The simulator ends and starts again on the same link, as an adapter pulled out and
// plugged in again: the controller says the port is lost and takes it up again when it
// next identifies the programmer.
TEST_F(MorvexLink, ALostPortIsReportedAndOpenedAgainAtTheNextIdentification) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());
    ASSERT_TRUE(reach_main_menu());

    stop_simulator();
    const std::string lost = port_ + ": the port was lost";
    ASSERT_TRUE(terminal.wait_for_text(1, 24, lost, step_seconds)) << "no word of the lost port";

    ASSERT_TRUE(start_simulator());
    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type("n");
    ASSERT_TRUE(reach_main_menu());
    EXPECT_EQ(terminal.row_text(24), "");
    const std::string sent = joined(read_wire_log(log_), "pc");
    EXPECT_NE(sent.find(" RELEASEFAIL  IM CLEVER "), std::string::npos) << printable(sent);
}

TEST_F(MorvexLink, QuitSaysGoodbyeToTheProgrammerAndRestoresTheTerminal) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_start_up());
    ASSERT_TRUE(reach_main_menu());

    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type(exit_question.keys);

    ASSERT_NO_FATAL_FAILURE(expect_clean_exit(terminal));

    // Let the simulator take in what is still on the line, then make it quit, so that
    // the transcript is complete.
    constexpr std::string_view goodbye = "GOODBYE";
    wait_for_file(
        log_, [&] { return joined(read_wire_log(log_), "pc").find(goodbye) != std::string::npos; },
        step_seconds);
    stop_simulator();
    const std::string received = joined(read_wire_log(log_), "pc");
    ASSERT_GE(received.size(), goodbye.size());
    EXPECT_EQ(received.substr(received.size() - goodbye.size()), goodbye)
        << "the simulator received: " << printable(received);
}

} // namespace

// The real controller against the real simulated programmer over a pseudo-terminal: what
// the screen shows and what crossed the wire, as a user and a line monitor would see it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/wire_log.h"
#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

constexpr std::chrono::milliseconds repress_interval{300};

constexpr std::string_view menu_row_21 =
    " F1.Blank      F2.Program    F3.Verify    F4.Security  F5. Auto   ";
constexpr std::string_view menu_row_23 =
    " F6.Read File  F7.Read ROM   F8.Buffer    F9.Setup     F10.Quit   ";

struct KeyCap {
    int column;
    int row;
    std::string_view text;
};
constexpr KeyCap key_caps[] = {
    {2, 21, "F1."}, {16, 21, "F2."}, {30, 21, "F3."}, {43, 21, "F4."}, {56, 21, "F5."},
    {2, 23, "F6."}, {16, 23, "F7."}, {30, 23, "F8."}, {43, 23, "F9."}, {56, 23, "F10."},
};

// libvterm's colour indexes: SGR 90-97 as 8-15.
namespace Shown {
constexpr int light_grey = 7;
constexpr int light_green = 10;
constexpr int light_cyan = 14;
} // namespace Shown

constexpr int lamp_column = 62;
constexpr int lamp_rows[] = {2, 4, 6, 8}; // WORKING, COMMS ERROR, COMPLETE, FAIL
constexpr int complete_row = 6;

// The simulator's transcript, read with the simulator's own reader of its format.
std::vector<WireRun> read_wire_log(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parse_wire_log(text);
}

// The bytes of one direction from run `first` on, joined as they crossed the line.
std::string joined(const std::vector<WireRun>& runs, std::string_view direction,
                   std::size_t first = 0) {
    std::string bytes;
    for (std::size_t index = first; index < runs.size(); ++index) {
        if (wire_side_name(runs[index].direction) == direction) {
            bytes += runs[index].bytes;
        }
    }
    return bytes;
}

// Control characters as <hex>, so that a failure message shows the wire readably.
std::string printable(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 32 && value < 127) {
            out.push_back(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "<%02X>", value);
            out += escaped;
        }
    }
    return out;
}

class MorvexLink : public ControllerSession {
  protected:
    MorvexLink() : ControllerSession("morvex-link") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/wire.log";
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const WireRun& run : read_wire_log(log_)) {
                std::cerr << run.time_us / 1000.0 << ' ' << wire_side_name(run.direction) << ' '
                          << printable(run.bytes) << '\n';
            }
        }
        stop_simulator();
        ControllerSession::TearDown();
    }

    // Starts morvex-sim and waits until it names its pseudo-terminal.
    ::testing::AssertionResult start_simulator(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--link", port_,   "--control",
                                              control_, "--log", log_};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (!simulator.start(MORVEX_BIN_DIR "/morvex-sim", arguments)) {
            return ::testing::AssertionFailure() << simulator.error();
        }
        if (!simulator.wait_for_line("morvex-sim: ", step_seconds)) {
            return ::testing::AssertionFailure()
                   << "morvex-sim never named its port; it wrote: " << simulator.output();
        }
        return ::testing::AssertionSuccess();
    }

    // The controller, with both ports on the simulator's link; in the scratch directory
    // there is no configuration file and no hex file.
    ::testing::AssertionResult start_controller() {
        return ControllerSession::start_controller({"--com1", port_, "--com2", port_});
    }

    ::testing::AssertionResult pass_start_up() { return pass_steps(terminal, start_up); }

    bool menu_shown() const {
        return terminal.text(1, 21, static_cast<int>(menu_row_21.size())) == menu_row_21 &&
               terminal.text(1, 23, static_cast<int>(menu_row_23.size())) == menu_row_23;
    }

    bool lamps_all(std::string_view lamp) const {
        for (const int row : lamp_rows) {
            if (terminal.text(lamp_column, row, 3) != lamp) {
                return false;
            }
        }
        return true;
    }

    // The main menu after the handshake: the ready flash lights all four lamps, then
    // leaves them unlit under the menu.
    ::testing::AssertionResult reach_main_menu() {
        if (!terminal.wait_until([&] { return lamps_all("███"); }, step_seconds)) {
            return ::testing::AssertionFailure() << "never saw the ready flash";
        }
        if (!terminal.wait_until([&] { return menu_shown() && lamps_all("░░░"); }, step_seconds)) {
            return ::testing::AssertionFailure() << "never saw the main menu with unlit lamps";
        }
        return ::testing::AssertionSuccess();
    }

    void send_control(std::string_view command) {
        const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0) << control_;
        const std::string line = std::string(command) + "\n";
        EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fifo);
    }

    // Asks the simulator to quit, so that its transcript is complete; a simulator that
    // does not listen is ended by signal.
    void stop_simulator() {
        if (simulator.wait_for_exit(0)) {
            return;
        }
        if (std::filesystem::is_fifo(control_)) {
            send_control("quit");
        }
        if (!simulator.wait_for_exit(step_seconds)) {
            ADD_FAILURE() << "morvex-sim did not quit";
            simulator.signal(SIGKILL);
            simulator.wait_for_exit(step_seconds);
        }
    }

    // Waits (reading the terminal meanwhile) until the transcript satisfies the predicate.
    bool wait_for_wire(const std::function<bool(const std::vector<WireRun>&)>& predicate) {
        return terminal.wait_until([&] { return predicate(read_wire_log(log_)); }, step_seconds);
    }

    HelperProcess simulator;
    std::string port_;
    std::string control_;
    std::string log_;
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
        for (const int row : lamp_rows) {
            const bool lit = terminal.text(lamp_column, row, 3) == "███";
            if (lit != (row == complete_row)) {
                return false;
            }
        }
        return terminal.foreground(lamp_column, complete_row) == Shown::light_green;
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
    // away keys typed ahead is lost, and the screen does not show when that has ended, so
    // the key is pressed again, as a user would, until the question comes (a space is no
    // answer to it).
    auto last_press = std::chrono::steady_clock::now() - repress_interval;
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            if (terminal.text(exit_question.column, exit_question.row,
                              static_cast<int>(exit_question.shown.size())) ==
                exit_question.shown) {
                return true;
            }
            if (std::chrono::steady_clock::now() - last_press >= repress_interval) {
                terminal.type(" ");
                last_press = std::chrono::steady_clock::now();
            }
            return false;
        },
        step_seconds))
        << "never saw the exit question";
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

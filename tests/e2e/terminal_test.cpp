// The real program in a pseudo-terminal, read through libvterm as a terminal shows it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// Through start-up to the main menu, then F10 and yes to the exit question.
constexpr Step start_up_to_exit[] = {
    port_chooser,  device_chooser, hex_file_prompt, {"main menu", 56, 23, "F10.", f10},
    exit_question,
};

// libvterm's colour indexes: the ANSI order, SGR 90-97 as 8-15.
namespace Shown {
constexpr int red = 1;
constexpr int green = 2;
constexpr int cyan = 6;
constexpr int light_grey = 7;
constexpr int bright_cyan = 14;
} // namespace Shown

class MorvexTerminal : public ControllerSession {
  protected:
    MorvexTerminal() : ControllerSession("morvex-e2e") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
        ASSERT_TRUE(start_controller({"--simulate"})); // no configuration file, no hex files
    }

    void expect_picture() {
        EXPECT_EQ(terminal.cell_text(1, 1), "┌");
        EXPECT_EQ(terminal.cell_text(66, 1), "┐");
        EXPECT_EQ(terminal.cell_text(1, 20), "└");
        EXPECT_EQ(terminal.cell_text(66, 20), "┘");
    }
};

TEST_F(MorvexTerminal, StartUpShowsTheProgrammerPicture) {
    ASSERT_TRUE(reach(port_chooser));
    EXPECT_TRUE(terminal.alternate_screen());
    EXPECT_FALSE(terminal.cursor_visible());
    expect_picture();
    EXPECT_EQ(terminal.text(2, 1, 3), "───");
    EXPECT_EQ(terminal.cell_text(1, 10), "│");

    EXPECT_EQ(terminal.text(24, 1, 17), " Type ? for Help ");
    EXPECT_EQ(terminal.foreground(24, 1), Shown::cyan);
    EXPECT_EQ(terminal.foreground(29, 1), Shown::cyan);
    EXPECT_EQ(terminal.foreground(30, 1), Shown::bright_cyan);
    EXPECT_EQ(terminal.foreground(31, 1), Shown::cyan);

    const int lamp_colours[] = {Shown::green, Shown::red, Shown::green, Shown::red};
    for (int lamp = 0; lamp < 4; ++lamp) {
        const int row = 2 + 2 * lamp;
        EXPECT_EQ(terminal.text(62, row, 3), "░░░") << "lamp on row " << row;
        for (int column = 62; column < 65; ++column) {
            EXPECT_EQ(terminal.foreground(column, row), lamp_colours[lamp]) << column << "," << row;
            EXPECT_EQ(terminal.background(column, row), 0) << column << "," << row;
            EXPECT_FALSE(terminal.blink(column, row));
        }
    }
    EXPECT_EQ(terminal.text(49, 4, 11), "COMMS ERROR");
    EXPECT_EQ(terminal.foreground(49, 4), Shown::light_grey);

    // The package names: the wide ones across, the narrow ones downwards. ZT3A00 and
    // ZT3A01 share a place, and ZT3A01 is drawn last.
    EXPECT_EQ(terminal.text(8, 16, 6), "ZT5B10");
    EXPECT_EQ(terminal.text(25, 16, 6), "ZT6B20");
    std::string narrow_20;
    std::string narrow_01;
    for (int row = 12; row <= 17; ++row) {
        narrow_20 += terminal.cell_text(42, row);
        narrow_01 += terminal.cell_text(52, row);
    }
    EXPECT_EQ(narrow_20, "ZT3A20");
    EXPECT_EQ(narrow_01, "ZT3A01");
    EXPECT_EQ(terminal.foreground(8, 16), Shown::cyan);

    // The connector replaces the outline's right edge on rows 12 to 18.
    EXPECT_EQ(terminal.text(62, 12, 5), "╔═══╡");
    EXPECT_EQ(terminal.foreground(66, 12), Shown::bright_cyan);

    // Row 25's label "BUFFER CONTENTS:" is covered by the banner before the first wait,
    // so a terminal never shows it; the banner is there while the port is chosen.
    EXPECT_EQ(terminal.text(1, 25, 55), "MORVEX.2 Controller  Version 3.10  Norlake Components  ");
}

TEST_F(MorvexTerminal, ExitRestoresTheTerminalAndSaysFarewell) {
    for (const Step& step : start_up_to_exit) {
        ASSERT_TRUE(reach(step));
        if (step.what == "main menu") {
            // The buffer status line of the main screen, in yellow (SGR 93, index 11).
            EXPECT_EQ(terminal.text(1, 25, 18), " Buffer Contains :");
            EXPECT_EQ(terminal.foreground(2, 25), 11);
        }
        terminal.type(step.keys);
    }
    expect_clean_exit(terminal);
}

// Ctrl+Space sends a NUL. Taken as the first half of an extended key, NUL then "-" would
// be Alt+X, which leaves at once without the question.
TEST_F(MorvexTerminal, CtrlSpaceIsNoHalfOfAnExtendedKey) {
    ASSERT_TRUE(pass_steps(terminal, start_up));
    ASSERT_TRUE(terminal.wait_for_text(56, 23, "F10.", step_seconds));
    terminal.type(std::string_view("\0-", 2));
    // "-" is no command; keys typed while the menu handles it are thrown away.
    ASSERT_TRUE(press_until(terminal, exit_question, f10));
    terminal.type(exit_question.keys);
    expect_clean_exit(terminal);
}

// Both kinds of terminal end the same way: the farewell alone on a cleared screen in the
// default colours, with an empty line above and below it.
class MorvexFarewell : public ControllerSession, public ::testing::WithParamInterface<bool> {
  protected:
    MorvexFarewell() : ControllerSession("morvex-e2e") {}
};

TEST_P(MorvexFarewell, StandsAloneOnAClearedScreen) {
    ASSERT_TRUE(start_controller({"--simulate"}, GetParam()));
    ASSERT_TRUE(pass_steps(terminal, start_up_to_exit));
    ASSERT_NO_FATAL_FAILURE(expect_clean_exit(terminal));
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(terminal.row_text(row), row == 2 ? std::string(farewell) : "") << "row " << row;
        EXPECT_EQ(terminal.background(40, row), -1) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, MorvexFarewell, ::testing::Bool(), [](const auto& instance) {
    return std::string(instance.param ? "AlternateScreen" : "NoAlternateScreen");
});

// A signal that ends the program, sent by kill or typed as its control key.
struct Ending {
    const char* name;
    int signal_number;
    std::string_view typed; // empty: sent with kill
};

class MorvexTerminalEnding : public MorvexTerminal, public ::testing::WithParamInterface<Ending> {
  protected:
    void SetUp() override {
        // The crash signals would leave a core file; the program inherits the limit.
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        rlimit none = limit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
        // Started as under nohup: the terminal fixture must not pass ignored signals on.
        const int ignored[] = {SIGINT, SIGQUIT, SIGHUP};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before[3]{};
        for (int index = 0; index < 3; ++index) {
            ::sigaction(ignored[index], &ignore, &before[index]);
        }
        MorvexTerminal::SetUp();
        for (int index = 0; index < 3; ++index) {
            ::sigaction(ignored[index], &before[index], nullptr);
        }
        ::setrlimit(RLIMIT_CORE, &limit);
    }
};

TEST_P(MorvexTerminalEnding, RestoresTheTerminal) {
    const Ending& ending = GetParam();
    ASSERT_TRUE(reach(port_chooser));
    if (ending.typed.empty()) {
        terminal.signal(ending.signal_number);
    } else {
        terminal.type(ending.typed);
    }
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == ending.signal_number)
        << "wait status " << *status;
    expect_terminal_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MorvexTerminalEnding,
    ::testing::Values(Ending{"Term", SIGTERM, ""}, Ending{"CtrlC", SIGINT, "\x03"},
                      Ending{"CtrlBackslash", SIGQUIT, "\x1c"}, Ending{"Hangup", SIGHUP, ""},
                      Ending{"Segv", SIGSEGV, ""}, Ending{"Abort", SIGABRT, ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(MorvexTerminal, SuspendRestoresTheTerminalAndContinueRepaints) {
    ASSERT_TRUE(reach(port_chooser));
    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); }, step_seconds));
    expect_terminal_restored(terminal);

    terminal.signal(SIGCONT);
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.alternate_screen() && terminal.cell_text(66, 20) == "┘"; },
        step_seconds));
    expect_picture();
    EXPECT_FALSE(same_terminal_modes(terminal.termios_now(), terminal.termios_before()))
        << "raw mode again";
    // Still at the port chooser: the program's state survived.
    ASSERT_TRUE(reach(port_chooser));
}

TEST_F(MorvexTerminal, SmallTerminalShowsANoticeUntilEnlarged) {
    ASSERT_TRUE(reach(port_chooser));
    terminal.resize(70, 20);
    ASSERT_TRUE(
        terminal.wait_for_text(1, 1, "Please enlarge the terminal to 80 x 25", step_seconds));
    // A key typed at the notice must not answer the hidden chooser.
    const long long read_before = terminal.bytes_read_by_program();
    ASSERT_GE(read_before, 0);
    terminal.type("\r");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bytes_read_by_program() > read_before; },
                                    step_seconds));
    terminal.resize(80, 25);
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.cell_text(66, 20) == "┘"; }, step_seconds));
    expect_picture();
    ASSERT_TRUE(reach(port_chooser));
    terminal.type(port_chooser.keys);
    ASSERT_TRUE(reach(device_chooser));
}

} // namespace

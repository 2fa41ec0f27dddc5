#include "tests/e2e/session_steps.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>

::testing::AssertionResult reach(VtermTerminal& terminal, const Step& step) {
    if (terminal.wait_for_text(step.column, step.row, step.shown, step_seconds)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never saw the " << step.what;
}

::testing::AssertionResult pass_steps(VtermTerminal& terminal, std::span<const Step> steps) {
    for (const Step& step : steps) {
        if (auto reached = reach(terminal, step); !reached) {
            return reached;
        }
        terminal.type(step.keys);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult press_until(VtermTerminal& terminal, const Step& step,
                                       std::string_view key) {
    constexpr auto interval = std::chrono::milliseconds(300);
    auto last_press = std::chrono::steady_clock::now() - interval;
    const bool shown = terminal.wait_until(
        [&] {
            if (terminal.text(step.column, step.row, static_cast<int>(step.shown.size())) ==
                step.shown) {
                return true;
            }
            if (std::chrono::steady_clock::now() - last_press >= interval) {
                terminal.type(key);
                last_press = std::chrono::steady_clock::now();
            }
            return false;
        },
        step_seconds);
    if (shown) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never saw the " << step.what;
}

void expect_terminal_restored(const VtermTerminal& terminal) {
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_TRUE(same_terminal_modes(terminal.termios_now(), terminal.termios_before()));
}

void expect_clean_exit(VtermTerminal& terminal) {
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    expect_terminal_restored(terminal);
    bool found = false;
    for (int row = 1; row <= 25; ++row) {
        found = found || terminal.row_text(row) == farewell;
    }
    EXPECT_TRUE(found) << "farewell line on the normal screen";
}

void ControllerSession::SetUp() {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = std::filesystem::canonical(pattern).string();
}

void ControllerSession::TearDown() {
    if (HasFailure()) {
        std::cerr << terminal.dump();
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

::testing::AssertionResult
ControllerSession::start_controller(const std::vector<std::string>& arguments,
                                    bool alternate_screen) {
    VtermTerminal::Options options;
    options.alternate_screen = alternate_screen;
    options.arguments = arguments;
    options.working_directory = directory_;
    options.environment = {"MORVEX_ESCDELAY=50"};
    if (!terminal.start(MORVEX_BIN_DIR "/morvex", options)) {
        return ::testing::AssertionFailure() << terminal.error();
    }
    return ::testing::AssertionSuccess();
}

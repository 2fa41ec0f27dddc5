#pragma once

// What the end-to-end tests of the controller share: the start-up dialogue as steps to
// wait for and answer, the checks of a clean ending, and a fixture that runs the
// controller in a scratch directory.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/vterm_terminal.h"

/// How long one step may take before a test gives up on it.
inline constexpr double step_seconds = 10;

/// One step of a session: the text waited for at a screen position, then the keys typed.
struct Step {
    std::string_view what;
    int column;
    int row;
    std::string_view shown; // waited for before the keys are typed
    std::string_view keys;
};

// The start-up dialogues, each answered with Enter: the first port, the default device,
// and an empty file name, which loads nothing. The only place that knows the dialogue:
// change it here when the dialogues change.
inline constexpr Step port_chooser = {"port chooser", 10, 21,
                                      " Select a Port with Space Bar and Enter ", "\r"};
inline constexpr Step device_chooser = {"device chooser", 10, 21,
                                        " Select a Device with Space Bar and Enter ", "\r"};
inline constexpr Step hex_file_prompt = {"hex file prompt", 1, 22, " Enter File Name :", "\r"};
inline constexpr Step start_up[] = {port_chooser, device_chooser, hex_file_prompt};

inline constexpr Step exit_question = {"exit question", 18, 3, " Exit to DOS Y/N  ", "y"};

inline constexpr std::string_view f10 = "\x1b[21~";

/// The line the controller leaves on the normal screen when it ends.
inline constexpr std::string_view farewell =
    "         Norlake Microcontroller support tools  -  MORVEX";

/// Waits for the step's text; on failure the message names the step.
::testing::AssertionResult reach(VtermTerminal& terminal, const Step& step);

/// For each step in turn: waits for its text, then types its keys.
::testing::AssertionResult pass_steps(VtermTerminal& terminal, std::span<const Step> steps);

/// Types the key again and again, as a user would, until the step's text is shown: for a
/// screen that throws away keys typed ahead and does not show when it has stopped doing so.
::testing::AssertionResult press_until(VtermTerminal& terminal, const Step& step,
                                       std::string_view key);

/// Expects the terminal as it was before the program started: the normal screen, the
/// cursor shown and the original modes.
void expect_terminal_restored(const VtermTerminal& terminal);

/// Waits for the program to end and expects a zero exit status, the terminal restored and
/// the farewell line on the normal screen. Fails fatally when the program does not end.
void expect_clean_exit(VtermTerminal& terminal);

/// A terminal for the controller and a scratch directory under /tmp (its name begins with
/// the prefix) removed after the test; on failure the screen is printed.
class ControllerSession : public ::testing::Test {
  protected:
    explicit ControllerSession(std::string_view prefix) : prefix_(prefix) {}

    void SetUp() override;
    void TearDown() override;

    /// Starts morvex with the arguments, in the scratch directory, with a short escape
    /// delay, on a terminal with or without an alternate screen.
    ::testing::AssertionResult start_controller(const std::vector<std::string>& arguments,
                                                bool alternate_screen = true);

    ::testing::AssertionResult reach(const Step& step) { return ::reach(terminal, step); }

    VtermTerminal terminal;
    std::string directory_;

  private:
    std::string prefix_;
};

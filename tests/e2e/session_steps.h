#pragma once

// What the end-to-end tests of the controller share: the start-up dialogue as steps to
// wait for and answer, the checks of a clean ending, a fixture that runs the controller in
// a scratch directory, and one that links it to the simulated programmer.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/wire_log.h"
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

// The main menu's key rows, which the controller draws again after every command.
inline constexpr std::string_view menu_row_21 =
    " F1.Blank      F2.Program    F3.Verify    F4.Security  F5. Auto   ";
inline constexpr std::string_view menu_row_23 =
    " F6.Read File  F7.Read ROM   F8.Buffer    F9.Setup     F10.Quit   ";

// libvterm's colour indexes: SGR 90-97 as 8-15.
namespace Shown {
inline constexpr int light_grey = 7;
inline constexpr int light_green = 10;
inline constexpr int light_red = 9;
inline constexpr int light_cyan = 14;
} // namespace Shown

// The lamp panel: three cells a lamp at one column, and the detail column beside it.
inline constexpr int lamp_column = 62;
inline constexpr int lamp_rows[] = {2, 4, 6, 8}; // WORKING, COMMS ERROR, COMPLETE, FAIL
inline constexpr int complete_row = 6;
inline constexpr int fail_row = 8;
inline constexpr int detail_column = 67;

/// The buffer status line (row 25): the source of the code buffer and its checksum, each
/// without trailing blanks.
std::string buffer_source_shown(const VtermTerminal& terminal);
std::string checksum_shown(const VtermTerminal& terminal);

/// A ROM of the given size as an Intel HEX text fills it (data records only; unwritten
/// locations FF), and the checksum the controller shows for it: "$" and the 16-bit sum of
/// its bytes in four hexadecimal digits.
std::vector<int> rom_of_hex(const std::string& hex_text, int rom_size);
std::string checksum_text(const std::vector<int>& rom);
/// One data record, in upper case, without a line end.
std::string data_record(int address, std::span<const int> bytes);

/// The simulator's transcript, read with the simulator's own reader of its format.
std::vector<WireRun> read_wire_log(const std::string& path);

/// The bytes of one direction from run `first` on, joined as they crossed the line.
std::string joined(const std::vector<WireRun>& runs, std::string_view direction,
                   std::size_t first = 0);

/// Control characters as <hex>, so that a failure message shows the wire readably.
std::string printable(std::string_view bytes);

/// Sets the environment of the controllers started from now on to match a simulator
/// started with these arguments: keeping to the line rate against a paced simulator (as
/// on a real line), taking the pseudo-terminal's pace against one that takes bytes at once.
void pace_controller_as(const std::vector<std::string>& simulator_arguments);

/// Holds every JSON line of a run's output to docs/json.md with the project's strict
/// checker (tools/check_json_lines.py): a line that is no documented object fails the test.
void expect_documented_json(const std::string& output);

/// The lines of a text, each without its line end (LF or CR LF).
std::vector<std::string> text_lines(const std::string& text);

/// A morvex-sim whose port side is linked at `port`, reading control lines from the FIFO
/// `control` and, when `log` is not empty, writing its wire transcript there.
class LinkedSimulator {
  public:
    LinkedSimulator(std::string port, std::string control, std::string log = {})
        : port_(std::move(port)), control_(std::move(control)), log_(std::move(log)) {}
    LinkedSimulator(const LinkedSimulator&) = delete;
    LinkedSimulator& operator=(const LinkedSimulator&) = delete;
    ~LinkedSimulator() { stop(); }

    /// Starts it with these further arguments, in the working directory when one is named,
    /// keeps the controller's line pace to match them (pace_controller_as), and waits until
    /// it names its port.
    ::testing::AssertionResult start(const std::vector<std::string>& extra = {},
                                     const std::string& working_directory = {});
    /// One control command line; nothing when the FIFO is not there.
    void send_control(std::string_view command) const;
    /// Ends it with "quit", or SIGKILL when that does not end it; nothing when it never
    /// ran or has ended.
    void stop();

  private:
    std::string port_;
    std::string control_;
    std::string log_;
    HelperProcess process_;
    bool started_ = false;
};

/// The controller against morvex-sim on a pseudo-terminal link, with the simulator's
/// control FIFO and wire transcript in the scratch directory. On failure the transcript
/// is printed; at the end the simulator is asked to quit.
class SimulatorSession : public ControllerSession {
  protected:
    explicit SimulatorSession(std::string_view prefix) : ControllerSession(prefix) {}

    void SetUp() override;
    void TearDown() override;

    /// Starts morvex-sim and waits until it names its pseudo-terminal.
    ::testing::AssertionResult start_simulator(const std::vector<std::string>& extra = {});
    /// The controller, with both ports on the simulator's link, and the extra arguments.
    ::testing::AssertionResult start_controller(const std::vector<std::string>& extra = {});

    bool menu_shown() const;
    bool lamps_all(std::string_view lamp) const;
    /// Whether the lamp on that row is lit and the other three are not.
    bool lamp_alone(int row) const;

    /// The main menu after the handshake: the ready flash lights all four lamps, then
    /// leaves them unlit under the menu.
    ::testing::AssertionResult reach_main_menu();

    void send_control(std::string_view command);
    /// Sends the commands, then a dump, and waits until the dump is written: the commands
    /// before it have then been carried out. The dump's text, or "" at the deadline.
    std::string control_and_dump(const std::vector<std::string>& commands);

    /// Asks the simulator to quit, so that its transcript is complete; a simulator that
    /// does not listen is ended by signal.
    void stop_simulator();

    /// Waits (reading the terminal meanwhile) until the transcript satisfies the predicate.
    bool wait_for_wire(const std::function<bool(const std::vector<WireRun>&)>& predicate);

    /// Waits until the transcript satisfies the wire predicate, then, with everything the
    /// controller had drawn by then taken in, until the screen satisfies the screen
    /// predicate: for an outcome that looks like the one before it.
    bool wait_for_wire_then_screen(const std::function<bool(const std::vector<WireRun>&)>& wire,
                                   const std::function<bool()>& screen,
                                   double seconds = step_seconds);

    HelperProcess simulator;
    std::string port_;
    std::string control_;
    std::string log_;

  private:
    int dumps_ = 0;
};

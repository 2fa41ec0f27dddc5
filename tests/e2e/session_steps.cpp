/*
 * Runs the simulator and the controller as separate programs for the end-to-end tests, and gives
 * the tests ways to drive both and to read back what they did. A session makes a private
 * directory, starts the simulator with its port, control path and wire log there, and then starts
 * the controller in a virtual terminal on that port. Keys go in through the terminal and part
 * commands through the control FIFO; results come back from the screen, from ROM dumps and from
 * the wire log. Waiting is done by polling against a deadline, so steps follow what is seen rather
 * than fixed delays. The simulator has to be up before the controller, because starting it also
 * sets the pacing variable the controller inherits.
 */
#include "tests/e2e/session_steps.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

// Most simulators here take the controller's bytes at once; a controller that kept to the
// line rate regardless would only make those tests slow. The tests of the paced line turn
// it back on. Set before any test starts, so every program a test starts inherits it.
[[maybe_unused]] const bool line_pacing_off = [] {
    // The last argument, 0, keeps a value that is already in the environment. The constant exists
    // only so that its initializer runs during start-up.
    return ::setenv("MORVEX_LINE_PACE", "off", 0) == 0;
}();

} // namespace

// Changes the environment of the test process itself, so it affects programs started afterwards
// and not those already running. Both cases set the state outright, so a paced test does not leave
// its setting to the next one.
void pace_controller_as(const std::vector<std::string>& simulator_arguments) {
    const bool paced = std::find(simulator_arguments.begin(), simulator_arguments.end(),
                                 "--pace") != simulator_arguments.end();
    if (paced) {
        ::unsetenv("MORVEX_LINE_PACE");
    } else {
        ::setenv("MORVEX_LINE_PACE", "off", 1);
    }
}

// A final newline adds no extra line, but blank lines in between are kept. "a\r\nb\n" gives "a"
// and "b".
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Hands the output to the Python checker through a temporary file. A failed ASSERT in here ends
// only this function; the calling test runs on, marked as failed.
void expect_documented_json(const std::string& output) {
    std::string path = (std::filesystem::temp_directory_path() / "morvex-json-XXXXXX").string();
    const int descriptor = ::mkstemp(path.data());
    ASSERT_GE(descriptor, 0) << path;
    ::close(descriptor);
    {
        // The inner block closes the stream, and so flushes it, before the checker opens the file.
        std::ofstream file(path, std::ios::binary);
        file << output;
    }
    HelperProcess checker;
    ASSERT_TRUE(
        checker.start("/usr/bin/env", {"python3", MORVEX_SOURCE_DIR "/tools/check_json_lines.py",
                                       MORVEX_SOURCE_DIR "/docs/json.md", path}));
    const auto status = checker.finish(step_seconds);
    // Removed ahead of the assertions, which may return early.
    std::filesystem::remove(path);
    ASSERT_TRUE(status.has_value()) << "the JSON checker did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "not as docs/json.md says (" << checker.output() << "):\n"
        << output;
}

::testing::AssertionResult LinkedSimulator::start(const std::vector<std::string>& extra,
                                                  const std::string& working_directory) {
    std::vector<std::string> arguments = {"--link", port_, "--control", control_};
    if (!log_.empty()) {
        arguments.insert(arguments.end(), {"--log", log_});
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Only the caller's own arguments can hold --pace, so they alone decide the pacing.
    pace_controller_as(extra);
    if (!process_.start(MORVEX_BIN_DIR "/morvex-sim", arguments, working_directory)) {
        return ::testing::AssertionFailure() << process_.error();
    }
    // Set before the wait, so that stop() still ends a simulator that started but never printed
    // its line.
    started_ = true;
    if (!process_.wait_for_line("morvex-sim: ", step_seconds)) {
        return ::testing::AssertionFailure() << "morvex-sim never named its port";
    }
    return ::testing::AssertionSuccess();
}

void LinkedSimulator::send_control(std::string_view command) const {
    // Opening a FIFO for writing without O_NONBLOCK would hang while nobody reads it. With the
    // flag the open fails at once, and here the command is then quietly dropped, which lets stop()
    // go on to its kill.
    const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        return;
    }
    const std::string line = std::string(command) + "\n";
    EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fifo);
}

// Does nothing if the simulator was never started or has already ended. Otherwise it asks with
// "quit", waits up to step_seconds, and falls back to SIGKILL; the last wait collects the killed
// process.
void LinkedSimulator::stop() {
    if (!started_ || process_.wait_for_exit(0)) {
        return;
    }
    send_control("quit");
    if (!process_.wait_for_exit(step_seconds)) {
        process_.signal(SIGKILL);
        process_.wait_for_exit(step_seconds);
    }
}

::testing::AssertionResult reach(VtermTerminal& terminal, const Step& step) {
    if (terminal.wait_for_text(step.column, step.row, step.shown, step_seconds)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never saw the " << step.what;
}

::testing::AssertionResult pass_steps(VtermTerminal& terminal, std::span<const Step> steps) {
    // The keys of a step are typed only once its prompt is on the screen. The first prompt that
    // fails to appear ends the walk, and its message names that step.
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
    // Set one interval back, so the first poll that does not find the text presses the key at once
    // instead of after 300 ms.
    auto last_press = std::chrono::steady_clock::now() - interval;
    const bool shown = terminal.wait_until(
        [&] {
            // The text is looked for before the key is pressed, so no further press follows once
            // it has been seen. The width is the byte count of the text, so a step's text must
            // take one byte for each screen cell.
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

// Checks the exit status first and then the state of the terminal, because the farewell line and
// the restored modes can be judged only after the program has ended.
void expect_clean_exit(VtermTerminal& terminal) {
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    expect_terminal_restored(terminal);
    bool found = false;
    // The farewell may stand on any row of the normal screen, so all 25 are searched, and a row
    // must match it in full.
    for (int row = 1; row <= 25; ++row) {
        found = found || terminal.row_text(row) == farewell;
    }
    EXPECT_TRUE(found) << "farewell line on the normal screen";
}

void ControllerSession::SetUp() {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolves symbolic links, so that the paths built from directory_ are the real ones even
    // where /tmp is itself a link.
    directory_ = std::filesystem::canonical(pattern).string();
}

void ControllerSession::TearDown() {
    // The screen is printed only for a failed test.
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

namespace {

constexpr int status_row = 25;
constexpr int source_column = 20; // the source field runs to the checksum label
constexpr int source_width = 25;
constexpr int checksum_column = 56;
constexpr int checksum_width = 5;

std::string field_shown(const VtermTerminal& terminal, int column, int width) {
    std::string field = terminal.text(column, status_row, width);
    // Drops the padding on the right. For a field of blanks the search returns npos, and npos + 1
    // wraps to 0, so the whole text is erased.
    field.erase(field.find_last_not_of(' ') + 1);
    return field;
}

// The digits argument is a minimum width: smaller values get leading zeros, and larger ones are
// not cut. Callers therefore mask the value first where the width matters.
std::string hex_digits(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

} // namespace

std::string buffer_source_shown(const VtermTerminal& terminal) {
    return field_shown(terminal, source_column, source_width);
}

std::string checksum_shown(const VtermTerminal& terminal) {
    return field_shown(terminal, checksum_column, checksum_width);
}

// Builds a ROM image from the Intel HEX data records in a text. Addresses that no record covers
// keep 0xFF. In ":020FF0000502F8" the count is 02, the address 0FF0 and the type 00, so 0x05 goes
// to 0x0FF0 and 0x02 to 0x0FF1.
std::vector<int> rom_of_hex(const std::string& hex_text, int rom_size) {
    std::vector<int> rom(static_cast<std::size_t>(rom_size), 0xFF);
    std::istringstream lines(hex_text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Eleven characters are the shortest record: the colon, two for the count, four for the
        // address, two for the type and two for the checksum. Headings, blank lines and the end
        // record, whose type is 01, are passed over, so a whole dump section can be given as it
        // is.
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") {
            continue;
        }
        const int count = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        // Bytes that would fall beyond the end of the ROM are dropped.
        for (int index = 0; index < count && address + index < rom_size; ++index) {
            const auto at = static_cast<std::size_t>(9 + 2 * index);
            rom[static_cast<std::size_t>(address + index)] =
                std::stoi(line.substr(at, 2), nullptr, 16);
        }
    }
    return rom;
}

// Gives the sum of all bytes, kept to 16 bits, in the form the status line shows. For 4096 bytes
// of 0xFF the sum is 0xFF000, which leaves "$F000".
std::string checksum_text(const std::vector<int>& rom) {
    unsigned sum = 0;
    for (const int value : rom) {
        sum = (sum + static_cast<unsigned>(value)) & 0xFFFF;
    }
    return "$" + hex_digits(sum, 4);
}

// The inverse of rom_of_hex for a single record. The sum covers the count, both address bytes and
// the data; the type is 00 and adds nothing. For address 0x0FF0 with bytes 5 and 2 it is 0x108, so
// the record ends in F8.
std::string data_record(int address, std::span<const int> bytes) {
    unsigned sum = static_cast<unsigned>(bytes.size()) + static_cast<unsigned>(address >> 8) +
                   static_cast<unsigned>(address & 0xFF);
    std::string record = ":" + hex_digits(static_cast<unsigned>(bytes.size()), 2) +
                         hex_digits(static_cast<unsigned>(address), 4) + "00";
    for (const int value : bytes) {
        record += hex_digits(static_cast<unsigned>(value), 2);
        sum += static_cast<unsigned>(value);
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would otherwise print as
    // three digits instead of 00.
    return record + hex_digits((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

// A log that is not there yet is parsed as empty text, so this can be polled from the start.
std::vector<WireRun> read_wire_log(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parse_wire_log(text);
}

// Runs before index first are left out, so a test can note the size of the log and later ask only
// for the bytes sent since.
std::string joined(const std::vector<WireRun>& runs, std::string_view direction,
                   std::size_t first) {
    std::string bytes;
    for (std::size_t index = first; index < runs.size(); ++index) {
        if (wire_side_name(runs[index].direction) == direction) {
            bytes += runs[index].bytes;
        }
    }
    return bytes;
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        // Plain char may be signed. Without the cast a byte such as 0x80 would be widened as a
        // negative number and print as FFFFFF80. With it, an escape followed by A comes out as
        // "<1B>A".
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 32 && value < 127) {
            out.push_back(byte);
        } else {
            out += "<" + hex_digits(value, 2) + ">";
        }
    }
    return out;
}

void SimulatorSession::SetUp() {
    ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
    port_ = directory_ + "/port";
    control_ = directory_ + "/control";
    log_ = directory_ + "/wire.log";
}

void SimulatorSession::TearDown() {
    // The wire log lies in directory_, so it is printed before the base TearDown removes that.
    // Times are shown in milliseconds.
    if (HasFailure()) {
        for (const WireRun& run : read_wire_log(log_)) {
            std::cerr << static_cast<double>(run.time_us) / 1000.0 << ' '
                      << (run.lost > 0 ? "lost " + std::to_string(run.lost)
                                       : std::string(wire_side_name(run.direction)) + ' ' +
                                             printable(run.bytes))
                      << '\n';
        }
    }
    // The simulator goes first, because asking it to quit needs the control FIFO in directory_.
    stop_simulator();
    ControllerSession::TearDown();
}

::testing::AssertionResult
SimulatorSession::start_simulator(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--link", port_, "--control", control_, "--log", log_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    pace_controller_as(extra);
    if (!simulator.start(MORVEX_BIN_DIR "/morvex-sim", arguments)) {
        return ::testing::AssertionFailure() << simulator.error();
    }
    if (!simulator.wait_for_line("morvex-sim: ", step_seconds)) {
        return ::testing::AssertionFailure()
               << "morvex-sim never named its port; it wrote: " << simulator.output();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult
SimulatorSession::start_controller(const std::vector<std::string>& extra) {
    // Both port options name the simulator's port, so either choice in the port chooser reaches
    // it.
    std::vector<std::string> arguments = {"--com1", port_, "--com2", port_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return ControllerSession::start_controller(arguments);
}

bool SimulatorSession::menu_shown() const {
    return terminal.text(1, 21, static_cast<int>(menu_row_21.size())) == menu_row_21 &&
           terminal.text(1, 23, static_cast<int>(menu_row_23.size())) == menu_row_23;
}

bool SimulatorSession::lamps_all(std::string_view lamp) const {
    for (const int row : lamp_rows) {
        if (terminal.text(lamp_column, row, 3) != lamp) {
            return false;
        }
    }
    return true;
}

// Not only must the given row be lit, every other lamp must be dark as well.
bool SimulatorSession::lamp_alone(int lit_row) const {
    for (const int row : lamp_rows) {
        if (terminal.text(lamp_column, row, 3) != (row == lit_row ? "███" : "░░░")) {
            return false;
        }
    }
    return true;
}

::testing::AssertionResult SimulatorSession::reach_main_menu() {
    // The flash passes, so this has to be called soon after the controller starts. Seeing it first
    // also keeps the unlit lamps in the next wait from being taken for a screen that is not ready.
    if (!terminal.wait_until([&] { return lamps_all("███"); }, step_seconds)) {
        return ::testing::AssertionFailure() << "never saw the ready flash";
    }
    if (!terminal.wait_until([&] { return menu_shown() && lamps_all("░░░"); }, step_seconds)) {
        return ::testing::AssertionFailure() << "never saw the main menu with unlit lamps";
    }
    return ::testing::AssertionSuccess();
}

void SimulatorSession::send_control(std::string_view command) {
    const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Unlike LinkedSimulator::send_control, a missing FIFO or one without a reader fails the test
    // here.
    ASSERT_GE(fifo, 0) << control_;
    const std::string line = std::string(command) + "\n";
    EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fifo);
}

std::string SimulatorSession::control_and_dump(const std::vector<std::string>& commands) {
    // Each call uses a new file name, so a finished older dump cannot satisfy the wait.
    const std::string path = directory_ + "/dump-" + std::to_string(++dumps_) + ".txt";
    for (const std::string& command : commands) {
        send_control(command);
    }
    send_control("dump " + path);
    std::string text;
    // A dump ends with the end record of its ROM.
    const auto complete = [&] {
        std::ifstream file(path, std::ios::binary);
        // Each poll replaces the text with the whole file, so on success it holds the complete
        // dump. After a timeout the caller gets empty text, not a partial dump.
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return text.ends_with(":00000001FF\n");
    };
    return terminal.wait_until(complete, step_seconds) ? text : "";
}

void SimulatorSession::stop_simulator() {
    if (simulator.wait_for_exit(0)) {
        return;
    }
    // If the simulator never made its FIFO, sending would add a second, misleading failure, so the
    // code goes straight to the wait.
    if (std::filesystem::is_fifo(control_)) {
        send_control("quit");
    }
    if (!simulator.wait_for_exit(step_seconds)) {
        ADD_FAILURE() << "morvex-sim did not quit";
        simulator.signal(SIGKILL);
        simulator.wait_for_exit(step_seconds);
    }
}

bool SimulatorSession::wait_for_wire(
    const std::function<bool(const std::vector<WireRun>&)>& predicate) {
    return terminal.wait_until([&] { return predicate(read_wire_log(log_)); }, step_seconds);
}

bool SimulatorSession::wait_for_wire_then_screen(
    const std::function<bool(const std::vector<WireRun>&)>& wire,
    const std::function<bool()>& screen, double seconds) {
    // Kept across polls: once the wire condition has held it is not tested again, and only the
    // screen counts from then on. Both phases share the one limit in seconds.
    bool wire_seen = false;
    return terminal.wait_until(
        [&] {
            if (!wire_seen) {
                // Not yet the screen: the terminal's output is read once more first.
                wire_seen = wire(read_wire_log(log_));
                return false;
            }
            return screen();
        },
        seconds);
}

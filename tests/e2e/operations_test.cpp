// The device operations of the real controller against the real simulated programmer: a
// part programmed from a hex file, read back, verified, made to differ and blank checked,
// as the lamps, the detail column, the status line, the simulator's socket and the wire
// show it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

constexpr std::string_view f1 = "\x1bOP";
constexpr std::string_view f2 = "\x1bOQ";
constexpr std::string_view f3 = "\x1bOR";
constexpr std::string_view f7 = "\x1b[18~";

// An operation streams a few hundred records and waits for its reports: more than a
// dialogue step, on a loaded machine.
constexpr double operation_seconds = 30;

// The device that Enter picks in the chooser: its name in command lines, and its ROM.
constexpr std::string_view command_prefix = " NORLAKE SCZT5B10";
constexpr int rom_size = 4096;

// The image the test programs: a run of 21 bytes from 0120 (one record of 16, one of 5)
// and a record of 16 at 0400. No byte is FF, so every one of them shows in the part.
struct ImageRun {
    int address;
    int length;
};
constexpr ImageRun image_runs[] = {{0x0120, 16}, {0x0130, 5}, {0x0400, 16}};
constexpr std::string_view first_defined = "$0120";
constexpr std::string_view weak_cell = "0x0403";
constexpr std::string_view weak_cell_shown = "$0403";

constexpr std::string_view end_record = ":00000001FF";

std::vector<int> run_bytes(const ImageRun& run) {
    std::vector<int> bytes;
    bytes.reserve(static_cast<std::size_t>(run.length));
    for (int index = 0; index < run.length; ++index) {
        bytes.push_back((run.address / 16 * 29 + index * 7 + 3) & 0x7F);
    }
    return bytes;
}

// The image's records, back to back, as the controller streams them when it programs.
std::string image_records() {
    std::string records;
    for (const ImageRun& run : image_runs) {
        records += data_record(run.address, run_bytes(run));
    }
    return records;
}

// Every location of the ROM, 16 bytes a record from 0000, as a verify of all locations
// sends it (unwritten locations FF).
std::string all_location_records(const std::vector<int>& rom) {
    std::string records;
    for (std::size_t start = 0; start < rom.size(); start += 16) {
        records +=
            data_record(static_cast<int>(start), std::span<const int>(rom).subspan(start, 16));
    }
    return records;
}

// The ROM in a dump of the simulator's socket.
std::vector<int> dumped_rom(const std::string& dump) {
    const auto rom = dump.find("\nrom\n");
    return rom == std::string::npos ? std::vector<int>{} : rom_of_hex(dump.substr(rom), rom_size);
}

// Whether the pieces occur in the text one after another, in this order.
::testing::AssertionResult in_order(const std::string& text,
                                    const std::vector<std::string>& pieces) {
    std::size_t from = 0;
    for (const std::string& piece : pieces) {
        const auto found = text.find(piece, from);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "no \"" << printable(piece.substr(0, 60)) << "\" after byte " << from
                   << " of: " << printable(text);
        }
        from = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

class MorvexOperations : public SimulatorSession {
  protected:
    MorvexOperations() : SimulatorSession("morvex-ops") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatorSession::SetUp());
        std::ofstream file(directory_ + "/image.hex", std::ios::binary);
        for (const ImageRun& run : image_runs) {
            image_text_ += data_record(run.address, run_bytes(run)) + "\r\n";
        }
        image_text_ += std::string(end_record) + "\r\n";
        file << image_text_;
        ASSERT_TRUE(file.flush());
    }

    // Through start-up with the image loaded from the file name prompt, to the menu.
    void start_with_image() {
        ASSERT_TRUE(start_simulator());
        ASSERT_TRUE(start_controller());
        const Step load_image = {hex_file_prompt.what, hex_file_prompt.column, hex_file_prompt.row,
                                 hex_file_prompt.shown, "image\r"};
        const Step steps[] = {port_chooser, device_chooser, load_image};
        ASSERT_TRUE(pass_steps(terminal, steps));
        ASSERT_TRUE(reach_main_menu());
    }

    std::size_t runs_now() const { return read_wire_log(log_).size(); }
    std::string sent_since(std::size_t first) const {
        return joined(read_wire_log(log_), "pc", first);
    }
    std::string received_since(std::size_t first) const {
        return joined(read_wire_log(log_), "prog", first);
    }

    bool detail_shows(std::string_view text) const {
        return terminal.text(detail_column, fail_row, static_cast<int>(text.size())) == text;
    }

    // The menu back after an operation, with only the lamp of its outcome lit.
    bool outcome_shown(int lamp_row) const { return menu_shown() && lamp_alone(lamp_row); }

    // Waits for the programmer's report since the wire run `first`, then for the outcome
    // on the screen: for an outcome that looks like the one before it.
    ::testing::AssertionResult reported_then_shown(std::size_t first, std::string_view report,
                                                   const std::function<bool()>& shown) {
        const bool seen = wait_for_wire_then_screen(
            [&](const std::vector<WireRun>& runs) {
                return joined(runs, "prog", first).find(report) != std::string::npos;
            },
            shown, operation_seconds);
        if (seen) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "no \"" << report << "\" from the programmer, or not its outcome on screen";
    }

    std::string image_text_;
};

TEST_F(MorvexOperations, ProgramReadBackVerifyThenADifferenceAndABlankCheckFail) {
    const std::vector<int> image = rom_of_hex(image_text_, rom_size);
    const std::string checksum = checksum_text(image);
    ASSERT_NO_FATAL_FAILURE(start_with_image());
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return buffer_source_shown(terminal) == "IMAGE.HEX" &&
                   checksum_shown(terminal) == checksum;
        },
        step_seconds))
        << "the status line after loading: " << terminal.row_text(25);

    // F2 programs the blank part with the image.
    terminal.type(f2);
    ASSERT_TRUE(terminal.wait_until([&] { return outcome_shown(complete_row); }, operation_seconds))
        << "no COMPLETE after programming";
    EXPECT_EQ(terminal.foreground(lamp_column, complete_row), Shown::light_green);
    const std::string after_programming = control_and_dump({});
    ASSERT_FALSE(after_programming.empty()) << "no dump of the socket";
    EXPECT_EQ(after_programming.rfind("device ZT5B10\n", 0), 0U) << after_programming;
    EXPECT_EQ(dumped_rom(after_programming), image) << after_programming;

    // F7 reads the part back into the emptied buffer.
    terminal.type(f7);
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return buffer_source_shown(terminal) == "Master ROM Contents" &&
                   outcome_shown(complete_row);
        },
        operation_seconds))
        << "the status line after reading: " << terminal.row_text(25);
    EXPECT_EQ(checksum_shown(terminal), checksum);

    // F3 verifies the read-back buffer against the part.
    const std::size_t before_verify = runs_now();
    terminal.type(f3);
    ASSERT_TRUE(reported_then_shown(before_verify, "VERIFY COMPLETE",
                                    [&] { return outcome_shown(complete_row); }));
    const std::string verify_line = std::string(command_prefix) + " VERIFY ";
    EXPECT_TRUE(in_order(sent_since(before_verify),
                         {verify_line + all_location_records(image) + std::string(end_record)}));

    // A weak cell in the part: the verify fails there, and the detail column names it.
    ASSERT_FALSE(control_and_dump({"fail-verify-at " + std::string(weak_cell)}).empty());
    const std::size_t before_difference = runs_now();
    terminal.type(f3);
    ASSERT_TRUE(terminal.wait_until(
        [&] { return outcome_shown(fail_row) && detail_shows(weak_cell_shown); },
        operation_seconds))
        << "FAIL and " << weak_cell_shown << " at column 67, row 8 after the verify";
    EXPECT_EQ(terminal.foreground(lamp_column, fail_row), Shown::light_red);
    EXPECT_NE(received_since(before_difference).find("VERIFY FAIL"), std::string::npos);

    // F1 on the programmed part: not blank, from the image's first location.
    terminal.type(f1);
    ASSERT_TRUE(terminal.wait_until(
        [&] { return outcome_shown(fail_row) && detail_shows(first_defined); }, operation_seconds))
        << "FAIL and " << first_defined << " at column 67, row 8 after the blank check";
    EXPECT_NE(received_since(before_difference).find("BLANK CHECK FAIL"), std::string::npos);

    // The command lines in the order of the operations; a program stream is the image's
    // records back to back, closed by the end record. The failed verify stops part-way,
    // so only its first records, those before the weak cell's, are certain.
    const std::string verify_before_weak_cell =
        all_location_records(image).substr(0, (0x400 / 16) * 43);
    EXPECT_TRUE(in_order(sent_since(0), {
                                            std::string(command_prefix) + " PROGRAM " +
                                                image_records() + std::string(end_record),
                                            std::string(command_prefix) + " READ DEV",
                                            verify_line,
                                            std::string(end_record),
                                            verify_line + verify_before_weak_cell,
                                            " ADDRESS",
                                            std::string(command_prefix) + " BLANK",
                                            " ADDRESS",
                                        }));
}

} // namespace

namespace {

// What an operation sent, from its command line up to the next command key's release.
std::string operation_bytes(const std::string& sent, std::string_view command) {
    const auto start = sent.find(command);
    if (start == std::string::npos) {
        return {};
    }
    const auto release = sent.find(" RELEASEFAIL ", start);
    return sent.substr(start, release == std::string::npos ? std::string::npos : release - start);
}

// The time from the end of the command line to the first byte after it, in milliseconds:
// the wait the operation makes before its records (program, verify) or its first look
// (read).
double wait_after_command(const std::vector<WireRun>& runs, std::string_view command) {
    std::string sent;
    std::int64_t command_end_us = -1;
    for (const WireRun& run : runs) {
        if (run.direction != WireDirection::pc_to_programmer) {
            continue;
        }
        if (command_end_us >= 0) {
            return static_cast<double>(run.time_us - command_end_us) / 1000.0;
        }
        sent += run.bytes;
        if (sent.find(command) != std::string::npos) {
            command_end_us = run.time_us;
        }
    }
    return -1;
}

TEST_F(MorvexOperations, AScriptSendsWhatTheScreenSends) {
    ASSERT_NO_FATAL_FAILURE(start_with_image());
    struct Operation {
        std::string_view key;
        std::string command;
        bool records_follow; // the PC's records follow the command after a prescribed wait
        std::vector<std::string> script; // the same operation as a subcommand
    };
    const std::string prefix(command_prefix);
    const Operation operations[] = {
        {f2, prefix + " PROGRAM ", true, {"program", directory_ + "/image.hex"}},
        {f3, prefix + " VERIFY ", true, {"verify", directory_ + "/image.hex"}},
        {f7, prefix + " READ DEV", false, {"read", directory_ + "/copy.hex"}},
    };
    std::vector<std::string> on_screen;
    std::vector<double> screen_waits;
    for (const Operation& operation : operations) {
        const std::size_t before = runs_now();
        terminal.type(operation.key);
        ASSERT_TRUE(terminal.wait_until(
            [&] {
                return sent_since(before).find(" RELEASEFAIL ") != std::string::npos &&
                       outcome_shown(complete_row);
            },
            operation_seconds))
            << operation.command;
        const auto runs = read_wire_log(log_);
        on_screen.push_back(operation_bytes(sent_since(before), operation.command));
        screen_waits.push_back(wait_after_command(
            std::vector<WireRun>(runs.begin() + static_cast<long>(before), runs.end()),
            operation.command));
    }
    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type(exit_question.keys);
    expect_clean_exit(terminal);
    ASSERT_FALSE(control_and_dump({"insert ZT5B10 blank"}).empty());

    for (std::size_t index = 0; index < std::size(operations); ++index) {
        const Operation& operation = operations[index];
        std::vector<std::string> arguments = operation.script;
        arguments.insert(arguments.end(), {"--port", port_, "--device", "ZT5B10", "--quiet"});
        const std::size_t before = runs_now();
        HelperProcess run;
        ASSERT_TRUE(run.start(MORVEX_BIN_DIR "/morvex", arguments)) << run.error();
        const auto status = run.finish(operation_seconds);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
        const auto runs = read_wire_log(log_);
        EXPECT_EQ(operation_bytes(sent_since(before), operation.command), on_screen[index])
            << operation.command;
        const double script_wait = wait_after_command(
            std::vector<WireRun>(runs.begin() + static_cast<long>(before), runs.end()),
            operation.command);
        if (operation.records_follow) {
            EXPECT_NEAR(script_wait, screen_waits[index], 50) << operation.command;
        }
    }
}

} // namespace

namespace {

// Asked to end while a device read streams, the full screen stops the programmer as the
// abort key does, says goodbye on the line, puts the terminal back and ends on the signal.
TEST_F(MorvexOperations, ATerminationMidReadStopsTheProgrammerThenEndsTheProgram) {
    ASSERT_TRUE(start_simulator({"--pace"}));
    ASSERT_TRUE(start_controller());
    ASSERT_TRUE(pass_steps(terminal, start_up));
    ASSERT_TRUE(reach_main_menu());
    const std::size_t before_read = runs_now();
    terminal.type(f7);
    ASSERT_TRUE(wait_for_wire([&](const std::vector<WireRun>& runs) {
        const std::string received = joined(runs, "prog", before_read);
        return std::count(received.begin(), received.end(), '\n') >= 20;
    }));
    terminal.signal(SIGTERM);
    const auto status = terminal.wait_for_exit(operation_seconds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
    expect_terminal_restored(terminal);
    stop_simulator();

    const std::string sent = sent_since(before_read);
    const std::string read_line = std::string(command_prefix) + " READ DEV";
    ASSERT_EQ(sent.rfind(read_line, 0), 0u) << printable(sent);
    EXPECT_EQ(sent.substr(read_line.size(), 2), "\x1b ") << printable(sent);
    EXPECT_EQ(sent.substr(sent.size() - 7), "GOODBYE") << printable(sent);
    const std::string received = received_since(before_read);
    EXPECT_LT(std::count(received.begin(), received.end(), '\n'), 200) << "stopped early";
}

} // namespace

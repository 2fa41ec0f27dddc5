// The command line as engineers and scripts expect it: help and a misspelt subcommand on
// a terminal end at once, short forms, "--", "-" for the standard streams, a file name as
// written, and the line's transcript from -v and --wire-log against the simulator's own.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/wire_log.h"
#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// Consecutive runs of one direction as one: the two ends cut the same bytes into runs as
// their reads and writes happened to fall.
std::vector<WireRun> merged(const std::vector<WireRun>& runs) {
    std::vector<WireRun> result;
    for (const WireRun& run : runs) {
        // Runs pc "A", pc "B", prog "C" become pc "AB", prog "C". Order between the directions is
        // kept, and the first field is set to 0 because merged runs are compared by direction and
        // bytes.
        if (!result.empty() && result.back().direction == run.direction) {
            result.back().bytes += run.bytes;
        } else {
            result.push_back({0, run.direction, run.bytes});
        }
    }
    return result;
}

// What crossed once the controller was on the line: the simulator's reset text, sent at its
// start, went before.
std::vector<WireRun> from_first_sent(const std::vector<WireRun>& runs) {
    // With nothing sent by the controller the search gives end(), and the result is empty.
    const auto first = std::find_if(runs.begin(), runs.end(), [](const WireRun& run) {
        return run.direction == WireDirection::pc_to_programmer;
    });
    return {first, runs.end()};
}

// One line of text for each run, so that a failed comparison prints both transcripts readably.
std::string shown(const std::vector<WireRun>& runs) {
    std::string text;
    for (const WireRun& run : runs) {
        text += std::string(wire_side_name(run.direction)) + " " + printable(run.bytes) + "\n";
    }
    return text;
}

// Runs that need no programmer.
class CommandLineAlone : public ControllerSession {
  protected:
    CommandLineAlone() : ControllerSession("morvex-command-line") {}
};

// Fixture for the tests that talk to a simulator. SetUp leaves demo.hex in the scratch directory;
// each test starts the simulator itself, and so can choose its device and pace.
class CommandLine : public SimulatorSession {
  protected:
    CommandLine() : SimulatorSession("morvex-command-line") {}

    void SetUp() override {
        // The copy below needs the scratch directory, so a fatal failure in the base set-up must
        // end this one too.
        ASSERT_NO_FATAL_FAILURE(SimulatorSession::SetUp());
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }

    struct Run {
        int status = -1;
        std::string output;
        std::string errors;
    };

    // A shell command line in the scratch directory, its standard error kept apart.
    Run run(const std::string& command_line) {
        const std::string errors = directory_ + "/stderr.txt";
        HelperProcess shell;
        Run result;
        // The redirection is appended last, so in a pipeline such as "cat demo.hex | morvex ..."
        // it applies to morvex alone, whose exit status is also the one the shell returns.
        if (!shell.start("/bin/sh", {"-c", "cd '" + directory_ + "' && " + command_line + " 2>'" +
                                               errors + "'"})) {
            ADD_FAILURE() << shell.error();
            return result;
        }
        const auto status = shell.finish(60);
        EXPECT_TRUE(status.has_value()) << command_line << ": did not end";
        // A shell that ran out of time or was ended by a signal leaves the status at -1, which no
        // expected exit status matches.
        if (status && WIFEXITED(*status)) {
            result.status = WEXITSTATUS(*status);
        }
        result.output = shell.output();
        // Each call writes the same stderr.txt anew, so its text is taken into the result before
        // the next call can replace it.
        std::ifstream file(errors);
        result.errors.assign(std::istreambuf_iterator<char>(file), {});
        return result;
    }

    // The port and device options come after the arguments. Anything that must follow "--"
    // therefore has to be appended to the returned string, or "-p" and "-d" would be read as file
    // names.
    std::string morvex(const std::string& arguments) const {
        return "'" MORVEX_BIN_DIR "/morvex' " + arguments + " -p '" + port_ + "' -d ZT5B10";
    }

    std::string text_of(const std::string& name) const {
        // Binary mode keeps line ends as written. A file that cannot be opened gives an empty
        // string.
        std::ifstream file(directory_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
};

TEST_F(CommandLineAlone, HelpAndAMisspeltSubcommandEndAtOnceOnATerminal) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* first_row;
    };
    // Help has to win over the other arguments, even a port that does not exist, and exits with 0.
    // A misspelt subcommand exits with 2; one in capitals counts as misspelt, with the lower-case
    // name suggested.
    const Case cases[] = {
        {{"-h"},
         0,
         "usage: morvex [--com1 PATH] [--com2 PATH] [--simulate] [--production-log PATH]"},
        {{"--simulate", "--help"},
         0,
         "usage: morvex [--com1 PATH] [--com2 PATH] [--simulate] "
         "[--production-log PATH]"},
        {{"program", "-h"}, 0, "usage: morvex program FILE [options]"},
        {{"read", "--port", "/nonexistent", "-q", "-h"},
         0,
         "usage: morvex read OUTFILE [--header] [options]"},
        {{"prgram", "demo.hex"}, 2, "morvex: unknown command prgram; did you mean program?"},
        {{"VERIFY", "demo.hex"}, 2, "morvex: unknown command VERIFY; did you mean verify?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        VtermTerminal shell;
        VtermTerminal::Options options;
        options.arguments = c.arguments;
        options.working_directory = directory_;
        options.columns = 132; // the whole usage text in sight
        options.rows = 60;
        ASSERT_TRUE(shell.start(MORVEX_BIN_DIR "/morvex", options)) << shell.error();
        const auto status = shell.wait_for_exit(step_seconds);
        ASSERT_TRUE(status.has_value()) << "still running:\n" << shell.dump();
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << shell.dump();
        EXPECT_EQ(shell.row_text(1), c.first_row) << shell.dump();
        // The text must stand on the ordinary screen, where it remains after the program has
        // ended.
        EXPECT_FALSE(shell.alternate_screen());
    }
}

TEST_F(CommandLineAlone, AWordLikeASubcommandThatNamesAFileIsTheFullScreensArgument) {
    // Creates an empty file. The name is one letter short of "read", so without the file on disk
    // the word could be taken for a misspelt subcommand; reaching the port chooser shows that the
    // full screen started instead.
    std::ofstream(directory_ + "/red") << "";
    ASSERT_TRUE(ControllerSession::start_controller({"red"}));
    EXPECT_TRUE(reach(port_chooser));
}

TEST_F(CommandLine, QuietDrawsNoProgressLineOnATerminal) {
    {
        std::ofstream image(directory_ + "/full.hex", std::ios::binary);
        // 128 records of 16 zero bytes fill the 2 KiB.
        for (int address = 0; address < 2048; address += 16) {
            char record[64];
            // The zero data adds nothing to the checksum, so count and address bytes decide it: at
            // 0100 the sum is 10 + 01 + 00 = 11 hex, and the record ends in EF. At 00F0 the sum
            // wraps to 0, and the outer mask turns 100 into 00, keeping it to two digits.
            std::snprintf(record, sizeof record, ":10%04X00%s%02X\r\n", address,
                          "00000000000000000000000000000000",
                          (0x100 - ((16 + (address >> 8) + (address & 0xFF)) & 0xFF)) & 0xFF);
            image << record;
        }
        image << ":00000001FF\r\n";
    }
    // A paced line, so that a verify of all 2 KiB takes long enough for many progress lines.
    ASSERT_TRUE(
        start_simulator({"--pace", "--device", "ZT3A01", "--rom", directory_ + "/full.hex"}));
    // The run without -q comes first and proves that this set-up does show a progress line;
    // otherwise its absence with -q would mean nothing.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "without -q");
        VtermTerminal shell;
        VtermTerminal::Options options;
        options.arguments = {"verify", "full.hex", "-p", port_, "-d", "ZT3A01", "--verify", "all"};
        if (quiet) {
            options.arguments.emplace_back("-q");
        }
        options.working_directory = directory_;
        ASSERT_TRUE(shell.start(MORVEX_BIN_DIR "/morvex", options)) << shell.error();
        bool progress_seen = false;
        ASSERT_TRUE(shell.wait_until(
            [&] {
                // The result line takes over the row of the progress line, so a sighting has to be
                // remembered across calls while the wait goes on.
                progress_seen = progress_seen || shell.row_text(1).starts_with("verify [");
                return shell.row_text(1).find(" complete ") != std::string::npos;
            },
            120))
            << shell.dump();
        EXPECT_EQ(progress_seen, !quiet);
        EXPECT_TRUE(shell.row_text(1).starts_with("verify ZT3A01 full.hex $")) << shell.dump();
        const auto status = shell.wait_for_exit(step_seconds);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

TEST_F(CommandLine, ProgramReadsStandardInputAndReadWritesStandardOutput) {
    ASSERT_TRUE(start_simulator());
    const Run programmed = run("cat demo.hex | " + morvex("program -"));
    EXPECT_EQ(programmed.status, 0) << programmed.errors;
    // The "-" stands in the result line where a file name would. The checksum $C4ED must come back
    // from the read and the verify below, which work on the part programmed here.
    EXPECT_TRUE(programmed.output.starts_with("program ZT5B10 - $C4ED complete "))
        << programmed.output;

    const Run read = run(morvex("read -"));
    EXPECT_EQ(read.status, 0) << read.errors;
    // The copy alone on standard output; the result line beside the messages.
    EXPECT_TRUE(read.errors.starts_with("read ZT5B10 - $C4ED complete ")) << read.errors;
    // A result line among the records would spoil a copy that is piped or redirected to a file.
    EXPECT_EQ(read.output.find("read ZT5B10"), std::string::npos);
    EXPECT_TRUE(read.output.ends_with(":00000001FF\r\n")) << read.output;
    // "-" must mean the stream and not create a file of that name.
    EXPECT_FALSE(std::filesystem::exists(directory_ + "/-"));

    // The temporary stream closes at the end of this statement, so the copy is complete on disk
    // before the verify opens it.
    std::ofstream(directory_ + "/copy.hex", std::ios::binary) << read.output;
    const Run verified = run(morvex("verify copy.hex"));
    EXPECT_EQ(verified.status, 0) << verified.errors;
    EXPECT_TRUE(verified.output.starts_with("verify ZT5B10 copy.hex $C4ED complete "))
        << verified.output;
}

TEST_F(CommandLine, FileNamesAreTakenAsWrittenAndDashDashEndsTheOptions) {
    ASSERT_TRUE(start_simulator());
    std::filesystem::create_directory(directory_ + "/lab");
    // The name holds one real backslash, which is an ordinary character in a file name here.
    std::filesystem::copy_file(directory_ + "/demo.hex", directory_ + "/lab\\demo.hex");
    // A decoy: if the backslash were turned into a slash, morvex would open this text, which holds
    // no records, and could not report $C4ED.
    std::ofstream(directory_ + "/lab/demo.hex") << "not the file named\r\n";
    std::filesystem::copy_file(directory_ + "/demo.hex", directory_ + "/-q.hex");

    // This has to run before the program step below, since the expected failure rests on the part
    // being blank. The shell's single quotes keep the backslash.
    const Run backslash = run(morvex("verify 'lab\\demo.hex' --verify=defined"));
    EXPECT_EQ(backslash.status, 1) << backslash.errors << "the part is still blank";
    EXPECT_TRUE(backslash.output.starts_with("verify ZT5B10 lab\\demo.hex $C4ED failed "))
        << backslash.output;

    // The "--" goes after the port and device options, and "-q.hex" is then a file name although
    // it begins like -q.
    const Run ended = run(morvex("program --quiet") + " -- -q.hex");
    EXPECT_EQ(ended.status, 0) << ended.errors;
    EXPECT_TRUE(ended.output.starts_with("program ZT5B10 -q.hex $C4ED complete ")) << ended.output;

    // Only demo.hex exists, so a name tried in another case would be found and hide the error.
    // Status 3 for a file that cannot be opened differs from 1 for a failed verify.
    const Run other_case = run(morvex("verify DEMO.HEX"));
    EXPECT_EQ(other_case.status, 3);
    EXPECT_EQ(other_case.errors, "morvex: DEMO.HEX: No such file or directory\n");
}

TEST_F(CommandLine, VerboseAndTheWireLogTellWhatTheSimulatorSaw) {
    ASSERT_TRUE(start_simulator());
    const Run blank = run(morvex("blank -v --wire-log=pc.log"));
    EXPECT_EQ(blank.status, 0) << blank.errors;
    // The simulator is stopped before its log is read, so that it is no longer writing to it.
    stop_simulator();

    const std::vector<WireRun> logged = read_wire_log(directory_ + "/pc.log");
    const std::vector<WireRun> seen = read_wire_log(log_);
    // Keeps the comparison below from passing on two empty logs.
    ASSERT_GE(merged(seen).size(), 4u) << "a handshake and a blank check each way";
    // The controller's log needs no trimming, as it was not yet on the line when the reset text
    // went out.
    EXPECT_EQ(shown(merged(logged)), shown(merged(from_first_sent(seen))));
    // -v gives the same lines on standard error, the result line after them.
    const std::string errors = blank.errors;
    EXPECT_EQ(errors, text_of("pc.log"));
    // The text on standard error must also parse back into the same runs, so a saved -v transcript
    // can be used like a log file.
    EXPECT_EQ(parse_wire_log(errors), logged);
}

TEST_F(CommandLine, TheFullScreensWireLogHoldsWhatCrossedTheLine) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(start_controller({"--wire-log", directory_ + "/pc.log"}));
    ASSERT_TRUE(pass_steps(terminal, start_up));
    ASSERT_TRUE(reach_main_menu());
    terminal.type("\x1bOP"); // F1: blank check
    ASSERT_TRUE(terminal.wait_until([&] { return lamp_alone(complete_row); }, step_seconds))
        << terminal.dump();
    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type(exit_question.keys);
    // The controller has to be gone before its log is read below.
    ASSERT_NO_FATAL_FAILURE(expect_clean_exit(terminal));
    stop_simulator();

    const std::vector<WireRun> logged = read_wire_log(directory_ + "/pc.log");
    const std::vector<WireRun> seen = read_wire_log(log_);
    // Each direction is joined into one string, so how the bytes were cut into runs does not
    // matter; the order between the two directions is not compared here.
    const std::string sent = joined(logged, "pc");
    EXPECT_NE(sent.find(" NORLAKE SCZT5B10 BLANK"), std::string::npos) << printable(sent);
    // The simulator's log needs no trimming for this direction, because from_first_sent drops just
    // the programmer's runs ahead of the first one sent.
    EXPECT_EQ(printable(sent), printable(joined(seen, "pc")));
    EXPECT_EQ(printable(joined(logged, "prog")), printable(joined(from_first_sent(seen), "prog")));
}

} // namespace

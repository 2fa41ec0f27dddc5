// `morvex auto` on a production line: the gate between parts, a signal that stops the
// run, the worst status over the passes, and JSON lines held to docs/json.md.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// Sent by the PC once for each pass, so the tests count passes by counting this text in the
// transcript.
constexpr std::string_view blank_command = " NORLAKE SCZT5B10 BLANK";
// The Intel HEX end-of-file record: no data, address 0000, type 01, checksum FF (01 + FF = 100
// hex).
constexpr std::string_view end_record = ":00000001FF";

// The search moves on by one character after a hit, so overlapping occurrences count as well: "aa"
// is found twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Gives each test its own directory for the port, the control path, the transcript and a copy of
// demo.hex. The simulator is built in SetUp but not started, because each test chooses its
// options.
class MorvexAutoLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so it needs a writable string and not a
        // literal.
        std::string pattern = "/tmp/morvex-auto-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/wire.log";
        // The paths exist only once the directory has its name, which is why the simulator is an
        // optional filled here and not a plain member.
        simulator_.emplace(port_, control_, log_);
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has failed, so there may be no simulator yet.
        // It is stopped before the directory that holds its port and log is removed.
        if (simulator_) {
            simulator_->stop();
        }
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator(const std::vector<std::string>& extra) {
        return simulator_->start(extra);
    }

    void send_control(std::string_view command) const { simulator_->send_control(command); }

    /// What the PC sent, from the simulator's transcript.
    std::string sent_by_pc() const {
        // The transcript is read from its start on every call, so the tests can poll this while
        // the simulator is still writing.
        std::ifstream file(log_);
        std::string bytes;
        for (std::string line; std::getline(file, line);) {
            std::istringstream fields(line);
            double ms = 0;
            std::string direction;
            // A line of lost bytes such as "2.500 lost 37" has "lost" in the direction's place and
            // is passed over too, so its count is not taken for a hexadecimal byte.
            if (!(fields >> ms >> direction) || direction != "pc") {
                continue;
            }
            // Each field is one byte in base 16: "20 49 4D" appends the three characters " IM".
            for (std::string hex; fields >> hex;) {
                bytes.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
            }
        }
        return bytes;
    }

    // The options of one test go behind the common ones, so every run uses the same file, port and
    // device.
    std::vector<std::string> auto_arguments(const std::vector<std::string>& extra) const {
        std::vector<std::string> arguments = {"auto",     directory_ + "/demo.hex",
                                              "--port",   port_,
                                              "--device", "ZT5B10",
                                              "--verify", "defined",
                                              "--quiet"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    struct Run {
        // Stays -1 when the command did not start, did not end in time or was killed by a signal.
        // No exit status is negative, so a comparison with an expected status then fails.
        int status = -1;
        std::string output;
    };

    Run run(const std::vector<std::string>& arguments, double seconds = 120) {
        HelperProcess command;
        Run result;
        if (!command.start(MORVEX_BIN_DIR "/morvex", arguments, directory_)) {
            ADD_FAILURE() << command.error();
            return result;
        }
        const auto status = command.finish(seconds);
        EXPECT_TRUE(status.has_value()) << "did not end";
        if (status && WIFEXITED(*status)) {
            result.status = WEXITSTATUS(*status);
        }
        // The output is kept even when the command overran its time, so that the caller's failure
        // message can show how far it got.
        result.output = command.output();
        return result;
    }

    std::optional<LinkedSimulator> simulator_;
    std::string directory_;
    std::string port_;
    std::string control_;
    std::string log_;
};

TEST_F(MorvexAutoLine, SigintInTheSecondPassEndsItsTransferAndTheRun) {
    // The paced line makes the records take real time to cross, which leaves room for the signal
    // to arrive in the middle of a transfer.
    ASSERT_TRUE(start_simulator({"--pace", "--feeder"}));
    HelperProcess command;
    ASSERT_TRUE(command.start(MORVEX_BIN_DIR "/morvex",
                              auto_arguments({"--count", "5", "--between", "none", "--json"}),
                              directory_));
    // The second pass's programming is under way: its records are crossing the line.
    const auto second_pass_records = [&] {
        const std::string sent = sent_by_pc();
        // The inner search finds the first pass's command and the outer one starts a character
        // later, so it finds the second. With no command yet, npos + 1 wraps to 0 and the outer
        // search finds nothing either.
        const auto second = sent.find(blank_command, sent.find(blank_command) + 1);
        // ":10" begins a data record of 16 bytes. Three of them after the second blank command
        // show that this pass is past its blank check and is programming.
        return second != std::string::npos && count_of(sent.substr(second), ":10") >= 3;
    };
    ASSERT_TRUE(wait_for_file(log_, second_pass_records, 90)) << sent_by_pc();
    command.signal(SIGINT);
    const auto status = command.finish(step_seconds * 2);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    // 128 + SIGINT (2) = 130. Together with WIFEXITED above, this means that the program caught
    // the signal and exited by itself.
    EXPECT_EQ(WEXITSTATUS(*status), 130) << command.output();
    const auto results = text_lines(command.output());
    // One line for the finished first pass and one for the pass that the signal cut short.
    EXPECT_EQ(results.size(), 2u) << command.output();
    ASSERT_FALSE(results.empty());
    EXPECT_NE(results.back().find("\"outcome\":\"aborted\""), std::string::npos) << results.back();
    EXPECT_NE(results.back().find("\"pass\":2,"), std::string::npos) << results.back();
    expect_documented_json(command.output());
    const std::string sent = sent_by_pc();
    // Cutting at the last blank command leaves out the first pass, whose own end record would
    // otherwise satisfy the check below. The wait above has already proved that the command is
    // there.
    const std::string second = sent.substr(sent.rfind(blank_command));
    EXPECT_EQ(count_of(sent, blank_command), 2u) << "no third part";
    EXPECT_NE(second.find(end_record), std::string::npos) << "the transfer was ended in order";
}

TEST_F(MorvexAutoLine, TheCommandBetweenPartsSaysWhetherTheRunGoesOn) {
    ASSERT_TRUE(start_simulator({"--feeder"}));
    const std::string calls = directory_ + "/calls";
    // Succeeds once, then fails: the run goes on to the second part and no further.
    const std::string script = "echo >> '" + calls + "'; [ $(wc -l < '" + calls + "') -lt 2 ]";
    struct Case {
        const char* what;
        std::string between;
        int count;
        std::size_t passes;
    };
    // Both cases end after two passes, for different reasons: the first reaches its count of 2,
    // the second has a count of 5 and is stopped by its command.
    const Case cases[] = {
        {"a command that goes on", "true", 2, 2},
        {"a command that fails on its second call", script, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One simulator serves both cases and its transcript keeps growing, so only the difference
        // from this count belongs to the case.
        const std::size_t blanks_before = count_of(sent_by_pc(), blank_command);
        const Run result =
            run(auto_arguments({"--count", std::to_string(c.count), "--between", c.between}));
        // A failing command between parts ends the run but does not make it a failed one: the
        // passes already made were good.
        EXPECT_EQ(result.status, 0) << result.output;
        const auto results = text_lines(result.output);
        EXPECT_EQ(results.size(), c.passes) << result.output;
        for (std::size_t index = 0; index < results.size(); ++index) {
            // Passes are numbered from 1 and the vector from 0, hence index + 1.
            EXPECT_NE(results[index].find(" complete pass " + std::to_string(index + 1) +
                                          " blank=complete program=complete verify=complete "),
                      std::string::npos)
                << results[index];
        }
        EXPECT_EQ(count_of(sent_by_pc(), blank_command) - blanks_before, c.passes);
    }
}

TEST_F(MorvexAutoLine, AFailedFirstPassMakesTheRunFailThoughTheSecondIsGood) {
    ASSERT_TRUE(start_simulator({}));
    // The socket holds a programmed part; the command between parts puts a blank one in and
    // waits until the simulator has done so.
    send_control("insert ZT5B10 image " + directory_ + "/demo.hex");
    const std::string dump = directory_ + "/socket.dump";
    // The dump is requested after the insertion, so a dump file with content shows that the blank
    // part is in. The shell loop has no limit of its own; the deadline in run() bounds it.
    const std::string next_part = "echo 'insert ZT5B10 blank' > '" + control_ + "' && echo 'dump " +
                                  dump + "' > '" + control_ + "' && while [ ! -s '" + dump +
                                  "' ]; do sleep 0.05; done";
    const Run result = run(auto_arguments({"--count", "2", "--between", next_part, "--json"}));
    EXPECT_EQ(result.status, 1) << result.output;
    const auto results = text_lines(result.output);
    // Both results are indexed below, so a different number has to end the test here.
    ASSERT_EQ(results.size(), 2u) << result.output;
    EXPECT_NE(results[0].find("\"outcome\":\"failed\""), std::string::npos) << results[0];
    // The used part fails its blank check, and the programming step is then skipped, not tried.
    EXPECT_NE(results[0].find("\"steps\":{\"blank\":\"fail\",\"program\":\"skipped\","),
              std::string::npos)
        << results[0];
    EXPECT_NE(results[1].find("\"outcome\":\"complete\""), std::string::npos) << results[1];
    expect_documented_json(result.output);
}

TEST_F(MorvexAutoLine, EveryRunWithJsonPrintsOneDocumentedObject) {
    ASSERT_TRUE(start_simulator({"--feeder"}));
    {
        // The name mixes a lone byte 8E, which is not valid UTF-8, with C3 A9, which is. Leaving
        // the block closes the stream, so the copy is complete before a command opens it.
        std::ofstream odd(directory_ + "/PR\x8E\xC3\xA9G.HEX", std::ios::binary);
        std::ifstream demo(directory_ + "/demo.hex", std::ios::binary);
        odd << demo.rdbuf();
    }
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* outcome;
    };
    // The first four cases fail at different points and still owe one JSON object each. The second
    // has no --between and no terminal to prompt on, so a count of 2 is refused.
    const Case cases[] = {
        {"a usage error", {"auto", "demo.hex", "--count", "none", "--json"}, 2, "usage-error"},
        {"many parts with no way to wait for them",
         {"auto", "demo.hex", "--port", port_, "--device", "ZT5B10", "--count", "2", "--json"},
         2,
         "usage-error"},
        {"a missing file",
         {"program", "missing.hex", "--port", port_, "--device", "ZT5B10", "--json"},
         3,
         "file-error"},
        {"a missing port",
         {"blank", "--port", "/nonexistent/port", "--device", "ZT5B10", "--json"},
         4,
         "port-error"},
        {"a name that is not UTF-8",
         {"program", "PR\x8E\xC3\xA9G.HEX", "--port", port_, "--device", "ZT5B10", "--json"},
         0,
         "complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Standard input is no terminal here, whatever the test runner's is.
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" < /dev/null 2>/dev/null",
                                              MORVEX_BIN_DIR "/morvex"};
        // sh takes the first argument after its script as $0 and the rest as "$@", so the file
        // name's odd bytes reach the program without any quoting. exec makes the status seen below
        // the program's own.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        HelperProcess run_it;
        ASSERT_TRUE(run_it.start("/bin/sh", arguments, directory_));
        const auto status = run_it.finish(60);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << run_it.output();
        // Standard error is discarded above, so this single line is all that went to standard
        // output, for failures as well.
        EXPECT_EQ(text_lines(run_it.output()).size(), 1u) << run_it.output();
        EXPECT_NE(run_it.output().find(std::string("\"outcome\":\"") + c.outcome + "\""),
                  std::string::npos)
            << run_it.output();
        expect_documented_json(run_it.output());
    }
}

TEST_F(MorvexAutoLine, OnATerminalThePromptAsksForTheNextPart) {
    ASSERT_TRUE(start_simulator({"--feeder"}));
    VtermTerminal terminal;
    VtermTerminal::Options options;
    options.arguments = auto_arguments({"--count", "3"});
    options.working_directory = directory_;
    ASSERT_TRUE(terminal.start(MORVEX_BIN_DIR "/morvex", options)) << terminal.error();
    // Result lines wrap on 80 columns: count the rows that hold the prompt.
    const auto prompts = [&] {
        std::size_t shown = 0;
        // Rows count from 1. rfind from position 0 is a test for the row's beginning, so the same
        // words further along a row would not count.
        for (int row = 1; row <= 25; ++row) {
            shown += terminal.row_text(row).rfind(
                         "Insert the next part: Enter to program, q to stop", 0) == 0
                         ? 1
                         : 0;
        }
        return shown;
    };
    ASSERT_TRUE(terminal.wait_until([&] { return prompts() == 1; }, 60)) << terminal.dump();
    EXPECT_EQ(terminal.row_text(1).find("auto ZT5B10 "), 0u) << terminal.dump();
    terminal.type("\r");
    // The answered prompt stays on the screen, so the end of the second pass shows as two prompts
    // and not as one.
    ASSERT_TRUE(terminal.wait_until([&] { return prompts() == 2; }, 60)) << terminal.dump();
    terminal.type("q\r");
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value()) << terminal.dump();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << terminal.dump();
    // Two passes for a count of 3: one before the first prompt and one after Enter. Quitting at
    // the prompt still gives status 0.
    EXPECT_EQ(count_of(sent_by_pc(), blank_command), 2u) << "q stopped before the third part";
}

} // namespace

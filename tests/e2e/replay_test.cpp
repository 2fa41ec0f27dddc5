// A recorded transcript played back by morvex-sim --replay: the controller reads the same
// image from the recording as from the simulated programmer, and a controller that sends
// another command ends the replay with a message that names it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file without the header line that tells when it was saved.
std::string without_save_time(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("File saved at ") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

class MorvexReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/morvex-replay-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        pace_controller_as({});
    }
    void TearDown() override {
        stop_simulator();
        if (HasFailure()) {
            std::cerr << "morvex-sim said:\n" << file_text(path("sim-errors.txt"));
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::string path(const std::string& name) const { return directory_ + "/" + name; }

    // morvex-sim with these arguments on the link, its standard error kept in a file.
    ::testing::AssertionResult start_simulator(const std::string& arguments) {
        const std::string line = "exec '" MORVEX_BIN_DIR "/morvex-sim' --link '" + path("port") +
                                 "' --control '" + path("control") + "' " + arguments + " 2>'" +
                                 path("sim-errors.txt") + "'";
        if (!simulator_.start("/bin/sh", {"-c", line}, directory_)) {
            return ::testing::AssertionFailure() << simulator_.error();
        }
        if (!simulator_.wait_for_line("morvex-sim: ", step_seconds)) {
            return ::testing::AssertionFailure() << "morvex-sim never named its port";
        }
        return ::testing::AssertionSuccess();
    }

    /// Asks the simulator to quit and returns its exit status (-1 when it had to be killed).
    int stop_simulator() {
        if (!simulator_.wait_for_exit(0)) {
            std::ofstream(path("control")) << "quit\n";
        }
        auto status = simulator_.wait_for_exit(step_seconds);
        if (!status) {
            simulator_.signal(SIGKILL);
            simulator_.wait_for_exit(step_seconds);
            return -1;
        }
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    /// One subcommand of morvex on the link; its exit status.
    int run_controller(const std::string& arguments) {
        HelperProcess command;
        const std::string line = "exec '" MORVEX_BIN_DIR "/morvex' " + arguments + " --port '" +
                                 path("port") + "' --device ZT5B10 2>&1";
        if (!command.start("/bin/sh", {"-c", line}, directory_)) {
            ADD_FAILURE() << command.error();
            return -1;
        }
        const auto status = command.finish(60);
        EXPECT_TRUE(status.has_value()) << arguments << ": did not end";
        last_output_ = command.output();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    /// A read of the demonstration image from the simulated programmer, recorded in
    /// wire.log and saved as first.hex.
    void record_a_read() {
        ASSERT_TRUE(start_simulator("--log '" + path("wire.log") +
                                    "' --rom '" MORVEX_SOURCE_DIR "/examples/demo.hex'"));
        ASSERT_EQ(run_controller("read copy.hex"), 0) << last_output_;
        ASSERT_EQ(stop_simulator(), 0);
        std::filesystem::rename(path("copy.hex"), path("first.hex"));
    }

    HelperProcess simulator_;
    std::string directory_;
    std::string last_output_;
};

TEST_F(MorvexReplay, AReadPlayedBackFromItsTranscriptGivesTheSameFile) {
    record_a_read();
    for (const char* pace : {"", "--replay-fast"}) {
        SCOPED_TRACE(*pace == '\0' ? "as recorded" : pace);
        ASSERT_TRUE(start_simulator("--replay '" + path("wire.log") + "' " + pace));
        ASSERT_EQ(run_controller("read copy.hex"), 0) << last_output_;
        EXPECT_EQ(without_save_time(file_text(path("copy.hex"))),
                  without_save_time(file_text(path("first.hex"))));
        EXPECT_EQ(stop_simulator(), 0);
        EXPECT_EQ(file_text(path("sim-errors.txt")), "");
        std::filesystem::remove(path("copy.hex"));
    }
}

TEST_F(MorvexReplay, AnotherCommandEndsTheReplayWithAMessageThatNamesIt) {
    record_a_read();
    struct Case {
        const char* subcommand;
        const char* sent;
    };
    const Case cases[] = {
        {"blank", "the controller sent \" NORLAKE SCZT5B10 BLANK\""},
        {"verify '" MORVEX_SOURCE_DIR "/examples/demo.hex'",
         "the controller sent \" NORLAKE SCZT5B10 VERIFY \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subcommand);
        ASSERT_TRUE(start_simulator("--replay '" + path("wire.log") + "' --replay-fast"));
        // The programmer stops answering: the controller's line fails.
        EXPECT_EQ(run_controller(c.subcommand), 5) << last_output_;
        EXPECT_EQ(stop_simulator(), 2) << "a replay that failed ends with status 2";
        const std::string errors = file_text(path("sim-errors.txt"));
        EXPECT_TRUE(std::regex_search(
            errors, std::regex("morvex-sim: replay: at line [0-9]+ byte [0-9]+: expected \" "
                               "NORLAKE SCZT5B10 READ DEV\" \\[20 4E [0-9A-F ]+\\] but ")))
            << errors;
        EXPECT_NE(errors.find(c.sent), std::string::npos) << errors;
    }
}

} // namespace

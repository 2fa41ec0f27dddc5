// The simulated mode in tmux, driven by tmux's own keys, as a person at a terminal sees it.

#include <gtest/gtest.h>

#include <unistd.h>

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

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// One step of the start-up dialogue as tmux shows the pane.
struct PaneStep {
    std::string_view what;
    int row;                // 1-based row of the pane
    std::string_view shown; // a text the row must contain before the key is sent (tmux
                            // drops the blanks at a row's end, so none end it here)
    std::string_view key;   // in send-keys' names
};

constexpr PaneStep start_up_to_exit[] = {
    {"port chooser", 21, " Select a Port with Space Bar and Enter", "Enter"},
    {"device chooser", 21, " Select a Device with Space Bar and Enter", "Enter"},
    {"hex file prompt", 22, " Enter File Name :", "Enter"},
    {"main menu", 23, " F6.Read File  F7.Read ROM   F8.Buffer    F9.Setup     F10.Quit", "F10"},
    {"exit question", 3, " Exit to DOS Y/N", "y"},
};

std::string read_whole_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool tmux_installed() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/tmux").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// With the alternate screen on or off (tmux's window option, as on the Linux console).
class MorvexTmux : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!tmux_installed()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        char pattern[] = "/tmp/morvex-tmux-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // A socket of its own, inside the directory, so that removing the directory
        // leaves nothing behind.
        socket_ = directory_ + "/tmux.socket";
        output_log_ = directory_ + "/pane-output";
        std::ofstream(output_log_).flush();
    }

    void TearDown() override {
        if (directory_.empty()) {
            return;
        }
        if (HasFailure()) {
            std::cerr << "pane:\n" << capture() << '\n';
        }
        tmux({"kill-server"});
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Runs one tmux command on the test's own server; its output, or nothing on failure.
    std::optional<std::string> tmux(std::vector<std::string> arguments) {
        // A test run from inside tmux must not talk to the user's server.
        std::vector<std::string> command = {"-u", "TMUX",      "tmux", "-u",
                                            "-f", "/dev/null", "-S",   socket_};
        command.insert(command.end(), arguments.begin(), arguments.end());
        HelperProcess process;
        if (!process.start("/usr/bin/env", command)) {
            return std::nullopt;
        }
        const auto status = process.finish(step_seconds);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            return std::nullopt;
        }
        return process.output();
    }

    std::string capture() { return tmux({"capture-pane", "-p", "-t", "morvex"}).value_or(""); }

    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        std::istringstream text(capture());
        std::string line;
        while (std::getline(text, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string row(int number) {
        const std::vector<std::string> lines = rows();
        return number <= static_cast<int>(lines.size()) ? lines[number - 1] : "";
    }

    // Looks at the pane again whenever the program has written to it.
    bool wait_for_pane(const std::function<bool()>& predicate) {
        return wait_for_file(output_log_, predicate, step_seconds);
    }

    std::string directory_;
    std::string socket_;
    std::string output_log_;
};

TEST_P(MorvexTmux, SimulatedModeShowsThePictureAndLeavesWithAFarewell) {
    // The shell that runs the program notes how it ended; the pane stays after it, so
    // that the farewell can be read.
    const std::string status_file = directory_ + "/exit-status";
    const std::string command =
        std::string(MORVEX_BIN_DIR "/morvex") + " --simulate; echo $? > " + status_file;
    std::ofstream(status_file).flush(); // there to be watched
    ASSERT_TRUE(tmux({"start-server",
                      ";",
                      "set",
                      "-wg",
                      "alternate-screen",
                      GetParam() ? "on" : "off",
                      ";",
                      "new-session",
                      "-d",
                      "-s",
                      "morvex",
                      "-x",
                      "80",
                      "-y",
                      "25",
                      "-c",
                      directory_,
                      command,
                      ";",
                      "set",
                      "-sg",
                      "escape-time",
                      "10",
                      ";",
                      "set",
                      "-g",
                      "remain-on-exit",
                      "on",
                      ";",
                      "pipe-pane",
                      "-t",
                      "morvex",
                      "cat >> " + output_log_}))
        << "tmux did not start the program";

    for (const PaneStep& step : start_up_to_exit) {
        ASSERT_TRUE(wait_for_pane([&] {
            return row(step.row).find(step.shown) != std::string::npos;
        })) << "never saw the "
            << step.what;
        if (step.what == "port chooser") {
            const std::vector<std::string> lines = rows();
            ASSERT_GE(lines.size(), 25U);
            EXPECT_EQ(lines[0].rfind("┌", 0), 0U) << lines[0];
            EXPECT_NE(lines[0].find(" Type ? for Help "), std::string::npos) << lines[0];
            EXPECT_EQ(lines[19].rfind("└", 0), 0U) << lines[19];
            EXPECT_NE(lines[15].find("ZT5B10"), std::string::npos) << lines[15];
            EXPECT_NE(lines[24].find("MORVEX.2 Controller  Version 3.10"), std::string::npos)
                << lines[24];
        }
        ASSERT_TRUE(tmux({"send-keys", "-t", "morvex", std::string(step.key)}));
    }

    ASSERT_TRUE(wait_for_file(
        status_file, [&] { return !read_whole_file(status_file).empty(); }, step_seconds))
        << "the program did not end";
    EXPECT_EQ(read_whole_file(status_file), "0\n") << "exit status";
    const auto farewell_shown = [&] {
        for (const std::string& line : rows()) {
            if (line == farewell) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(wait_for_pane(farewell_shown)) << "farewell line after the program ended";
    // Nothing of the picture is left. (Where the lines around the farewell end up is not
    // looked at here: tmux moves a dead pane's lines when it notes the end.)
    const std::vector<std::string> lines = rows();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_EQ(lines[index].find("│"), std::string::npos) << "row " << index + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MorvexTmux, ::testing::Bool(), [](const auto& instance) {
    return std::string(instance.param ? "AlternateScreen" : "NoAlternateScreen");
});

} // namespace

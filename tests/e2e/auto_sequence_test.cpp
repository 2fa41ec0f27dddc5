// The automatic sequence of the real controller against the real simulated programmer,
// whose feeder puts a fresh blank part in the socket for every pass, with the production
// log that the passes leave behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// The escape sequence that xterm-like terminals send for F5, the key that starts the automatic
// sequence from the main menu.
constexpr std::string_view f5 = "\x1b[15~";
constexpr int passes = 10;
constexpr double pass_seconds = 30;

// A file that does not exist yet gives no lines, so the log can be polled before the first pass
// has created it.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Splits one CSV line, where quotes protect commas and a doubled quote stands for one. The line
// a,"b,""c""", gives three fields: a, then b,"c" and then an empty one.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        if (character == '"') {
            // A doubled quote counts only inside quotes. An empty quoted field therefore opens at
            // its first quote and closes at its second, with nothing added.
            if (quoted && index + 1 < line.size() && line[index + 1] == '"') {
                field.push_back('"');
                ++index;
            } else {
                quoted = !quoted;
            }
        } else if (character == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(character);
        }
    }
    // No comma follows the last field, so it is added here. A line with 16 separating commas gives
    // 17 fields, and an empty line gives one empty field.
    fields.push_back(field);
    return fields;
}

// Text of spaces only becomes empty: the first erase removes everything, and then npos + 1 is 0,
// which is a valid place to erase from.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Puts a simulator with a feeder beside the controller session of the base class. The simulator
// has to be ended before the base class's TearDown runs.
class MorvexAutoSequence : public ControllerSession {
  protected:
    MorvexAutoSequence() : ControllerSession("morvex-auto") {}

    void SetUp() override {
        // A fatal failure in the base class's SetUp returns only from that function; the macro
        // makes it end this one too.
        ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/passes.csv";
    }

    void TearDown() override {
        if (!simulator.wait_for_exit(0)) {
            // Without O_NONBLOCK, opening a FIFO for writing blocks until somebody reads it. Here
            // the open fails at once if the simulator has gone, and the kill below remains as the
            // last resort.
            const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fifo >= 0) {
                (void)::write(fifo, "quit\n", 5);
                ::close(fifo);
            }
            if (!simulator.wait_for_exit(step_seconds)) {
                simulator.signal(SIGKILL);
                simulator.wait_for_exit(step_seconds);
            }
        }
        ControllerSession::TearDown();
    }

    ::testing::AssertionResult start_simulator() {
        if (!simulator.start(MORVEX_BIN_DIR "/morvex-sim",
                             {"--link", port_, "--control", control_, "--feeder"})) {
            return ::testing::AssertionFailure() << simulator.error();
        }
        // The simulator names its port on this line, so a caller that gets success can start the
        // controller on it straight away.
        if (!simulator.wait_for_line("morvex-sim: ", step_seconds)) {
            return ::testing::AssertionFailure() << "morvex-sim never named its port";
        }
        return ::testing::AssertionSuccess();
    }

    void send_control(const std::string& command) {
        const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0) << control_;
        const std::string line = command + "\n";
        EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fifo);
    }

    // The part in the socket as the simulator dumps it; "" when no dump came.
    std::string dump_socket(const std::string& name) {
        const std::string path = directory_ + "/" + name;
        send_control("dump " + path);
        std::string text;
        // Each try reads the whole file again. The end record is the sign that the dump is
        // complete, so a file caught half written is not taken for the part's contents.
        wait_for_file(
            path,
            [&] {
                std::ifstream file(path, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(file), {});
                return text.find(":00000001FF") != std::string::npos;
            },
            step_seconds);
        return text;
    }

    // Reads only what follows the "rom" heading, as an image of 4096 bytes. Without the heading
    // the result is empty and cannot equal an image of that size.
    std::vector<int> dumped_rom(const std::string& dump) const {
        const auto rom = dump.find("\nrom\n");
        return rom == std::string::npos ? std::vector<int>{} : rom_of_hex(dump.substr(rom), 4096);
    }

    HelperProcess simulator;
    std::string port_;
    std::string control_;
    std::string log_;
};

TEST_F(MorvexAutoSequence, TenPassesOnTheFeederLeaveTheLinesTheScreenShowed) {
    ASSERT_TRUE(start_simulator());
    // Both COM ports lead to the one simulator.
    ASSERT_TRUE(start_controller({"--com1", port_, "--com2", port_, "--production-log", log_}));
    constexpr Step demo_file = {"hex file prompt", 1, 22, " Enter File Name :", "demo\r"};
    const Step start[] = {port_chooser, device_chooser, demo_file};
    ASSERT_TRUE(pass_steps(terminal, start));
    ASSERT_TRUE(terminal.wait_for_text(2, 21, "F1.", step_seconds)) << "the main menu";
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.text(62, 2, 3) == "░░░"; }, step_seconds));
    const std::string status_line = terminal.row_text(25);
    const std::size_t checksum_at = status_line.find("CheckSum :");
    ASSERT_NE(checksum_at, std::string::npos) << status_line;
    // The expected source and checksum are read off the status line, so the log is held to what
    // the screen showed. The checksum begins 10 characters on, the length of "CheckSum :".
    const std::string source = trimmed(status_line.substr(19, checksum_at - 19));
    const std::string checksum = trimmed(status_line.substr(checksum_at + 10));
    ASSERT_FALSE(checksum.empty());

    std::ifstream demo(directory_ + "/demo.hex", std::ios::binary);
    const std::vector<int> image =
        rom_of_hex(std::string(std::istreambuf_iterator<char>(demo), {}), 4096);

    terminal.type(f5);
    ASSERT_TRUE(terminal.wait_for_text(35, 21, "Secure ROM ?", step_seconds));
    terminal.type("n");
    // The log holds a header and one line for each pass, so pass 1 is over when there are 2 lines
    // and pass 10 when there are 11.
    for (int pass = 1; pass <= passes; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(terminal.wait_for_text(29, 21, "Start Program Sequence ?", pass_seconds));
        terminal.type("y");
        // The pass ends with its line in the log, COMPLETE lit and every label normal.
        ASSERT_TRUE(terminal.wait_until(
            [&] { return static_cast<int>(lines_of(log_).size()) == pass + 1; }, pass_seconds));
        EXPECT_EQ(terminal.text(62, 6, 3), "███") << "COMPLETE";
        EXPECT_EQ(terminal.text(62, 8, 3), "░░░") << "FAIL";
        // Each part holds the file: the feeder only swaps it at the next blank check.
        EXPECT_EQ(dumped_rom(dump_socket("part" + std::to_string(pass))), image);
    }
    // A used part, put in by hand: its blank check fails and the pass stops there.
    send_control("insert ZT5B10 image " + directory_ + "/demo.hex");
    // The dump is asked for after the insertion, so its arrival shows that the used part is in the
    // socket before the next pass is started.
    ASSERT_FALSE(dump_socket("used").empty());
    ASSERT_TRUE(terminal.wait_for_text(29, 21, "Start Program Sequence ?", pass_seconds));
    terminal.type("y");
    // Header, ten good passes and the failed one: 12 lines. A pass that stops at its blank check
    // is logged as well.
    ASSERT_TRUE(terminal.wait_until(
        [&] { return static_cast<int>(lines_of(log_).size()) == passes + 2; }, pass_seconds));
    EXPECT_EQ(terminal.text(62, 8, 3), "███") << "FAIL";
    ASSERT_TRUE(terminal.wait_for_text(29, 21, "Start Program Sequence ?", pass_seconds));
    terminal.type("q");
    ASSERT_TRUE(terminal.wait_for_text(2, 21, "F1.", step_seconds)) << "back at the main menu";
    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type("y");
    expect_clean_exit(terminal);

    const std::vector<std::string> lines = lines_of(log_);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(passes + 2)) << "no line for the quit";
    EXPECT_EQ(lines[0], "time,pass,device,source,checksum,blank,program,verify,security,"
                        "failing_address,security_choice,duration_ms,station,port,image_path,"
                        "image_sha256,serial");
    // One byte less than the array is offered and the array starts as zeros, so the name is
    // terminated even if it was cut short.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    for (int pass = 1; pass <= passes; ++pass) {
        SCOPED_TRACE(lines[static_cast<std::size_t>(pass)]);
        const std::vector<std::string> fields = fields_of(lines[static_cast<std::size_t>(pass)]);
        // The fields are indexed up to 16 below, so a line with fewer has to stop the test here.
        ASSERT_EQ(fields.size(), 17u);
        // 10 characters of date, the T, 8 of time and 6 of offset make 25.
        EXPECT_EQ(fields[0].size(), 25u) << "YYYY-MM-DDTHH:MM:SS+HH:MM";
        EXPECT_EQ(fields[0][10], 'T');
        EXPECT_EQ(fields[1], std::to_string(pass));
        EXPECT_EQ(fields[2], "ZT5B10");
        EXPECT_EQ(fields[3], source);
        EXPECT_EQ(fields[4], checksum);
        // Fields 5 to 10: the results of blank, program, verify and security, then the failing
        // address, empty for a good part, and the security choice.
        EXPECT_EQ(
            std::vector<std::string>(fields.begin() + 5, fields.begin() + 12 - 1),
            (std::vector<std::string>{"complete", "complete", "complete", "skipped", "", "none"}));
        EXPECT_GT(std::stoi(fields[11]), 1000) << "a pass takes over a second";
        EXPECT_EQ(fields[12], host) << "station";
        EXPECT_EQ(fields[13], port_) << "the COM port's path";
        EXPECT_EQ(fields[14], directory_ + "/demo.hex") << "found under the name DEMO";
        // A SHA-256 digest has 32 bytes, written as two hexadecimal digits each.
        EXPECT_EQ(fields[15].size(), 64u) << "image_sha256";
        EXPECT_EQ(fields[16], "") << "no serial number without a production database";
    }
    const std::vector<std::string> used = fields_of(lines.back());
    ASSERT_EQ(used.size(), 17u) << lines.back();
    // The failed pass takes the next number, 11, like a good one.
    EXPECT_EQ(used[1], std::to_string(passes + 1));
    // Fields 5 to 8: once the blank check has failed, the three later steps are logged as skipped.
    EXPECT_EQ(std::vector<std::string>(used.begin() + 5, used.begin() + 9),
              (std::vector<std::string>{"fail", "skipped", "skipped", "skipped"}))
        << lines.back();
}

} // namespace

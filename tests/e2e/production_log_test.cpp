// The production log as the subcommands for scripts leave it, against the real simulated
// programmer: every column of a line, the log named by option or by the environment, and
// several processes appending to one file at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// Each test runs the controller's subcommands through a shell in a scratch directory, then parses
// the CSV they appended to and compares it field by field. The fixture makes the directory, paths
// and simulator object; a test starts that simulator itself, or passes --simulate and leaves it
// unstarted. lines_of splits the text into records and fields_of undoes the quoting, so the
// expectations hold plain values addressed by column number, 0 to 16 in the order of this header.
// run leaves the last command's output and errors in the fixture for the checks that follow it.
constexpr std::string_view header =
    "time,pass,device,source,checksum,blank,program,verify,security,failing_address,"
    "security_choice,duration_ms,station,port,image_path,image_sha256,serial";

std::string contents_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Returns only lines ended by a newline: "a\nb" gives just "a". A record cut short is therefore
// not counted, and a test that cares must look at the last character itself. Quotes are not
// considered, so a field holding a line break would be split.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Splits one CSV record and removes its quoting. There is one field from the start, so an empty
// line gives one empty field and "x," gives "x" and an empty one.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        // A doubled quote inside a quoted field stands for one quote. This has to be tested before
        // the plain quote below, which would end the field; the extra step of the index skips the
        // second of the pair. So "a ""b""" comes out as a "b", its last quote closing the field.
        if (character == '"' && quoted && index + 1 < line.size() && line[index + 1] == '"') {
            fields.back().push_back('"');
            ++index;
        } else if (character == '"') {
            quoted = !quoted;
        } else if (character == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back().push_back(character);
        }
    }
    return fields;
}

std::string this_host() {
    // One byte less than the array is offered, so the zeroed last byte still ends a name that
    // fills the rest.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

/// The offset from UTC that this machine gives the local time now, as the log writes it.
std::string local_offset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC. The sign is printed apart from the digits, because an
    // offset such as -30 minutes has zero hours and would lose it: -12600 s is -210 minutes and
    // gives "-03:30".
    const long minutes = local.tm_gmtoff / 60;
    char text[24];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+',
                  std::labs(minutes) / 60, std::labs(minutes) % 60);
    return text;
}

// The time field: YYYY-MM-DDTHH:MM:SS and the offset.
void expect_time(const std::string& time) {
    // 19 characters of date and time plus 6 of offset. A wrong length leaves the function here,
    // before the index and substr below could run past the end, but the calling test goes on.
    ASSERT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time[10], 'T') << time;
    EXPECT_EQ(time.substr(19), local_offset()) << time;
}

class MorvexProductionLog : public ::testing::Test {
  protected:
    // mkdtemp fills in the pattern in place, and all paths derive from the result, which is why
    // the simulator is built here and not with the fixture. The environment variable is cleared so
    // that a log named outside the test cannot take the records.
    void SetUp() override {
        std::string pattern = "/tmp/morvex-plog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        simulator_.emplace(port_, control_);
        image_ = directory_ + "/demo.hex";
        log_ = directory_ + "/passes.csv";
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex", image_);
        ::unsetenv("MORVEX_PRODUCTION_LOG");
    }
    void TearDown() override {
        if (simulator_) {
            simulator_->stop();
        }
        ::unsetenv("MORVEX_PRODUCTION_LOG");
        // The log is printed before the directory that holds it is removed.
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\n", contents_of(log_).c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator(const std::vector<std::string>& extra = {}) {
        return simulator_->start(extra);
    }

    void send_control(std::string_view command) const { simulator_->send_control(command); }

    /// Starts `morvex` with the arguments in the scratch directory, its standard error in
    /// a file of its own.
    ::testing::AssertionResult start(HelperProcess& command, const std::string& arguments,
                                     const std::string& errors_name) {
        // exec replaces the shell, so the status collected later is the command's own. The
        // arguments are pasted in as shell text: callers must quote whatever holds spaces, commas
        // or quotes. Commands that run together need different error file names, or one would
        // truncate the other's.
        const std::string line = "cd '" + directory_ + "' && exec '" MORVEX_BIN_DIR "/morvex' " +
                                 arguments + " 2>'" + directory_ + "/" + errors_name + "'";
        if (!command.start("/bin/sh", {"-c", line})) {
            return ::testing::AssertionFailure() << command.error();
        }
        return ::testing::AssertionSuccess();
    }

    /// Runs one subcommand to its end; its exit status (-1 when it did not end so).
    int run(const std::string& arguments, double deadline_seconds = 120) {
        HelperProcess command;
        if (!start(command, arguments, "stderr.txt")) {
            ADD_FAILURE() << command.error();
            return -1;
        }
        const auto status = command.finish(deadline_seconds);
        EXPECT_TRUE(status.has_value()) << arguments << ": did not end";
        output_ = command.output();
        // Read only after the command has finished, when its messages are all in the file.
        errors_ = contents_of(directory_ + "/stderr.txt");
        // Death by a signal and a missed deadline both become -1, which can match no exit status a
        // test expects.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    /// The SHA-256 of the file as sha256sum computes it.
    std::string sha256sum(const std::string& path) {
        HelperProcess command;
        if (!command.start("/usr/bin/sha256sum", {path})) {
            ADD_FAILURE() << command.error();
            return {};
        }
        EXPECT_TRUE(command.finish(step_seconds).has_value());
        // The digest is the first 64 characters printed; the file name follows it.
        return command.output().substr(0, 64);
    }

    std::optional<LinkedSimulator> simulator_;
    std::string directory_;
    std::string port_;
    std::string control_;
    std::string image_;
    std::string log_;
    std::string output_;
    std::string errors_;
};

TEST_F(MorvexProductionLog, AutoAndProgramAgainstTheSimulatorFillEveryColumn) {
    ASSERT_TRUE(start_simulator({"--feeder"}));
    const std::string on_port = " --port '" + port_ + "' --device ZT5B10 --verify defined";
    // The station holds a comma, a space and double quotes, so the log has to quote it; the single
    // quotes carry it whole through the shell.
    ASSERT_EQ(run("auto demo.hex --count 2 --between none --station 'line 7, bench \"B\"' "
                  "--production-log '" +
                  log_ + "'" + on_port),
              0)
        << errors_;
    // The environment names the log when no option does.
    send_control("insert ZT5B10 blank");
    ASSERT_EQ(::setenv("MORVEX_PRODUCTION_LOG", log_.c_str(), 1), 0);
    ASSERT_EQ(run("program demo.hex" + on_port), 0) << errors_;
    ASSERT_EQ(run("blank" + on_port), 0) << "the feeder's fresh part: " << errors_;
    ASSERT_EQ(run("read copy.hex" + on_port), 0) << errors_;

    const std::string digest = sha256sum(image_);
    ASSERT_EQ(digest.size(), 64u);
    const std::vector<std::string> lines = lines_of(contents_of(log_));
    // The header, two passes of auto, and one line each for program, blank and read.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], header);
    struct Expected {
        const char* what;
        std::string pass;
        std::string source;
        std::string checksum;
        std::vector<std::string> steps; // blank, program, verify, security, failing_address
        std::string station;
        std::string image_path;
        std::string image_sha256;
    };
    const std::string auto_station = "line 7, bench \"B\"";
    const std::vector<std::string> whole_pass = {"complete", "complete", "complete", "skipped", ""};
    const Expected expected[] = {
        {"auto, first pass", "1", "demo.hex", "$C4ED", whole_pass, auto_station, image_, digest},
        {"auto, second pass", "2", "demo.hex", "$C4ED", whole_pass, auto_station, image_, digest},
        {"program",
         "1",
         "demo.hex",
         "$C4ED",
         {"skipped", "complete", "skipped", "skipped", ""},
         this_host(),
         image_,
         digest},
        {"blank",
         "1",
         "***** EMPTY *****",
         "----",
         {"complete", "skipped", "skipped", "skipped", ""},
         this_host(),
         "",
         ""},
        {"read of the blank part",
         "1",
         "***** EMPTY *****",
         "----",
         {"skipped", "skipped", "skipped", "skipped", ""},
         this_host(),
         "",
         ""},
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const Expected& e = expected[index];
        SCOPED_TRACE(e.what);
        const std::vector<std::string> fields = fields_of(lines[index + 1]);
        ASSERT_EQ(fields.size(), 17u) << lines[index + 1];
        expect_time(fields[0]);
        EXPECT_EQ(fields[1], e.pass);
        EXPECT_EQ(fields[2], "ZT5B10");
        EXPECT_EQ(fields[3], e.source);
        EXPECT_EQ(fields[4], e.checksum);
        // The end of the range is exclusive: columns 5 to 9, blank to failing_address.
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 5, fields.begin() + 10), e.steps);
        EXPECT_EQ(fields[10], "none");
        EXPECT_GT(std::stoi(fields[11]), 0) << "duration_ms";
        EXPECT_EQ(fields[12], e.station);
        EXPECT_EQ(fields[13], port_);
        EXPECT_EQ(fields[14], e.image_path);
        EXPECT_EQ(fields[15], e.image_sha256);
    }
    // Checked on the raw line, because fields_of would give the same value for other ways of
    // quoting it.
    EXPECT_NE(lines[1].find(",\"line 7, bench \"\"B\"\"\","), std::string::npos) << "quoted";
}

TEST_F(MorvexProductionLog, TwoProgramRunsAtOnceShareOneFileWithOneHeader) {
    HelperProcess first;
    HelperProcess second;
    const std::string arguments = "program demo.hex --simulate --device ZT5B10 --quiet "
                                  "--production-log '" +
                                  log_ + "'";
    ::setenv("MORVEX_LINE_PACE", "off", 1);
    ASSERT_TRUE(start(first, arguments + " --station first", "first.txt"));
    // Started before the first is waited for, so that both may find the log absent and have to
    // agree on who writes the header.
    ASSERT_TRUE(start(second, arguments + " --station second", "second.txt"));
    for (HelperProcess* command : {&first, &second}) {
        const auto status = command->finish(120);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << command->output();
    }
    const std::string text = contents_of(log_);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "whole lines only";
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], header);
    std::vector<std::string> stations;
    std::vector<std::string> ports;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::vector<std::string> fields = fields_of(lines[index]);
        ASSERT_EQ(fields.size(), 17u) << lines[index];
        EXPECT_EQ(fields[6], "complete");
        EXPECT_EQ(fields[14], image_);
        // rfind with position 0 can match only at the start, making this a prefix test.
        EXPECT_EQ(fields[13].rfind("/dev/pts/", 0), 0u) << "the built-in programmer's port";
        stations.push_back(fields[12]);
        ports.push_back(fields[13]);
    }
    // Either process may append first, so the order of the lines is not fixed.
    std::sort(stations.begin(), stations.end());
    EXPECT_EQ(stations, (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(ports[0], ports[1]) << "each run its own programmer";
}

TEST_F(MorvexProductionLog, ALogOfAnotherLayoutIsRefusedBeforeThePartIsTouched) {
    // These twelve columns are exactly the first twelve of the current header, so a comparison of
    // the beginnings alone would accept the file and add seventeen-field lines to it.
    const std::string older = "time,pass,device,source,checksum,blank,program,verify,security,"
                              "failing_address,security_choice,duration_ms\n"
                              "2026-12-24T05:06:07,1,ZT5B10,demo.hex,$C4ED,complete,complete,"
                              "complete,skipped,,none,5989\n";
    {
        // The inner scope closes the stream, so the text is on disk before the command opens the
        // log.
        std::ofstream file(log_, std::ios::binary);
        file << older;
    }
    ::setenv("MORVEX_LINE_PACE", "off", 1);
    EXPECT_EQ(run("program demo.hex --simulate --device ZT5B10 --production-log '" + log_ + "'"),
              3);
    EXPECT_EQ(errors_, "morvex: " + log_ + ": cannot append to it: its header differs\n");
    EXPECT_EQ(output_, "") << "no operation ran";
    EXPECT_EQ(contents_of(log_), older);
}

} // namespace

// The built-in simulated programmer keeps the real line's time, so the times a user sees
// with --simulate are the bench's; MORVEX_LINE_PACE=off lets it go as fast as the port.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// Runs the morvex binary against its built-in programmer, once paced and once not, and holds the
// duration it reports to the time its bytes need at the line rate. read_from_builtin_programmer
// sets the environment before the start and takes duration and byte count from the JSON into a
// ReadRun, which both tests compare with line_seconds_per_byte. A run that did not end keeps
// status -1, so it cannot pass for exit status 0.
struct ReadRun {
    int status = -1;
    double duration_s = 0;
    double bytes = 0;
};

// `morvex read` of a whole ZT3A00 (1 KiB) from the built-in programmer, as JSON.
ReadRun read_from_builtin_programmer(bool paced) {
    // The process id in the name keeps test processes running side by side out of each other's
    // directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("morvex-pace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    if (paced) {
        ::unsetenv("MORVEX_LINE_PACE");
    } else {
        ::setenv("MORVEX_LINE_PACE", "off", 1);
    }
    HelperProcess morvex;
    ReadRun run;
    const bool started =
        morvex.start(MORVEX_BIN_DIR "/morvex", {"read", (directory / "copy.hex").string(),
                                                "--simulate", "--device", "ZT3A00", "--json"});
    ::setenv("MORVEX_LINE_PACE", "off", 1);
    EXPECT_TRUE(started) << morvex.error();
    const auto status = started ? morvex.finish(120) : std::nullopt;
    std::filesystem::remove_all(directory);
    if (!status || !WIFEXITED(*status)) {
        ADD_FAILURE() << "morvex read did not end";
        return run;
    }
    run.status = WEXITSTATUS(*status);
    std::smatch found;
    const std::string& output = morvex.output();
    if (std::regex_search(output, found, std::regex(R"re("duration_s":([0-9.]+))re"))) {
        run.duration_s = std::stod(found[1]);
    }
    if (std::regex_search(output, found, std::regex(R"re("bytes":([0-9]+))re"))) {
        run.bytes = std::stod(found[1]);
    }
    // The timing bounds are multiples of this count. A count missing from the JSON stays 0 and
    // fails here.
    EXPECT_GT(run.bytes, 1024) << output;
    expect_documented_json(output);
    return run;
}

// About 2.08 ms a byte: 1200 bytes need 2.5 s, so the paced run must report at least 2.375 s and
// the unpaced one less than 1.25 s.
constexpr double line_seconds_per_byte = 10.0 / 4800.0;

TEST(BuiltinProgrammer, KeepsTheLinesTimeSoAReadTakesAtLeastItsBytesAtTheLineRate) {
    const ReadRun run = read_from_builtin_programmer(true);
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(run.duration_s, 0.95 * run.bytes * line_seconds_per_byte)
        << run.bytes << " bytes in " << run.duration_s << " s";
}

TEST(BuiltinProgrammer, WithTheLinePaceOffSendsFasterThanTheLine) {
    const ReadRun run = read_from_builtin_programmer(false);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.duration_s, 0.5 * run.bytes * line_seconds_per_byte)
        << run.bytes << " bytes in " << run.duration_s << " s";
}

} // namespace

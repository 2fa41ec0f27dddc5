// Serial numbers from a production database: each part of `morvex auto` carries the next
// number in its ROM, and the database's passes agree with the CSV log.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

constexpr int rom_size = 4096; // ZT5B10
// This has to agree with the "0FF0" given to --serial-at in the test below. The bcd8 field takes
// four bytes, 0x0FF0 to 0x0FF3, which lie inside the 4096-byte ROM.
constexpr int serial_at = 0x0FF0;

// A file that does not exist yet reads as empty text, which lets dumped_rom poll for a dump before
// the simulator has created it.
std::string contents_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// The standard output of a shell command.
std::string shell_output(const std::string& command) {
    // The command's exit status is dropped and only its standard output is collected, so a query
    // that fails shows up as missing lines in the caller's comparison.
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            output.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return output;
}

// Gives each test its own directory with a copy of demo.hex and a simulator that is set up but not
// running. A test that needs the port calls start_simulator itself; the database error test leaves
// it stopped on purpose.
class SerialNumbersLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable string, and it
        // holds the real path afterwards.
        std::string pattern = "/tmp/morvex-serial-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        // The simulator is held in an optional because its paths are known only once the directory
        // exists.
        simulator_.emplace(port_, control_);
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }
    void TearDown() override {
        // SetUp may have returned before the simulator was made. When there is one, it is stopped
        // before the directory holding its control path is removed.
        if (simulator_) {
            simulator_->stop();
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator() { return simulator_->start(); }

    void send_control(std::string_view command) const { simulator_->send_control(command); }

    /// The ROM of the part in the socket, from the simulator's dump.
    std::vector<int> dumped_rom(const std::string& name) {
        const std::string path = directory_ + "/" + name;
        send_control("dump " + path);
        // The simulator writes the dump while this process polls, so the file counts as finished
        // only when the end record of its ROM has appeared.
        const auto whole = [&] {
            return contents_of(path).find(":00000001FF") != std::string::npos;
        };
        EXPECT_TRUE(wait_for_file(path, whole, step_seconds)) << path;
        const std::string dump = contents_of(path);
        // The marker is five characters long, so rom + 5 is the start of the first record. Without
        // the marker no record is decoded and the result stays all 0xFF.
        const std::size_t rom = dump.find("\nrom\n");
        return rom_of_hex(rom == std::string::npos ? "" : dump.substr(rom + 5), rom_size);
    }

    struct Run {
        // Stays -1 when the program did not start, did not end in time or was ended by a signal.
        // Exit codes run from 0 to 255, so -1 matches none of them.
        int status = -1;
        std::string output;
    };

    // Runs morvex to its end inside directory_, which is why the tests can name demo.hex without a
    // path.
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
        result.output = command.output();
        return result;
    }

    std::optional<LinkedSimulator> simulator_;
    std::string directory_;
    std::string port_;
    std::string control_;
};

TEST_F(SerialNumbersLine, ThreeRunsOnOneDatabaseGiveThreeNumbersEachInItsPart) {
    ASSERT_TRUE(start_simulator());
    const std::string database = directory_ + "/floor.db";
    const std::string log = directory_ + "/production.csv";
    const std::vector<int> image = rom_of_hex(contents_of(directory_ + "/demo.hex"), rom_size);
    // Each turn is a new process, so the count can carry on only through what the earlier runs
    // left on disk. --serial-start stays 2024 every time, yet the second and third parts must get
    // 2025 and 2026.
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE("part " + std::to_string(part + 1));
        send_control("insert ZT5B10 blank");
        const Run result = run({"auto",
                                "demo.hex",
                                "--port",
                                port_,
                                "--device",
                                "ZT5B10",
                                "--verify",
                                "defined",
                                "--quiet",
                                "--count",
                                "1",
                                "--json",
                                "--serial-at",
                                "0FF0",
                                "--serial-format=bcd8",
                                "--serial-start",
                                "2024",
                                "--production-db",
                                database,
                                "--production-log",
                                log,
                                "--station",
                                "S1"});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("\"outcome\":\"complete\""), std::string::npos)
            << result.output;
        // The closing brace pins the whole number: without it, 2024 would also match 20240.
        EXPECT_NE(result.output.find(",\"serial\":" + std::to_string(2024 + part) + "}"),
                  std::string::npos)
            << result.output;
        expect_documented_json(result.output);

        std::vector<int> expected = image;
        const int number = 2024 + part;
        // Two decimal digits go in each byte, highest first. For 2025, 2025 / 1000 is 2 and 2025 /
        // 100 % 10 is 0, giving 0x20; then 2 and 5 give 0x25, so the field is 00 00 20 25. The two
        // fixed zero bytes hold only for numbers of at most four digits.
        const int digits[] = {0x00, 0x00, (number / 1000) << 4 | (number / 100 % 10),
                              (number / 10 % 10) << 4 | (number % 10)};
        for (int index = 0; index < 4; ++index) {
            expected[static_cast<std::size_t>(serial_at + index)] = digits[index];
        }
        EXPECT_EQ(dumped_rom("part" + std::to_string(part) + ".dump"), expected);
    }

    const auto rows = text_lines(log.empty() ? "" : contents_of(log));
    // One header and three passes. This must be an ASSERT, since rows[0] is read next.
    ASSERT_EQ(rows.size(), 4u) << contents_of(log);
    EXPECT_TRUE(rows[0].ends_with(",image_sha256,serial")) << rows[0];
    std::vector<std::string> from_log;
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const std::string& row = rows[index];
        // The position found is that of the comma, so five characters from the next one are "$"
        // and four hex digits. The serial is whatever follows the last comma, as the header check
        // above requires. A row with $1A2B and 2024 becomes "$1A2B|2024", the same shape the query
        // below builds.
        const std::size_t checksum_at = row.find(",$");
        from_log.push_back(row.substr(checksum_at + 1, 5) + "|" + row.substr(row.rfind(',') + 1));
    }
    const auto from_database = text_lines(
        shell_output("sqlite3 '" + database +
                     "' \"select checksum || '|' || serial from passes order by serial\""));
    EXPECT_EQ(from_database, from_log);
    EXPECT_EQ(text_lines(
                  shell_output("sqlite3 '" + database +
                               "' \"select number || ' ' || state from serials order by number\"")),
              (std::vector<std::string>{"2024 programmed", "2025 programmed", "2026 programmed"}));

    // The report counts the three parts of the one series, image and station.
    const Run report = run({"report", "--production-db", database, "--json"});
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_EQ(text_lines(report.output).size(), 1u) << report.output;
    // The comma or brace after each value keeps a longer number, such as 30 for 3, from matching.
    for (const char* field : {"\"programmed\":3,", "\"failed\":0,", "\"unknown\":0,",
                              "\"yield\":1.0000,", "\"first\":2024,", "\"last\":2026}"}) {
        EXPECT_NE(report.output.find(field), std::string::npos) << field << ": " << report.output;
    }
    // A period without passes is not an error: the report exits with 0 and prints nothing at all.
    const Run later =
        run({"report", "--production-db", database, "--since", "2999-01-01", "--json"});
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.output, "") << "no number was given after that date";
}

// The simulator is never started here, so nothing stands behind port_. Getting the store error and
// its own exit status shows that the database was tried first.
TEST_F(SerialNumbersLine, ADatabaseThatCannotBeOpenedStopsTheRunBeforeThePort) {
    const Run result = run({"auto", "demo.hex", "--port", port_, "--device", "ZT5B10", "--json",
                            "--serial-at", "0FF0", "--serial-format", "le16", "--production-db",
                            directory_ + "/missing/folder/floor.db"});
    EXPECT_EQ(result.status, 6) << result.output;
    EXPECT_NE(result.output.find("\"outcome\":\"store-error\""), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("missing/folder/floor.db"), std::string::npos) << result.output;
    // The checker takes JSON lines only, so any message text ahead of the first brace is cut off.
    expect_documented_json(result.output.substr(result.output.find('{')));

    // This database path is usable, so the refusal comes from the field itself: le16 at 0100
    // covers two bytes, $0100 and $0101, and demo.hex already has data there.
    const Run overlap =
        run({"auto", "demo.hex", "--port", port_, "--device", "ZT5B10", "--json", "--serial-at",
             "0100", "--serial-format", "le16", "--production-db", directory_ + "/floor.db"});
    EXPECT_EQ(overlap.status, 2) << overlap.output;
    EXPECT_NE(overlap.output.find("serial field $0100-$0101 overlaps the image at $0100-$0101"),
              std::string::npos)
        << overlap.output;
    EXPECT_NE(overlap.output.find("\"outcome\":\"usage-error\""), std::string::npos);
}

} // namespace

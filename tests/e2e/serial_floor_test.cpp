// A floor of stations on one PostgreSQL server: four `morvex auto` runs, each against its
// own simulated programmer with a feeder, draw one series of serial numbers. No number is
// given twice or skipped, each part carries its own, a station that dies mid-pass leaves
// its number reserved, and a server that goes away stops every station before its next
// part is programmed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/postgres_server.h"
#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

constexpr int rom_size = 4096; // ZT5B10
// The same offset as the --serial-at argument in start_run; the two must change together. The
// field's four bytes, 0x0FF0 to 0x0FF3, lie inside the ROM.
constexpr int serial_at = 0x0FF0;
// Passed as --serial-start by every station, and the base of all expected numbers.
constexpr std::int64_t first_number = 5000;
constexpr std::string_view program_command = " NORLAKE SCZT5B10 PROGRAM ";

// The --between command of a station that keeps every part: it has the simulator dump the
// part just programmed (the feeder swaps it only at the next blank check) as part-N.
constexpr std::string_view dump_script = R"(n=$(( $(cat parts 2>/dev/null || echo 0) + 1 ))
echo "$n" > parts
echo "dump $PWD/part-$n" > control
i=0
until grep -qs ':00000001FF' "part-$n"; do
    i=$((i + 1))
    [ "$i" -le 1000 ] || exit 1
    sleep 0.01
done
)";

// The --between command of a station held after its part $1 until ../go exists; it shows
// that it is held with held-N.
constexpr std::string_view hold_script = R"(n=$(( $(cat parts 2>/dev/null || echo 0) + 1 ))
echo "$n" > parts
[ "$n" -lt "$1" ] && exit 0
touch "held-$n"
i=0
until [ -e ../go ]; do
    i=$((i + 1))
    [ "$i" -le 6000 ] || exit 1
    sleep 0.01
done
)";

// A file that cannot be opened gives an empty string, so callers see missing and empty files
// alike.
std::string contents_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Collects standard output only and drops the exit status. A command whose errors matter has to
// redirect them itself, as query() does.
std::string shell_output(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
            output.append(chunk.data(), got);
        }
        ::pclose(pipe);
    }
    return output;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

/// The numbers a series gives from first_number on, in order.
std::vector<std::int64_t> numbers_from_first(std::size_t count) {
    std::vector<std::int64_t> numbers(count);
    for (std::size_t index = 0; index < count; ++index) {
        // A count of 3 gives 5000, 5001, 5002.
        numbers[index] = first_number + static_cast<std::int64_t>(index);
    }
    return numbers;
}

/// One station: its simulated programmer with a feeder, and one run of `morvex auto`.
struct Station {
    // "S1" to "S4": also the name of the station's folder and its --station argument, by which the
    // database rows are matched.
    std::string name;
    std::string folder;
    HelperProcess simulator;
    HelperProcess controller;

    std::string file(std::string_view leaf) const { return folder + "/" + std::string(leaf); }

    /// The result lines of the run so far, one a part.
    std::vector<std::string> results() const {
        // Picks the result lines out of everything the run has printed, so other output does not
        // disturb the count.
        std::vector<std::string> lines;
        for (const std::string& line : text_lines(controller.output())) {
            if (line.starts_with("auto ZT5B10 ")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    /// The serial number of each result line in turn; -1 for one without.
    std::vector<std::int64_t> serials() const {
        std::vector<std::int64_t> numbers;
        for (const std::string& line : results()) {
            const std::size_t at = line.find(" serial=");
            // " serial=" is eight characters long, and stoll stops at the first character after
            // the digits, so the rest of the line does not matter. As the series starts at 5000,
            // -1 cannot be a real number.
            numbers.push_back(at == std::string::npos ? -1 : std::stoll(line.substr(at + 8)));
        }
        return numbers;
    }
    // Counts in the simulator's log rather than in the run's output, so a Program command shows up
    // even when its part has no result line yet.
    std::size_t programs_sent() const {
        return count_of(joined(read_wire_log(file("wire.log")), "pc"), program_command);
    }
    void send_control(std::string_view command) const {
        // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of blocking. A
        // simulator that is already gone therefore cannot hang TearDown; the command is just
        // dropped.
        const int fifo = ::open(file("control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) {
            return;
        }
        // The command and its newline go out in one write, and a short write fails the test.
        const std::string line = std::string(command) + "\n";
        EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fifo);
    }
};

// Gives each test its own database server and a temporary folder with the image and the --between
// scripts. A test starts the stations, then a run on each, and compares three views of the result:
// the lines the runs printed, the ROM dumps or wire logs of the simulators, and the database rows
// read through psql.
class SerialFloor : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skips come before anything is created. TearDown runs after a skip as well, so it has
        // to cope with no stations and an empty directory_.
        if (const std::string reason = server_.unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        if (std::system("command -v psql >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no psql (Debian's postgresql-client) to look into the database";
        }
        ASSERT_EQ(server_.create_and_start(), "");
        std::string pattern = "/tmp/morvex-floor-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
        // Each temporary stream closes at the end of its statement, so the scripts are complete on
        // disk before a station runs them as ../dump-part.sh or ../hold-part.sh.
        std::ofstream(directory_ + "/dump-part.sh") << dump_script;
        std::ofstream(directory_ + "/hold-part.sh") << hold_script;
        image_ = rom_of_hex(contents_of(directory_ + "/demo.hex"), rom_size);
        pace_controller_as({});
    }

    void TearDown() override {
        // The controller is killed first, so that nothing is using the link when its simulator is
        // asked to quit. A simulator that does not leave in time is killed too, and the folder
        // goes last because the processes keep their files in it.
        for (const auto& station : stations_) {
            station->controller.signal(SIGKILL);
            station->controller.wait_for_exit(step_seconds);
            if (!station->simulator.wait_for_exit(0)) {
                station->send_control("quit");
                if (!station->simulator.wait_for_exit(step_seconds)) {
                    station->simulator.signal(SIGKILL);
                    station->simulator.wait_for_exit(step_seconds);
                }
            }
        }
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

    /// Four stations S1..S4, each with its simulator running.
    void start_stations() {
        for (int index = 1; index <= 4; ++index) {
            auto station = std::make_unique<Station>();
            station->name = "S" + std::to_string(index);
            station->folder = directory_ + "/" + station->name;
            std::filesystem::create_directory(station->folder);
            // Port, control and log all lie in the station's own folder, so the four simulators
            // share nothing.
            ASSERT_TRUE(station->simulator.start(MORVEX_BIN_DIR "/morvex-sim",
                                                 {"--feeder", "--link", station->file("port"),
                                                  "--control", station->file("control"), "--log",
                                                  station->file("wire.log")}))
                << station->simulator.error();
            // The link can be used only once the simulator has named its port, so no run may start
            // before this line appears.
            ASSERT_TRUE(station->simulator.wait_for_line("morvex-sim: ", step_seconds))
                << station->name << "'s simulator never named its port";
            // Added only when ready, so the tests find nothing but stations with a running
            // simulator in stations_.
            stations_.push_back(std::move(station));
        }
    }

    /// `morvex auto` at the station, in its folder, its standard error kept in "errors".
    void start_run(Station& station, int count, const std::string& between) {
        const std::string morvex = MORVEX_BIN_DIR "/morvex";
        // The shell only redirects standard error: "$0" is the morvex path and "$@" the arguments
        // after it. Because of exec, morvex takes over the shell's process, so a signal sent to
        // controller reaches morvex itself. The series, start number and database are the same for
        // every station, which makes them draw from one series; port and station name differ.
        std::vector<std::string> arguments = {"-c",
                                              "exec \"$0\" \"$@\" 2>errors",
                                              morvex,
                                              "auto",
                                              "../demo.hex",
                                              "--port",
                                              station.file("port"),
                                              "--device",
                                              "ZT5B10",
                                              "--verify",
                                              "defined",
                                              "--count",
                                              std::to_string(count),
                                              "--between",
                                              between,
                                              "--serial-at",
                                              "0FF0",
                                              "--serial-format",
                                              "be32",
                                              "--serial-start",
                                              std::to_string(first_number),
                                              "--serial-series",
                                              "FLOOR",
                                              "--production-db",
                                              server_.connection(),
                                              "--station",
                                              station.name};
        // Started in the station's folder, where "errors", "../demo.hex" and the relative names in
        // the --between scripts resolve.
        ASSERT_TRUE(station.controller.start("/bin/sh", arguments, station.folder))
            << station.controller.error();
    }

    /// The exit status of the station's run, or -1 when it did not end by itself in time.
    static int exit_status(Station& station, double seconds) {
        const auto status = station.controller.finish(seconds);
        // Death by a signal gives -1 as well, so a comparison with a real exit status fails for
        // it.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    /// What psql prints for the query, a line a row, fields joined by "|".
    std::vector<std::string> query(const std::string& sql) const {
        // The SQL stands between double quotes in a shell command, so it must not contain double
        // quotes, dollar signs or backquotes; single quotes are fine. Errors from psql are merged
        // into the rows, so a failed query shows up as an unexpected row instead of an empty
        // result.
        return text_lines(
            shell_output("psql '" + server_.connection() + "' -XAtq -c \"" + sql + "\" 2>&1"));
    }

    /// The image with the number in the serial field, big-endian, as the part must hold it.
    std::vector<int> part_with(std::int64_t number) const {
        std::vector<int> rom = image_;
        for (int index = 0; index < 4; ++index) {
            // Index 0 takes the highest byte: 5000 is 0x1388, so 0x0FF0 to 0x0FF3 hold 00 00 13
            // 88.
            rom[static_cast<std::size_t>(serial_at + index)] =
                static_cast<int>((number >> (8 * (3 - index))) & 0xFF);
        }
        return rom;
    }

    static std::vector<int> dumped_rom(const Station& station, std::size_t part) {
        const std::string dump = contents_of(station.file("part-" + std::to_string(part)));
        // The hex records follow a line that reads "rom"; with its two newlines the marker is five
        // characters, hence rom + 5.
        const std::size_t rom = dump.find("\nrom\n");
        return rom_of_hex(rom == std::string::npos ? "" : dump.substr(rom + 5), rom_size);
    }

    // Members are destroyed in reverse order, so the stations and their processes go before the
    // server.
    PostgresServer server_;
    std::string directory_;
    std::vector<int> image_;
    std::vector<std::unique_ptr<Station>> stations_;
};

// All four runs are started before the first is waited for, so they draw numbers at the same time.
// Together they take 4 * 25 = 100 numbers, 5000 to 5099, in an order that cannot be foreseen; the
// lists are therefore sorted before they are compared.
TEST_F(SerialFloor, FourStationsShareOneSeriesWithoutARepeatOrAGap) {
    constexpr int parts = 25;
    ASSERT_NO_FATAL_FAILURE(start_stations());
    for (const auto& station : stations_) {
        ASSERT_NO_FATAL_FAILURE(start_run(*station, parts, "sh ../dump-part.sh"));
    }
    std::vector<std::int64_t> all;
    std::vector<std::string> station_of_number;
    for (const auto& station : stations_) {
        SCOPED_TRACE(station->name);
        EXPECT_EQ(exit_status(*station, 240), 0) << contents_of(station->file("errors"));
        // The last part was never followed by --between: it is dumped here.
        EXPECT_EQ(std::system(("cd " + station->folder + " && sh ../dump-part.sh").c_str()), 0);
        const std::vector<std::int64_t> serials = station->serials();
        ASSERT_EQ(serials.size(), static_cast<std::size_t>(parts)) << station->controller.output();
        for (std::size_t part = 0; part < serials.size(); ++part) {
            // Stops at a part without a number, because part_with(-1) would build a meaningless
            // image to compare with.
            ASSERT_GE(serials[part], 0) << station->results()[part];
            // Dump files count from 1 and the vector from 0: serials[0] belongs to part-1.
            EXPECT_EQ(dumped_rom(*station, part + 1), part_with(serials[part]))
                << "part " << part + 1 << ", serial " << serials[part];
            all.push_back(serials[part]);
            station_of_number.push_back(station->name + " " + std::to_string(serials[part]));
        }
    }
    std::sort(all.begin(), all.end());
    // Equality with the full list rules out a repeat and a gap at once, since either would shift
    // or change an element.
    EXPECT_EQ(all, numbers_from_first(4 * parts));

    // The grouping gives one row per state, so a single row also proves that no number was left in
    // another state.
    EXPECT_EQ(query("SELECT state || ' ' || count(*) FROM serials GROUP BY state"),
              std::vector<std::string>{"programmed 100"});
    // Entries look like "S2 5007"; substr(3) leaves the number. Comparing it as text gives numeric
    // order only because all these numbers have four digits.
    std::sort(station_of_number.begin(), station_of_number.end(),
              [](const std::string& a, const std::string& b) { return a.substr(3) < b.substr(3); });
    EXPECT_EQ(query("SELECT station || ' ' || serial FROM passes ORDER BY serial"),
              station_of_number);
}

// Kills S1 between the start of its second Program step and the end of that pass, then lets the
// others finish. The number in flight must stay in the database as reserved, and no other station
// may be given it.
TEST_F(SerialFloor, AStationKilledMidPassLeavesItsNumberReservedAndTheOthersFinish) {
    constexpr int parts = 5;
    ASSERT_NO_FATAL_FAILURE(start_stations());
    for (const auto& station : stations_) {
        ASSERT_NO_FATAL_FAILURE(start_run(*station, parts, "none"));
    }
    Station& killed = *stations_[0];
    // Its second part's Program step has begun: the number is reserved, the pass not ended.
    ASSERT_TRUE(wait_for_file(
        killed.file("wire.log"), [&] { return killed.programs_sent() == 2; }, 3 * step_seconds));
    // SIGKILL cannot be caught, so the run has no chance to settle its reservation.
    killed.controller.signal(SIGKILL);
    const auto status = killed.controller.wait_for_exit(step_seconds);
    // Makes sure that the signal ended the run, and that it had not already exited by itself.
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    killed.controller.finish(step_seconds);
    const std::vector<std::int64_t> killed_serials = killed.serials();
    ASSERT_EQ(killed_serials.size(), 1u) << killed.controller.output();

    std::vector<std::int64_t> all = killed_serials;
    for (std::size_t index = 1; index < stations_.size(); ++index) {
        Station& station = *stations_[index];
        SCOPED_TRACE(station.name);
        EXPECT_EQ(exit_status(station, 120), 0) << contents_of(station.file("errors"));
        const std::vector<std::int64_t> serials = station.serials();
        EXPECT_EQ(serials.size(), static_cast<std::size_t>(parts)) << station.controller.output();
        all.insert(all.end(), serials.begin(), serials.end());
    }
    // A row looks like "5006 S1": the station is taken from behind the space, and stoll below
    // reads the number in front of it.
    const std::vector<std::string> reserved =
        query("SELECT number || ' ' || station FROM serials WHERE state = 'reserved'");
    ASSERT_EQ(reserved.size(), 1u) << testing::PrintToString(reserved);
    EXPECT_EQ(reserved[0].substr(reserved[0].find(' ') + 1), "S1");
    all.push_back(std::stoll(reserved[0]));
    std::sort(all.begin(), all.end());
    // 3 * 5 numbers from the finished stations, one from the killed station's first part and the
    // reserved one make 17, that is 5000 to 5016 without a gap.
    EXPECT_EQ(all, numbers_from_first(3 * parts + 2));
    EXPECT_EQ(query("SELECT count(*) FROM serials WHERE state = 'programmed'"),
              std::vector<std::string>{std::to_string(3 * parts + 1)});

    HelperProcess report;
    ASSERT_TRUE(report.start(MORVEX_BIN_DIR "/morvex",
                             {"report", "--production-db", server_.connection()}));
    const auto reported = report.finish(step_seconds);
    ASSERT_TRUE(reported && WIFEXITED(*reported) && WEXITSTATUS(*reported) == 0);
    // series image station programmed failed aborted unknown yield first last
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : text_lines(report.output())) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
        // Headings and other lines are passed over. Stored rows have ten fields, so the slices
        // from 3 to 7 below stay inside them.
        if (fields.size() == 10 && fields[0] == "FLOOR") {
            rows[fields[2]] = fields;
        }
    }
    ASSERT_EQ(rows.size(), 4u) << report.output();
    // The four fields are programmed, failed, aborted and unknown: the part that was being
    // programmed when S1 died is reported as unknown.
    EXPECT_EQ(std::vector<std::string>(rows["S1"].begin() + 3, rows["S1"].begin() + 7),
              (std::vector<std::string>{"1", "0", "0", "1"}))
        << report.output();
    EXPECT_EQ(std::vector<std::string>(rows["S2"].begin() + 3, rows["S2"].begin() + 7),
              (std::vector<std::string>{"5", "0", "0", "0"}))
        << report.output();
}

TEST_F(SerialFloor, AServerStoppedMidRunStopsEveryStationBeforeItsNextPart) {
    constexpr int parts = 4;
    // Also the argument of hold-part.sh: it lets the run go on after part 1 and holds it after
    // part 2.
    constexpr std::size_t before_stop = 2;
    ASSERT_NO_FATAL_FAILURE(start_stations());
    for (const auto& station : stations_) {
        ASSERT_NO_FATAL_FAILURE(
            start_run(*station, parts, "sh ../hold-part.sh " + std::to_string(before_stop)));
    }
    for (const auto& station : stations_) {
        // held-2 appears when the script runs after the second part. Once all four exist, no run
        // is in the middle of a pass and exactly eight numbers have been given out.
        const std::string held = station->file("held-" + std::to_string(before_stop));
        ASSERT_TRUE(wait_for_file(
            station->folder, [&] { return std::filesystem::exists(held); }, 4 * step_seconds))
            << station->name << " never finished its parts before the stop";
    }
    // The server has to be down before ../go releases the stations; otherwise one of them could
    // still draw a number for its third part.
    ASSERT_EQ(server_.stop(), "");
    std::ofstream(directory_ + "/go").flush();

    const std::string store_name = "postgresql database postgres on " + server_.folder() + ": ";
    for (const auto& station : stations_) {
        SCOPED_TRACE(station->name);
        EXPECT_EQ(exit_status(*station, 60), 6) << station->controller.output();
        EXPECT_NE(contents_of(station->file("errors")).find(store_name), std::string::npos)
            << contents_of(station->file("errors"));
        EXPECT_EQ(station->programs_sent(), before_stop) << "a part was programmed after the stop";
        // The part after the stop had its blank check, then no number and no programming.
        const std::vector<std::int64_t> serials = station->serials();
        // Three result lines: two parts with numbers, and a third whose line has none, which
        // serials() turns into -1.
        ASSERT_EQ(serials.size(), before_stop + 1) << station->controller.output();
        EXPECT_EQ(serials.back(), -1) << station->results().back();
    }

    ASSERT_EQ(server_.start(), "");
    Station& again = *stations_[0];
    ASSERT_NO_FATAL_FAILURE(start_run(again, 2, "none"));
    EXPECT_EQ(exit_status(again, 60), 0) << contents_of(again.file("errors"));
    // 5000 + 4 * 2 = 5008: the series goes on right after the eight programmed parts, so the
    // stopped attempts used up no number.
    const std::int64_t next = first_number + 4 * static_cast<std::int64_t>(before_stop);
    EXPECT_EQ(again.serials(), (std::vector<std::int64_t>{next, next + 1}));
    const std::vector<std::string> numbers = query("SELECT number FROM serials ORDER BY number");
    std::vector<std::string> expected;
    for (const std::int64_t number : numbers_from_first(4 * before_stop + 2)) {
        expected.push_back(std::to_string(number));
    }
    EXPECT_EQ(numbers, expected);
    // One distinct state means that the stop left no reservation behind.
    EXPECT_EQ(query("SELECT DISTINCT state FROM serials"), std::vector<std::string>{"programmed"});
}

} // namespace

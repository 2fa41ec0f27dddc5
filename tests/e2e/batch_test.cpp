// The subcommands for scripts, as a script sees them: exit statuses, result lines, the
// progress line on a terminal and none off it, and an interrupted transfer, against the
// real simulated programmer on a pseudo-terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

// The Intel HEX end-of-file record, which closes a transfer whether it is complete or was
// interrupted.
constexpr std::string_view end_record = ":00000001FF";

// One side's bytes in the simulator's transcript ("<ms> <pc|prog> <hex bytes>"), joined.
std::string sent_one_way(const std::string& log_path, std::string_view side) {
    // The transcript is read anew on every call, so a test can poll it during a transfer. A log
    // that is not there yet gives an empty string.
    std::ifstream file(log_path);
    std::string line;
    std::string bytes;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double ms = 0;
        std::string direction;
        // A line "<ms> lost <count>" names neither side and is skipped here, so its decimal count
        // is not read as a byte.
        if (!(fields >> ms >> direction) || direction != side) {
            continue;
        }
        for (std::string hex; fields >> hex;) {
            bytes.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
        }
    }
    return bytes;
}

std::string sent_by_pc(const std::string& log_path) {
    return sent_one_way(log_path, "pc");
}

// Overlapping occurrences count too, as the search goes on one character after each hit. The texts
// counted here do not overlap themselves.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// An image with every location of a ROM defined, in records of 16 bytes.
std::string full_image(int rom_size) {
    std::string text;
    // One record for every 16 bytes: 8192 bytes give 512 records and 2048 give 128. The size has
    // to be a multiple of 16, or the last record would run past it.
    for (int address = 0; address < rom_size; address += 16) {
        // The checksum covers the byte count (16), both bytes of the address and the record type,
        // which is 0 and adds nothing.
        int sum = 16 + (address >> 8) + (address & 0xFF);
        char record[64];
        std::snprintf(record, sizeof record, ":10%04X00", address);
        text += record;
        for (int i = 0; i < 16; ++i) {
            // The mask keeps every byte at 7F or below, so no location holds FF. At address 0010
            // the third byte is (16 + 14) & 7F = 1E.
            const int byte = (address + i * 7) & 0x7F;
            sum += byte;
            std::snprintf(record, sizeof record, "%02X", byte);
            text += record;
        }
        // The checksum brings the record's sum to 0 modulo 256. The record at 0000 adds up to 16 +
        // 840 = 856, or 358 hex, so it ends in A8: 58 + A8 = 100.
        std::snprintf(record, sizeof record, "%02X\r\n", (-sum) & 0xFF);
        text += record;
    }
    return text + ":00000001FF\r\n";
}

// Runs the subcommands as separate processes against a simulator whose transcript shows what
// crossed the line. Each test starts the simulator itself, with its own options; TearDown stops
// it.
class MorvexBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/morvex-batch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/wire.log";
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }
    void TearDown() override {
        // The simulator's port, control FIFO and log lie in the directory, so it is stopped before
        // they are removed.
        stop_simulator();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--link", port_,   "--control",
                                              control_, "--log", log_};
        // The test's options go behind the paths, which are the same for all tests.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pace_controller_as(extra);
        if (!simulator_.start(MORVEX_BIN_DIR "/morvex-sim", arguments)) {
            return ::testing::AssertionFailure() << simulator_.error();
        }
        // Waiting for this line keeps a command from opening the port before the simulator has
        // made it.
        if (!simulator_.wait_for_line("morvex-sim: ", step_seconds)) {
            return ::testing::AssertionFailure() << "morvex-sim never named its port";
        }
        return ::testing::AssertionSuccess();
    }

    // Tells the simulator to quit and kills it if it does not end in time. One that has already
    // ended is left alone, so a test may stop or kill it and TearDown can still call this.
    void stop_simulator() {
        if (simulator_.wait_for_exit(0)) {
            return;
        }
        send_control("quit");
        if (!simulator_.wait_for_exit(step_seconds)) {
            simulator_.signal(SIGKILL);
            // The second wait collects the killed process, so that it is gone before its files
            // are.
            simulator_.wait_for_exit(step_seconds);
        }
    }

    void send_control(std::string_view command) {
        // With O_NONBLOCK the open fails at once when nobody reads the FIFO, where it would
        // otherwise wait for a reader. That is no error here: stop_simulator goes on to the kill.
        const int fifo = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) {
            return;
        }
        const std::string line = std::string(command) + "\n";
        EXPECT_EQ(::write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fifo);
    }

    struct Run {
        // Stays -1 unless the command exited by itself in time, so no expected status can match it
        // by accident.
        int status = -1;
        std::string output; // standard output; standard error goes to stderr_path
        std::string errors;
    };

    // One subcommand, run through the shell so that its standard error lands in a file.
    Run run(const std::string& arguments, double deadline_seconds = 60) {
        const std::string errors = directory_ + "/stderr.txt";
        HelperProcess command;
        Run result;
        // cd lets the arguments name files in the test's directory, and exec makes the status that
        // of morvex and not of the shell. The arguments go into the shell line as they are, so a
        // caller has to quote what needs it, as on_port does for the port.
        const std::string line = "cd '" + directory_ + "' && exec '" MORVEX_BIN_DIR "/morvex' " +
                                 arguments + " 2>'" + errors + "'";
        if (!command.start("/bin/sh", {"-c", line})) {
            ADD_FAILURE() << command.error();
            return result;
        }
        const auto status = command.finish(deadline_seconds);
        EXPECT_TRUE(status.has_value()) << arguments << ": did not end";
        if (status && WIFEXITED(*status)) {
            result.status = WEXITSTATUS(*status);
        }
        result.output = command.output();
        // Read only after the command has ended, when all its messages are in the file. The next
        // run overwrites it.
        std::ifstream file(errors);
        result.errors.assign(std::istreambuf_iterator<char>(file), {});
        return result;
    }

    std::string on_port(const std::string& rest, const std::string& device = "ZT5B10") const {
        return rest + " --port '" + port_ + "' --device " + device;
    }

    HelperProcess simulator_;
    std::string directory_;
    std::string port_;
    std::string control_;
    std::string log_;
};

TEST_F(MorvexBatch, EachOutcomeHasItsExitStatusAndItsResultLine) {
    ASSERT_TRUE(start_simulator());
    struct Case {
        const char* what;
        const char* control; // sent to the simulator first, if any
        std::string arguments;
        int status;
        // For the cases with status 2, 3 or 4 this is empty and matches whatever was printed, so
        // there the status is what counts.
        const char* output_starts; // the result line's beginning, or the error's
    };
    // The order matters, because all cases share one simulator and one part: it is blank, then
    // programmed, verified and read, and from then on it is the used part that the later blank
    // checks reject. copy.hex exists only after the read.
    const Case cases[] = {
        {"a blank part", nullptr, on_port("blank"), 0, "blank ZT5B10 complete "},
        {"programming it", nullptr, on_port("program demo.hex"), 0,
         "program ZT5B10 demo.hex $C4ED complete "},
        {"verifying it", nullptr, on_port("verify demo.hex"), 0,
         "verify ZT5B10 demo.hex $C4ED complete "},
        {"reading it", nullptr, on_port("read copy.hex"), 0,
         "read ZT5B10 copy.hex $C4ED complete "},
        {"verifying the copy it wrote", nullptr, on_port("verify copy.hex"), 0,
         "verify ZT5B10 copy.hex $C4ED complete "},
        {"a used part", nullptr, on_port("blank"), 1, "blank ZT5B10 failed at $0000 "},
        {"a used part in the automatic sequence", nullptr, on_port("auto demo.hex"), 1,
         "auto ZT5B10 demo.hex $C4ED failed at $0000 "},
        {"a part that differs", "fail-verify-at 0040", on_port("verify demo.hex"), 1,
         "verify ZT5B10 demo.hex $C4ED failed at $0040 "},
        {"a missing file", nullptr, on_port("program missing.hex"), 3, ""},
        {"a missing port", nullptr, "blank --port /nonexistent/port --device ZT5B10", 4, ""},
        {"no device", nullptr, "blank --port '" + port_ + "'", 2, ""},
    };
    for (const auto& c : cases) {
        if (c.control != nullptr) {
            send_control(c.control);
        }
        const Run result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
        EXPECT_EQ(result.output.rfind(c.output_starts, 0), 0u) << c.what << ": " << result.output;
        // Standard error goes to a file here, so it must hold no escape sequence from a progress
        // line.
        EXPECT_EQ(result.errors.find('\x1b'), std::string::npos) << c.what << ": " << result.errors;
    }
    // The messages have to name the file or the port that was at fault; the table above checks
    // only the statuses.
    EXPECT_NE(run(on_port("program missing.hex")).errors.find("missing.hex"), std::string::npos);
    EXPECT_NE(
        run("blank --port /nonexistent/port --device ZT5B10").errors.find("/nonexistent/port"),
        std::string::npos);
    // The read wrote the image as plain records, without the save dialogue's header.
    std::ifstream copy(directory_ + "/copy.hex");
    const std::string text{std::istreambuf_iterator<char>(copy), {}};
    // The first record holds 3 bytes at 0000. 03 + 02 + 30 = 35 hex, and CB brings that to 100, so
    // the copy's checksums are right too.
    EXPECT_EQ(text.rfind(":03000000020030CB\r\n", 0), 0u) << text;
}

TEST_F(MorvexBatch, AFileThatIsNotIntelHexIsAFileErrorWithItsLine) {
    ASSERT_TRUE(start_simulator());
    {
        std::ofstream bad(directory_ + "/bad.hex", std::ios::binary);
        // The second record adds up to 609 hex before its checksum, so only F7 would be right; it
        // ends in F8 and is refused. The first record is good, which makes the error's line number
        // 2.
        bad << ":03000000020030CB\r\n:100030007581609001007800E893F59012005008F8\r\n"
               ":00000001FF\r\n";
    }
    const Run result = run(on_port("program bad.hex"));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.errors, "morvex: bad.hex: bad record, ERROR @ $0030 (line 2)\n");
    // A bad record anywhere has to be found before the part is touched, so not even the
    // programming command may be in the transcript.
    EXPECT_EQ(sent_by_pc(log_).find("PROGRAM"), std::string::npos) << "nothing is programmed";
}

TEST_F(MorvexBatch, JsonHasOneObjectADevice) {
    ASSERT_TRUE(start_simulator());
    const Run result = run(on_port("program demo.hex --json"));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output.rfind("{\"operation\":\"program\",\"device\":\"ZT5B10\","
                                  "\"file\":\"demo.hex\",\"checksum\":\"C4ED\","
                                  "\"outcome\":\"complete\",\"failing_address\":null,",
                                  0),
              0u)
        << result.output;
    // One newline, at the very end and straight after the closing brace, means one object and
    // nothing printed before or after it on a line of its own.
    EXPECT_EQ(count_of(result.output, "\n"), 1u);
    EXPECT_EQ(result.output.back(), '\n');
    EXPECT_EQ(result.output.find("}\n"), result.output.size() - 2);
    expect_documented_json(result.output);
}

TEST_F(MorvexBatch, TheAutomaticSequenceProgramsOneDeviceAfterAnother) {
    // The feeder supplies a part for each pass. Three passes of about 23 seconds come to some 69,
    // over run()'s default of 60, so this run gets 180.
    ASSERT_TRUE(start_simulator({"--feeder"}));
    // The controller sends at the line rate even to a simulator that reads at once: each
    // pass verifies all 4 KiB, some 23 seconds of the line.
    const Run result = run(on_port("auto demo.hex --count 3 --secure rom --between none"), 180);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(count_of(result.output, "auto ZT5B10 demo.hex $C4ED complete "), 3u) << result.output;
    const std::string sent = sent_by_pc(log_);
    EXPECT_EQ(count_of(sent, " NORLAKE SCZT5B10 BLANK"), 3u);
    // The device name stands right before the command, so this does not count the SECURITY PROGRAM
    // commands checked below.
    EXPECT_EQ(count_of(sent, " NORLAKE SCZT5B10 PROGRAM "), 3u);
    EXPECT_EQ(count_of(sent, " NORLAKE SCZT5B10 VERIFY "), 3u);
    EXPECT_EQ(count_of(sent, " NORLAKE SCZT5B10 SECURITY PROGRAM"), 3u);
}

TEST_F(MorvexBatch, ABusyPortIsAPortError) {
    ASSERT_TRUE(start_simulator());
    // Another program holds the port, as a second controller would.
    const int holder = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file, so the one held here stands against another process
    // until holder is closed, which must be after the run. LOCK_NB makes the test fail instead of
    // hang if the lock is taken.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Run result = run(on_port("blank"));
    ::close(holder);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.errors, "morvex: " + port_ + ": port busy (in use by another program)\n");
}

TEST_F(MorvexBatch, ASilentProgrammerEndsWithStatusFive) {
    ASSERT_TRUE(start_simulator({"--silent"}));
    const Run result = run(on_port("blank"));
    // The port opens, so this is not the port error's status 4; the programmer behind it gives no
    // answer.
    EXPECT_EQ(result.status, 5);
    EXPECT_NE(result.errors.find("does not answer"), std::string::npos) << result.errors;
}

TEST_F(MorvexBatch, CtrlCInTheMiddleOfProgrammingSendsTheEndRecordAndEnds130) {
    {
        std::ofstream image(directory_ + "/full.hex", std::ios::binary);
        // 8192 bytes make 512 records. The block closes the file, so the image is complete before
        // the command reads it.
        image << full_image(8192);
    }
    ASSERT_TRUE(start_simulator({"--pace", "--device", "ZT6B20"}));
    HelperProcess command;
    ASSERT_TRUE(
        command.start(MORVEX_BIN_DIR "/morvex", {"program", directory_ + "/full.hex", "--port",
                                                 port_, "--device", "ZT6B20", "--quiet"}));
    // Ten data records have crossed, so the signal arrives with programming under way and most of
    // the 512 still to come.
    ASSERT_TRUE(wait_for_file(
        log_, [&] { return count_of(sent_by_pc(log_), ":10") >= 10; }, step_seconds))
        << sent_by_pc(log_);
    command.signal(SIGINT);
    const auto status = command.finish(step_seconds * 2);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    // 128 + SIGINT (2), returned by a normal exit, as WIFEXITED has shown.
    EXPECT_EQ(WEXITSTATUS(*status), 130);
    // Even with --quiet and an interrupted transfer, the result line is printed, with "aborted" as
    // its outcome.
    EXPECT_NE(command.output().find("program ZT6B20 "), std::string::npos) << command.output();
    EXPECT_NE(command.output().find(" aborted "), std::string::npos) << command.output();
    const std::string sent = sent_by_pc(log_);
    EXPECT_EQ(count_of(sent, end_record), 1u);
    EXPECT_LT(count_of(sent, ":10"), 512u); // stopped well before the end of the image
    // The transfer has to be closed before the failing address is asked for. If the PC never asks,
    // the end of the text is the limit, and the check only requires that the end record is there.
    EXPECT_LT(sent.find(end_record),
              sent.find(" ADDRESS") == std::string::npos ? sent.size() : sent.find(" ADDRESS"));
}

TEST_F(MorvexBatch, OnATerminalTheProgressLineIsRedrawnInPlaceAndEndsWithTheResult) {
    {
        std::ofstream image(directory_ + "/full.hex", std::ios::binary);
        image << full_image(2048);
    }
    // A paced line: the 128 records of a 2 KiB verify take about twelve seconds.
    ASSERT_TRUE(
        start_simulator({"--pace", "--device", "ZT3A01", "--rom", directory_ + "/full.hex"}));
    VtermTerminal terminal;
    VtermTerminal::Options options;
    options.arguments = {"verify",   "full.hex", "--port",   port_,
                         "--device", "ZT3A01",   "--verify", "all"};
    options.working_directory = directory_;
    ASSERT_TRUE(terminal.start(MORVEX_BIN_DIR "/morvex", options)) << terminal.error();
    // The progress line shows while the verify runs. It sits on row 1 and row 2 stays empty, so it
    // has not moved on by a line.
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.row_text(1).rfind("verify [", 0) == 0; },
                                    step_seconds))
        << terminal.dump();
    EXPECT_EQ(terminal.row_text(2), "");
    const auto status = terminal.wait_for_exit(120);
    ASSERT_TRUE(status.has_value()) << terminal.dump();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << terminal.dump();
    // The result replaces the progress line on the same row, and the screen shows no trace of the
    // progress line below it.
    EXPECT_EQ(terminal.row_text(1).rfind("verify ZT3A01 full.hex $", 0), 0u) << terminal.dump();
    EXPECT_NE(terminal.row_text(1).find(" complete "), std::string::npos) << terminal.dump();
    EXPECT_EQ(terminal.row_text(2), "") << terminal.dump();
}

} // namespace

namespace {

// A copy that the line damaged, or a programmer that died or a run that was ended, is
// never reported as a good part, nor as a bad one: a fault of the line, with no address.
class MorvexLineFaults : public MorvexBatch {
  protected:
    void SetUp() override {
        MorvexBatch::SetUp();
        std::ofstream image(directory_ + "/full.hex", std::ios::binary);
        image << full_image(8192);
    }
    // For commands started without a shell: each argument stands alone and needs no quotes, and a
    // signal goes straight to morvex.
    std::vector<std::string> on_port_args(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--port", port_, "--device", "ZT6B20", "--quiet"});
        return arguments;
    }
    // The programmer's lines end in LF, so its line feeds in the transcript count the lines it has
    // sent. Gives false when too few come within step_seconds.
    bool wait_for_programmer_lines(std::size_t lines) {
        return wait_for_file(
            log_, [&] { return count_of(sent_one_way(log_, "prog"), "\n") >= lines; },
            step_seconds);
    }
    // Looks for any name that begins with "copy", so a partly written file under a longer name is
    // found as well as copy.hex itself.
    bool copy_left() const {
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            if (entry.path().filename().string().rfind("copy", 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MorvexLineFaults, ABabblingProgrammerGivesALineErrorAndNoCopy) {
    // Each seed gets its own simulator, stopped at the end of the round because the next one uses
    // the same paths.
    for (const char* seed : {"13", "15"}) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(start_simulator({"--device", "ZT6B20", "--rom", directory_ + "/full.hex"}));
        send_control(std::string("babble-after 50 bytes 300 seed ") + seed);
        const Run result = run(on_port("read copy.hex", "ZT6B20"));
        EXPECT_EQ(result.status, 5) << result.output << result.errors;
        EXPECT_EQ(result.output.rfind("read ZT6B20 copy.hex ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find(" line-error "), std::string::npos) << result.output;
        // A fault of the line says nothing about a location in the part, so the result must name
        // no failing address.
        EXPECT_EQ(result.output.find(" at $"), std::string::npos) << result.output;
        EXPECT_FALSE(copy_left());
        // The programmer was told to stop, and answers the next command.
        const std::string sent = sent_by_pc(log_);
        // Only the PC's bytes are joined here, so the escape that stops the transfer stands right
        // behind the read command, whatever the programmer sent in between.
        EXPECT_NE(sent.find(" READ DEV\x1b "), std::string::npos);
        // Status 1 is an answer about the part, which is not blank; a programmer still babbling or
        // silent would give 5.
        EXPECT_EQ(run(on_port("blank", "ZT6B20")).status, 1) << "the part in it is programmed";
        stop_simulator();
    }
}

TEST_F(MorvexLineFaults, AProgrammerKilledMidTransferIsALineFaultWithoutAnAddress) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a read", {"read", "copy.hex"}},
        {"programming", {"program", "full.hex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_simulator(
            {"--pace", "--device", "ZT6B20", "--rom", directory_ + "/full.hex", "--any-device"}));
        HelperProcess command;
        std::vector<std::string> arguments = c.arguments;
        // The command is started without a working directory, so the file name in second place is
        // made absolute.
        arguments[1] = directory_ + "/" + arguments[1];
        ASSERT_TRUE(command.start(MORVEX_BIN_DIR "/morvex", on_port_args(arguments)));
        // A read brings the records from the programmer and programming sends them from the PC.
        // Counting both sides together lets one condition serve both cases.
        ASSERT_TRUE(wait_for_file(
            log_,
            [&] { return count_of(sent_by_pc(log_) + sent_one_way(log_, "prog"), ":10") >= 20; },
            step_seconds));
        // SIGKILL leaves the simulator no chance to finish a record or say goodbye, as when a
        // programmer loses its power.
        simulator_.signal(SIGKILL);
        simulator_.wait_for_exit(step_seconds);
        const auto status = command.finish(step_seconds * 2);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 5) << command.output();
        // Either outcome is right, since both report the line and not the part; the status is 5
        // for both.
        EXPECT_TRUE(command.output().find(" line-error ") != std::string::npos ||
                    command.output().find(" no-response ") != std::string::npos)
            << command.output();
        EXPECT_EQ(command.output().find(" at $"), std::string::npos) << command.output();
        EXPECT_FALSE(copy_left());
    }
}

TEST_F(MorvexLineFaults, TerminationOrHangUpMidReadStopsTheProgrammerAndLeavesNoCopy) {
    struct Case {
        const char* what;
        int signal_number;
    };
    // The expected statuses follow from the signal numbers: 128 + 15 = 143 for SIGTERM and 128 + 1
    // = 129 for SIGHUP.
    for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            start_simulator({"--pace", "--device", "ZT6B20", "--rom", directory_ + "/full.hex"}));
        HelperProcess command;
        ASSERT_TRUE(command.start(MORVEX_BIN_DIR "/morvex",
                                  on_port_args({"read", directory_ + "/copy.hex"})));
        // Twenty lines have arrived, so the read is under way and there are data that could be
        // left behind in a copy.
        ASSERT_TRUE(wait_for_programmer_lines(20));
        command.signal(c.signal_number);
        const auto status = command.finish(step_seconds * 2);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 128 + c.signal_number) << command.output();
        EXPECT_NE(command.output().find(" aborted "), std::string::npos) << command.output();
        // The simulator is ended before its transcript is read, so that nothing more can be added
        // to it.
        stop_simulator();
        const std::string sent = sent_by_pc(log_);
        const std::string after = sent.substr(sent.find(" READ DEV"));
        // The read command has 9 characters, and the escape and the space after it make 11.
        EXPECT_EQ(after.substr(0, 11), " READ DEV\x1b ") << "the abort at once";
        // find_first_not_of takes a set of characters and not a word: the rest may hold only
        // spaces and the letters of ADDRESS. An empty rest passes too, as the question need not be
        // asked.
        EXPECT_EQ(after.substr(11).find_first_not_of(" ADDRESS"), std::string::npos)
            << "and nothing after it but the question for the failing address";
        // The full image has 512 data records, so fewer than 400 lines show that the programmer
        // stopped when told to.
        EXPECT_LT(count_of(sent_one_way(log_, "prog"), "\n"), 400u)
            << "stopped well before the end";
        EXPECT_FALSE(copy_left());
    }
}

} // namespace

/*
 * Tests the control channel from the text of a line to its effect on a model. The parsing tests
 * compare commands, fault plans and error texts; the others apply commands to a fresh
 * ProgrammerModel and look at its socket, faults or output. Those that need files make them in the
 * test directory and delete them at the end, and times are plain numbers passed in, so nothing
 * waits on a clock.
 */
#include "sim/control_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using Kind = ControlCommand::Kind;

// Why a line gave no command, for a test's message.
std::string refusal(const ControlParse& parsed) {
    // error() is read just for a failed parse; one that succeeded without a command is described
    // as "nothing".
    return parsed ? std::string("nothing") : parsed.error().what;
}

// The command a line parses to; a test failure when it parses to none.
ControlCommand command_of(std::string_view line) {
    const ControlParse parsed = parse_control_command(line);
    if (!parsed || !parsed.value()) {
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and the test goes on with a default command, whose kind is quit.
        ADD_FAILURE() << line << ": " << refusal(parsed);
        return {};
    }
    return *parsed.value();
}

TEST(ControlCommands, ParsesEveryCommand) {
    struct Case {
        std::string_view line;
        Kind kind;
    };
    // The blanks around "quit" check that the ends of a line are ignored. Fault verbs other than
    // clear-faults have their own test below.
    constexpr Case cases[] = {
        {"insert ZT5B10", Kind::insert},
        {"secure 1", Kind::secure},
        {"secure 2", Kind::secure},
        {"fail-verify-at 0x01F0", Kind::fail_verify_at},
        {"reset", Kind::reset},
        {"silent on", Kind::silent},
        {"silent off", Kind::silent},
        {"dump /tmp/socket.txt", Kind::dump},
        {"  quit  ", Kind::quit},
        {"fail-program-at 0x0105", Kind::fail_program_at},
        {"clear-faults", Kind::clear_faults},
    };
    for (const auto& entry : cases) {
        const auto parsed = parse_control_command(entry.line);
        // This has to be an ASSERT, because the next line reads the command.
        ASSERT_TRUE(parsed && parsed.value()) << entry.line << ": " << refusal(parsed);
        EXPECT_EQ(parsed.value()->kind, entry.kind) << entry.line;
    }
    EXPECT_EQ(command_of("secure 2").security_bit, 2);
    // With the "0x" case above, these cover the three spellings of an address: prefixed either way
    // or bare, in either case.
    EXPECT_EQ(command_of("fail-verify-at $1F0").address, 0x1F0);
    EXPECT_EQ(command_of("fail-verify-at 7ff").address, 0x7FF);
    EXPECT_TRUE(command_of("silent on").silent);
    EXPECT_FALSE(command_of("silent off").silent);
    EXPECT_EQ(command_of("dump /tmp/socket.txt").path, "/tmp/socket.txt");
    EXPECT_EQ(command_of("fail-program-at $1F0").address, 0x1F0);
}

TEST(ControlCommands, FaultCommandsArmExactlyWhatTheySay) {
    using Plan = FaultPlan;
    struct Case {
        std::string_view line;
        void (*arm)(Plan&);
    };
    // Each function sets its fields on an empty plan, and whole plans are compared, so a field
    // armed by mistake fails the test as surely as a missing one.
    const Case cases[] = {
        {"report-at-once NOT QUILLMARK",
         [](Plan& p) {
             p.at_once = Plan::Report{StreamChoice::either, "NOT QUILLMARK"};
         }},
        {"report-at-once verify  VERIFY  FAIL ",
         [](Plan& p) {
             // The lower-case word is the stream choice and the capitals are the text, which keeps
             // its double blank and loses the one at the end.
             p.at_once = Plan::Report{StreamChoice::verify, "VERIFY  FAIL"};
         }},
        {"report-at-once program continue DEVICE SECURED",
         [](Plan& p) {
             p.at_once =
                 Plan::Report{StreamChoice::program, "DEVICE SECURED", AfterReport::take_records};
         }},
        {"report-after 3 PROGRAM FAIL",
         [](Plan& p) {
             // "PROGRAM" in capitals is text, so the choice stays either.
             p.in_stream = Plan::StreamReport{StreamChoice::either, 3, "PROGRAM FAIL"};
         }},
        {"report-after 1 verify COMMS ERROR",
         [](Plan& p) {
             p.in_stream = Plan::StreamReport{StreamChoice::verify, 1, "COMMS ERROR"};
         }},
        {"silent-after 5 records", [](Plan& p) { p.silent_after_records = 5; }},
        {"silent-after 0 lines", [](Plan& p) { p.silent_after_lines = 0; }},
        {"read-stops-after 12", [](Plan& p) { p.read_stops_after_lines = 12; }},
        {"read-stops-at 0x0800", [](Plan& p) { p.read_stops_at = 0x0800; }},
        {"read-report-after 4",
         [](Plan& p) {
             p.read_report = Plan::ReadReport{4, "Incomplete File"};
         }},
        {"read-report-after 0 DEVICE SECURED",
         [](Plan& p) {
             p.read_report = Plan::ReadReport{0, "DEVICE SECURED"};
         }},
        {"babble-after 2 bytes 300",
         [](Plan& p) {
             // After 2 lines, 300 bytes, no duration, and the default seed of 1.
             p.babble = Plan::Babble{2, 300, 0, 1};
         }},
        {"babble-after 0 ms 1500 seed 42",
         [](Plan& p) {
             // 1500 milliseconds are stored as 1,500,000 microseconds, with a byte count of 0.
             p.babble = Plan::Babble{0, 0, 1'500'000, 42};
         }},
        {"fail-security", [](Plan& p) { p.security_fails = ""; }},
        {"fail-security  LOCK FAULTY ", [](Plan& p) { p.security_fails = "LOCK FAULTY"; }},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_control_command(c.line);
        ASSERT_TRUE(parsed && parsed.value()) << c.line << ": " << refusal(parsed);
        EXPECT_EQ(parsed.value()->kind, Kind::fault) << c.line;
        Plan expected;
        c.arm(expected);
        EXPECT_TRUE(parsed.value()->faults == expected) << c.line;
    }

    ProgrammerModel model;
    // Both lines go to the same model, to show that the second fault does not replace the first.
    for (const auto line : {"read-stops-after 3", "report-after 2 VERIFY FAIL"}) {
        apply_control_command(model, command_of(line), 0);
    }
    EXPECT_EQ(model.faults().read_stops_after_lines, 3) << "a later fault adds to the plan";
    ASSERT_TRUE(model.faults().in_stream);
    EXPECT_EQ(model.faults().in_stream->text, "VERIFY FAIL");
    // The address is hexadecimal even without a prefix, so "10" is 16. It is kept on the socket,
    // not in the fault plan.
    apply_control_command(model, command_of("fail-program-at 10"), 0);
    EXPECT_EQ(model.socket().program_fails_at, 0x10);
    apply_control_command(model, command_of("clear-faults"), 0);
    EXPECT_TRUE(model.faults() == FaultPlan{});
}

TEST(ControlCommands, InsertTakesItsOptionsInAnyOrder) {
    // The name is in lower case and the file stands between two flags, so this also checks the
    // conversion and that "image" takes just one word.
    const auto parsed = parse_control_command("insert zt3a00 faulty image /tmp/a.hex foreign");
    ASSERT_TRUE(parsed && parsed.value()) << refusal(parsed);
    EXPECT_EQ(parsed.value()->device, "ZT3A00");
    EXPECT_EQ(parsed.value()->image_path, "/tmp/a.hex");
    EXPECT_TRUE(parsed.value()->foreign);
    EXPECT_TRUE(parsed.value()->faulty);
    const auto blank = parse_control_command("insert ZT6B20 blank");
    ASSERT_TRUE(blank && blank.value()) << refusal(blank);
    EXPECT_TRUE(blank.value()->image_path.empty());
}

TEST(ControlCommands, AnUnknownPartIsAnsweredWithTheTypesThereAre) {
    const auto parsed = parse_control_command("insert ZT9999");
    ASSERT_FALSE(parsed);
    // The message is compared whole, so a new part type or another order of the types changes what
    // is expected here.
    EXPECT_EQ(parsed.error().what, "insert: name one of ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00");
}

TEST(ControlCommands, RejectsWhatItCannotCarryOut) {
    // Several lines lie just past a limit: five address digits, 201 characters of text, 600001
    // milliseconds, and the seed 4294967296, one more than 32 bits hold. Others leave out an
    // argument or add one too many.
    const std::string lines[] = {
        "insert",
        "insert ZT9999",
        "insert ZT5B10 shiny",
        "insert ZT5B10 image",
        "secure 3",
        "fail-verify-at",
        "fail-verify-at 12345",
        "fail-verify-at xyz",
        "silent maybe",
        "dump",
        "quit now",
        "explode",
        "fail-program-at 10000",
        "report-at-once",
        "report-at-once program continue",
        "report-at-once " + std::string(201, 'X'),
        "report-after 0 VERIFY FAIL",
        "report-after 2",
        "report-after x VERIFY FAIL",
        "silent-after 3",
        "silent-after 3 bytes",
        "silent-after -1 records",
        "read-stops-after",
        "read-stops-after 1 2",
        "read-stops-at 0x12345",
        "read-report-after",
        "read-report-after 99999999 Incomplete File",
        "babble-after 1",
        "babble-after 1 bytes 2000000",
        "babble-after 1 ms 600001",
        "babble-after 1 bytes 10 seed",
        "babble-after 1 bytes 10 seed 4294967296",
        "babble-after 1 words 10",
        "clear-faults now",
    };
    for (const auto& line : lines) {
        const auto parsed = parse_control_command(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_FALSE(parsed.error().what.empty()) << line;
    }
    // Lines that ask for nothing must parse without an error and yield no command, unlike the ones
    // above.
    for (const auto line : {"", "   ", "# a comment"}) {
        const auto parsed = parse_control_command(line);
        ASSERT_TRUE(parsed) << line << ": " << parsed.error().what;
        EXPECT_FALSE(parsed.value()) << line;
    }
}

TEST(ControlCommands, InsertsImagesSecuresAndDumpsTheSocket) {
    const std::string image = ::testing::TempDir() + "/sim_image.hex";
    const std::string dump = ::testing::TempDir() + "/sim_dump.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // insert reads it. Its record puts 02 00 30 at address 0; count and data add up to 0x35, and
    // the checksum CB brings that to 0x100.
    std::ofstream(image) << ":03000000020030CB\r\n:00000001FF\r\n";
    ProgrammerModel model;
    auto outcome =
        apply_control_command(model, command_of("insert ZT3A00 image " + image + " foreign"), 0);
    EXPECT_TRUE(outcome) << outcome.error().what;
    apply_control_command(model, command_of("secure 2"), 0);
    apply_control_command(model, command_of("fail-verify-at 10"), 0);
    EXPECT_EQ(model.socket().verify_fails_at, 0x10);
    outcome = apply_control_command(model, command_of("dump " + dump), 0);
    EXPECT_TRUE(outcome) << outcome.error().what;
    std::stringstream written;
    written << std::ifstream(dump).rdbuf();
    // The three image bytes come back in a 16-byte record filled up with FF. The checksum is CB
    // again: thirteen FF bytes take 13 off the sum modulo 256, and the larger count adds 13.
    EXPECT_EQ(
        written.str(), "device ZT3A00\n"
                       "security-bit-1 no\n"
                       "security-bit-2 yes\n"
                       "foreign yes\n"
                       "faulty no\n"
                       "encryption" +
                           [] {
                               // A part that was never encrypted shows sixteen FF entries.
                               std::string entries;
                               for (int index = 0; index < 16; ++index) {
                                   entries += " FF";
                               }
                               return entries;
                           }() +
                           "\nrom\n"
                           ":10000000020030FFFFFFFFFFFFFFFFFFFFFFFFFFCB\n"
                           ":00000001FF\n");
    EXPECT_TRUE(apply_control_command(model, command_of("quit"), 0).value().quit);

    // The socket still holds the part from the first insert, which lets the check below see
    // whether a failed one disturbs it.
    outcome = apply_control_command(model, command_of("insert ZT5B10 image /nonexistent/a.hex"), 0);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().what,
              "/nonexistent/a.hex: cannot be read: No such file or directory");
    EXPECT_EQ(model.socket().type->name, "ZT3A00") << "a failed insert leaves the part";
    std::remove(image.c_str());
    std::remove(dump.c_str());
}

TEST(ControlCommands, ImagesAreReadOnlyFromRegularFilesOfABoundedSize) {
    const std::string directory = ::testing::TempDir() + "/sim_images";
    std::filesystem::create_directories(directory);
    const std::string fifo = directory + "/fifo.hex";
    const std::string large = directory + "/large.hex";
    // A FIFO left by an earlier run would make mkfifo fail.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // The inner scope closes the file, so its full length is on disk before it is loaded.
        std::ofstream file(large, std::ios::binary | std::ios::trunc);
        // The comment alone fills the limit, and the line ends and end record add 13 bytes. The
        // size is what gets refused, as the content is not parsed by then.
        const std::string comment(max_image_file_bytes, ';');
        file << comment << "\n:00000001FF\n";
    }
    struct Case {
        std::string path;
        std::string error;
    };
    // The FIFO has no writer, so a blocking open would hang the test, and /dev/zero has no end. A
    // directory can be opened for reading, so it is the type check that refuses it.
    const Case cases[] = {
        {fifo, fifo + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {directory, directory + ": not a regular file"},
        {large, large + ": larger than " + std::to_string(max_image_file_bytes) + " bytes"},
        {directory + "/missing.hex",
         directory + "/missing.hex: cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        SocketDevice device = SocketDevice::blank(part_types[2]);
        const Status loaded = load_image(device, c.path);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error().what, c.error);
    }
    ProgrammerModel model;
    // The same refusal has to come through the insert command, with its text unchanged.
    const auto outcome = apply_control_command(model, command_of("insert ZT6B20 image " + fifo), 0);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().what, fifo + ": not a regular file");
    std::filesystem::remove_all(directory);
}

TEST(ControlCommands, ResetAndSilenceAreSeenOnTheLine) {
    ProgrammerModel model;
    apply_control_command(model, command_of("silent on"), 0);
    // The bytes arrive while the model is silent, so no output may be waiting afterwards.
    model.receive(" IM CLEVER ", 10);
    EXPECT_TRUE(model.take_output().empty());
    // The reset comes without a "silent off" before it, so the output below also shows that
    // silence does not outlast a power cycle.
    apply_control_command(model, command_of("reset"), 20);
    const auto output = model.take_output();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_NE(output[0].bytes.find("RESET"), std::string::npos);
    EXPECT_FALSE(model.silent()) << "a power cycle switches it on";
}

} // namespace

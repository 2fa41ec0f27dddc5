#include "sim/control_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using Kind = ControlCommand::Kind;

TEST(ControlCommands, ParsesEveryCommand) {
    struct Case {
        std::string_view line;
        Kind kind;
    };
    constexpr Case cases[] = {
        {"insert ZT5B10", Kind::insert}, {"secure 1", Kind::secure},
        {"secure 2", Kind::secure},      {"fail-verify-at 0x01F0", Kind::fail_verify_at},
        {"reset", Kind::reset},          {"silent on", Kind::silent},
        {"silent off", Kind::silent},    {"dump /tmp/socket.txt", Kind::dump},
        {"  quit  ", Kind::quit},
    };
    for (const auto& entry : cases) {
        const auto parsed = parse_control_command(entry.line);
        ASSERT_TRUE(parsed.command) << entry.line << ": " << parsed.error;
        EXPECT_EQ(parsed.command->kind, entry.kind) << entry.line;
    }
    EXPECT_EQ(parse_control_command("secure 2").command->security_bit, 2);
    EXPECT_EQ(parse_control_command("fail-verify-at $1F0").command->address, 0x1F0);
    EXPECT_EQ(parse_control_command("fail-verify-at 7ff").command->address, 0x7FF);
    EXPECT_TRUE(parse_control_command("silent on").command->silent);
    EXPECT_FALSE(parse_control_command("silent off").command->silent);
    EXPECT_EQ(parse_control_command("dump /tmp/socket.txt").command->path, "/tmp/socket.txt");
}

TEST(ControlCommands, InsertTakesItsOptionsInAnyOrder) {
    const auto parsed = parse_control_command("insert zt3a00 faulty image /tmp/a.hex foreign");
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->device, "ZT3A00");
    EXPECT_EQ(parsed.command->image_path, "/tmp/a.hex");
    EXPECT_TRUE(parsed.command->foreign);
    EXPECT_TRUE(parsed.command->faulty);
    const auto blank = parse_control_command("insert ZT6B20 blank");
    ASSERT_TRUE(blank.command);
    EXPECT_TRUE(blank.command->image_path.empty());
}

TEST(ControlCommands, RejectsWhatItCannotCarryOut) {
    constexpr std::string_view lines[] = {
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
    };
    for (const auto line : lines) {
        const auto parsed = parse_control_command(line);
        EXPECT_FALSE(parsed.command) << line;
        EXPECT_FALSE(parsed.error.empty()) << line;
    }
    for (const auto line : {"", "   ", "# a comment"}) {
        const auto parsed = parse_control_command(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_TRUE(parsed.error.empty()) << line;
    }
}

TEST(ControlCommands, InsertsImagesSecuresAndDumpsTheSocket) {
    const std::string image = ::testing::TempDir() + "/sim_image.hex";
    const std::string dump = ::testing::TempDir() + "/sim_dump.txt";
    std::ofstream(image) << ":03000000020030CB\r\n:00000001FF\r\n";
    ProgrammerModel model;
    auto outcome = apply_control_command(
        model, *parse_control_command("insert ZT3A00 image " + image + " foreign").command, 0);
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
    apply_control_command(model, *parse_control_command("secure 2").command, 0);
    apply_control_command(model, *parse_control_command("fail-verify-at 10").command, 0);
    EXPECT_EQ(model.socket().verify_fails_at, 0x10);
    outcome = apply_control_command(model, *parse_control_command("dump " + dump).command, 0);
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
    std::stringstream written;
    written << std::ifstream(dump).rdbuf();
    EXPECT_EQ(
        written.str(), "device ZT3A00\n"
                       "security-bit-1 no\n"
                       "security-bit-2 yes\n"
                       "foreign yes\n"
                       "faulty no\n"
                       "encryption" +
                           [] {
                               std::string entries;
                               for (int index = 0; index < 16; ++index) {
                                   entries += " FF";
                               }
                               return entries;
                           }() +
                           "\nrom\n"
                           ":10000000020030FFFFFFFFFFFFFFFFFFFFFFFFFFCB\n"
                           ":00000001FF\n");
    EXPECT_TRUE(apply_control_command(model, *parse_control_command("quit").command, 0).quit);

    outcome = apply_control_command(
        model, *parse_control_command("insert ZT5B10 image /nonexistent/a.hex").command, 0);
    EXPECT_EQ(outcome.error, "/nonexistent/a.hex: cannot be read");
    EXPECT_EQ(model.socket().type->name, "ZT3A00") << "a failed insert leaves the part";
    std::remove(image.c_str());
    std::remove(dump.c_str());
}

TEST(ControlCommands, ResetAndSilenceAreSeenOnTheLine) {
    ProgrammerModel model;
    apply_control_command(model, *parse_control_command("silent on").command, 0);
    model.receive(" IM CLEVER ", 10);
    EXPECT_TRUE(model.take_output().empty());
    apply_control_command(model, *parse_control_command("reset").command, 20);
    const auto output = model.take_output();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_NE(output[0].bytes.find("RESET"), std::string::npos);
    EXPECT_FALSE(model.silent()) << "a power cycle switches it on";
}

} // namespace

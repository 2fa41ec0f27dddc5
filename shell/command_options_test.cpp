#include "shell/command_options.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandOptions, LongOptionsAreTakenOutAndTheRestKeptInOrder) {
    const auto parsed = parse_command_options({"zt3a20", "--com1", "/dev/ttyUSB0", "/com2",
                                               "--simulate", "--com2=/tmp/port", "test.hex", "/C"});
    ASSERT_TRUE(parsed) << parsed.error().what;
    const CommandOptions& options = parsed.value();
    EXPECT_EQ(options.com1_path, "/dev/ttyUSB0");
    EXPECT_EQ(options.com2_path, "/tmp/port");
    EXPECT_TRUE(options.simulate);
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"zt3a20", "/com2", "test.hex", "/C"}));
    EXPECT_FALSE(options.production_log_path);
    EXPECT_EQ(parse_command_options({"--production-log", "/tmp/a.csv"}).value().production_log_path,
              "/tmp/a.csv");
    EXPECT_EQ(parse_command_options({"--production-log=b.csv"}).value().production_log_path,
              "b.csv");
}

TEST(CommandOptions, UsageErrorsNameTheProblem) {
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"--com1"}, "--com1 needs a device path"},
        {{"--colour"}, "unknown option --colour"},
        {{"--production-log"}, "--production-log needs a file path"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_options(c.words);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().what, c.error);
    }
}

} // namespace

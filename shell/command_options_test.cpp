#include "shell/command_options.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandOptions, LongOptionsAreTakenOutAndTheRestKeptInOrder) {
    const auto options =
        parse_command_options({"zt3a20", "--com1", "/dev/ttyUSB0", "/com2", "--simulate",
                               "--com2=/tmp/port", "test.hex", "/C"});
    EXPECT_TRUE(options.error.empty());
    EXPECT_EQ(options.com1_path, "/dev/ttyUSB0");
    EXPECT_EQ(options.com2_path, "/tmp/port");
    EXPECT_TRUE(options.simulate);
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"zt3a20", "/com2", "test.hex", "/C"}));
    EXPECT_FALSE(options.production_log_path);
    EXPECT_EQ(parse_command_options({"--production-log", "/tmp/a.csv"}).production_log_path,
              "/tmp/a.csv");
    EXPECT_EQ(parse_command_options({"--production-log=b.csv"}).production_log_path, "b.csv");
}

TEST(CommandOptions, UsageErrorsNameTheProblem) {
    EXPECT_EQ(parse_command_options({"--com1"}).error, "--com1 needs a device path");
    EXPECT_EQ(parse_command_options({"--colour"}).error, "unknown option --colour");
    EXPECT_EQ(parse_command_options({"--production-log"}).error,
              "--production-log needs a file path");
}

} // namespace

#include "shell/command_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

TEST(CommandOptions, EveryValuedOptionTakesItsValueAsTheNextWordOrAfterEquals) {
    struct Case {
        const char* name;
        std::optional<std::string> CommandOptions::*field;
    };
    const Case cases[] = {
        {"--com1", &CommandOptions::com1_path},
        {"--com2", &CommandOptions::com2_path},
        {"--production-log", &CommandOptions::production_log_path},
        {"--wire-log", &CommandOptions::wire_log_path},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        for (const auto& words : {std::vector<std::string>{name, "/tmp/a=b", "demo.hex"},
                                  std::vector<std::string>{name + "=/tmp/a=b", "demo.hex"}}) {
            const auto parsed = parse_command_options(words);
            ASSERT_TRUE(parsed) << words.front() << ": " << parsed.error().what;
            const CommandOptions& options = parsed.value();
            EXPECT_EQ(options.*c.field, "/tmp/a=b") << words.front();
            EXPECT_EQ(options.arguments, std::vector<std::string>{"demo.hex"}) << words.front();
        }
    }
}

TEST(CommandOptions, ShortHelpAndVersionAndDashDashEndingTheOptions) {
    EXPECT_TRUE(parse_command_options({"-h"}).value().help);
    EXPECT_TRUE(parse_command_options({"/C", "-V"}).value().version);
    const auto parsed = parse_command_options({"--simulate", "--", "--com1", "-h", "/C"});
    ASSERT_TRUE(parsed) << parsed.error().what;
    const CommandOptions& ended = parsed.value();
    EXPECT_TRUE(ended.simulate);
    EXPECT_FALSE(ended.help);
    EXPECT_FALSE(ended.com1_path);
    EXPECT_EQ(ended.arguments, (std::vector<std::string>{"--com1", "-h", "/C"}));
    // Other single-dash words are the DOS-style reader's, as they always were.
    EXPECT_EQ(parse_command_options({"-x.hex"}).value().arguments,
              std::vector<std::string>{"-x.hex"});
    const CommandOptions listing = parse_command_options({"--list-ports", "--json"}).value();
    EXPECT_TRUE(listing.list_ports && listing.json);
}

TEST(CommandOptions, StartupArgumentsAreTheOnesTheControllerReads) {
    for (const char* word : {"test.hex", "lab/prog.HEX.bak", "/com2", "x/COM", "zt3a20", "/c"}) {
        EXPECT_TRUE(is_startup_argument(word)) << word;
    }
    for (const char* word : {"prgram", "zt3a20x", "/cx", "hex", "com2"}) {
        EXPECT_FALSE(is_startup_argument(word)) << word;
    }
}

TEST(CommandOptions, UsageErrorsNameTheProblem) {
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"--com1"}, "--com1 needs a device path"},
        {{"--colour"}, "unknown option --colour"},
        {{"--production-log"}, "--production-log needs a file path"},
        {{"--wire-log"}, "--wire-log needs a file path"},
        {{"--json"}, "--json goes with --list-ports"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_options(c.words);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().what, c.error);
    }
}

} // namespace

/*
 * Checks the option parser through its public functions alone, without a controller or any device.
 * Each test passes literal words and compares the fields, the leftover arguments or the exact
 * error text. Success is asserted before value() is read wherever a case could plausibly fail, so
 * that a broken parse reports its own message.
 */
#include "shell/command_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Mixes both spellings of a value with words for the controller. "/com2" must stay an argument
// although "--com2" is an option, and the arguments keep the case they were typed in.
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

// Runs the four path options through both spellings by way of a pointer to member, as the parser's
// own table does.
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
        // The value holds a second "=", so a split at the last one would show up. The trailing
        // "demo.hex" shows that exactly one value was consumed: one word too many would swallow
        // it, one too few would leave "/tmp/a=b" among the arguments.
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
    // Behind "--" the word "--com1" must not take "-h" as its value, nor may "-h" ask for help;
    // both arrive as plain arguments.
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

// The series must stay empty even though "A.HEX" is among the words, since another file may be
// loaded by the time F5 is pressed.
TEST(CommandOptions, SerialOptionsLeaveTheSeriesToTheFileF5Programs) {
    const auto parsed =
        parse_command_options({"--serial-at", "0FF0", "--serial-format=le32", "--serial-start",
                               "100", "--serial-step=5", "--production-db", "floor.db", "A.HEX"});
    ASSERT_TRUE(parsed) << parsed.error().what;
    const CommandOptions& options = parsed.value();
    ASSERT_TRUE(options.serial);
    // The address is read as hexadecimal without a prefix, while the start of 100 below is
    // decimal.
    EXPECT_EQ(options.serial->address, 0x0FF0);
    EXPECT_EQ(options.serial->format, SerialFormat::le32);
    EXPECT_EQ(options.serial->start, 100);
    EXPECT_EQ(options.serial->step, 5);
    EXPECT_EQ(options.serial->series, "") << "not the start-up file: the one loaded at F5";
    EXPECT_EQ(options.production_db, "floor.db");
    EXPECT_EQ(options.arguments, std::vector<std::string>{"A.HEX"});
    // A leading "$" is accepted as well, and "10" behind it is still hexadecimal: 16. A series
    // given by name is kept as typed.
    const auto named = parse_command_options(
        {"--serial-series=LOT-7", "--serial-at=$10", "--serial-format", "bcd8"});
    ASSERT_TRUE(named) << named.error().what;
    EXPECT_EQ(named.value().serial->series, "LOT-7");
    EXPECT_EQ(named.value().serial->address, 0x10);
    // With no serial option the parse succeeds and holds no settings at all, which is different
    // from settings with an empty series.
    EXPECT_FALSE(parse_command_options({"A.HEX"}).value().serial);
}

TEST(CommandOptions, StartupArgumentsAreTheOnesTheControllerReads) {
    // ".HEX" and "/COM" count anywhere in the word, so "lab/prog.HEX.bak" and "x/COM" pass, the
    // latter without a digit.
    for (const char* word : {"test.hex", "lab/prog.HEX.bak", "/com2", "x/COM", "zt3a20", "/c"}) {
        EXPECT_TRUE(is_startup_argument(word)) << word;
    }
    // Devices and "/C" must match as whole words, which rules out "zt3a20x" and "/cx". "hex" lacks
    // its dot and "com2" its slash.
    for (const char* word : {"prgram", "zt3a20x", "/cx", "hex", "com2"}) {
        EXPECT_FALSE(is_startup_argument(word)) << word;
    }
}

// The texts are compared in full because the user sees them: a change of wording in the parser or
// in the serial reader has to be repeated here.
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
        {{"--production-db", "floor.db"},
         "--production-db needs the serial options (--serial-at ADDR --serial-format FORMAT)"},
        {{"--serial-at", "0FF0"},
         "serial numbers need both --serial-at ADDR and --serial-format FORMAT, not only "
         "--serial-at"},
        {{"--serial-at", "0FF0", "--serial-format", "le24"},
         "--serial-format takes le16, le32, be32, bcd8 or ascii8, not le24"},
        {{"--serial-series"}, "--serial-series needs a name"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_options(c.words);
        // Must stop the test on an unexpected success, because error() is read on the next line.
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().what, c.error);
    }
}

} // namespace

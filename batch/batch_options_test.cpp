#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST(BatchOptions, ReadsEachSubcommandWithItsOptions) {
    const BatchOptions program =
        parse_batch_options(words_of("program PROG.HEX --port /dev/ttyUSB0 --device zt6b20 "
                                     "--verify=defined --json --quiet --foreign"));
    EXPECT_EQ(program.error, "");
    EXPECT_EQ(program.operation, BatchOperation::program);
    EXPECT_EQ(program.file, "PROG.HEX");
    EXPECT_EQ(program.port_path, "/dev/ttyUSB0");
    EXPECT_EQ(program.device, "ZT6B20");
    EXPECT_EQ(program.verify_all_locations, false);
    EXPECT_TRUE(program.json && program.quiet && program.foreign);

    const BatchOptions automatic = parse_batch_options(
        words_of("auto PROG.HEX --count 10 --secure encryption --simulate --simulate-rom U.HEX "
                 "--encryption-table T.ENC --com2 /tmp/p"));
    EXPECT_EQ(automatic.error, "");
    EXPECT_EQ(automatic.count, 10);
    EXPECT_EQ(automatic.secure, SecureChoice::encryption);
    EXPECT_EQ(automatic.simulate_rom, "U.HEX");
    EXPECT_EQ(automatic.encryption_table, "T.ENC");
    EXPECT_EQ(automatic.com2_path, "/tmp/p");

    const BatchOptions read = parse_batch_options(words_of("read C.HEX --header --encryption on"));
    EXPECT_EQ(read.error, "");
    EXPECT_TRUE(read.header);
    EXPECT_EQ(read.encryption_enabled, true);
    EXPECT_EQ(parse_batch_options(words_of("verify A.HEX --encryption=off")).encryption_enabled,
              false);

    const BatchOptions blank = parse_batch_options(words_of("blank"));
    EXPECT_EQ(blank.error, "");
    EXPECT_FALSE(blank.device.has_value()); // left to the configuration
    EXPECT_FALSE(blank.verify_all_locations.has_value());
    EXPECT_FALSE(blank.encryption_enabled.has_value());
    EXPECT_FALSE(blank.header);
}

TEST(BatchOptions, UsageErrorsNameTheProblem) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"program", "morvex program needs FILE"},
        {"read", "morvex read needs OUTFILE"},
        {"blank X.HEX", "morvex blank takes no file (X.HEX)"},
        {"verify A.HEX B.HEX", "one file only (B.HEX)"},
        {"verify A.HEX --verify some", "--verify takes all or defined, not some"},
        {"verify A.HEX --port", "--port needs a value"},
        {"program A.HEX --count 3", "--count belongs to morvex auto"},
        {"auto A.HEX --count 0", "--count takes a whole number of passes, 1 or more, not 0"},
        {"auto A.HEX --count 2x", "--count takes a whole number of passes, 1 or more, not 2x"},
        {"auto A.HEX --secure bits", "--secure takes rom or encryption, not bits"},
        {"blank --json=yes", "--json takes no value"},
        {"blank --simulate-rom A.HEX", "--simulate-rom needs --simulate"},
        {"blank --frobnicate", "unknown option --frobnicate"},
        {"program A.HEX --header", "--header belongs to morvex read"},
        {"blank --encryption yes", "--encryption takes on or off, not yes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_batch_options(words_of(c.line)).error, c.error) << c.line;
    }
}

TEST(BatchOptions, HelpNeedsNoFileAndEachSubcommandHasItsUsage) {
    EXPECT_EQ(parse_batch_options(words_of("program --help")).error, "");
    EXPECT_EQ(batch_usage_text(BatchOperation::read)
                  .rfind("usage: morvex read OUTFILE [--header] [options]\n", 0),
              0u);
    EXPECT_NE(batch_usage_text(BatchOperation::auto_sequence)
                  .find("[--count N] [--secure rom|encryption]"),
              std::string::npos);
    EXPECT_EQ(batch_operation_named("auto"), BatchOperation::auto_sequence);
    EXPECT_FALSE(batch_operation_named("PROG.HEX").has_value());
}

} // namespace

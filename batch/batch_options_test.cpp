/*
 * These tests pin the contract of the batch command line: a line is cut into words, handed to
 * parse_batch_options, and either the resulting options or the exact sentence of the refusal is
 * compared. Lines that must parse go through parsed, refused ones through usage_error, so a test
 * body holds little but lines and expectations. Most cases stand in tables whose loops print the
 * failing line, since the source position alone would not tell the rows apart. The tests share no
 * state and can run in any order.
 */
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

namespace {

// Splits at white space only and knows no quotes, so a word that is empty or holds a blank cannot
// be written this way. A case that needs one has to build its vector by hand.
std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

/// The options of a line that must parse; a refusal fails the test.
BatchOptions parsed(const std::vector<std::string>& words) {
    // Not const, so that the value can be moved out at the end.
    auto result = parse_batch_options(words);
    if (!result) {
        std::string line;
        for (const auto& word : words) {
            line += " " + word;
        }
        // ADD_FAILURE records the failure and carries on; the ASSERT macros return void and would
        // not compile in a function with a result. The caller goes on with default options, so its
        // own expectations may fail as well: the "refused:" message is the one to read first.
        ADD_FAILURE() << "refused:" << line << ": " << result.error().what;
        return {};
    }
    return std::move(result.value());
}

/// The usage error of a line, "" when it parses.
std::string usage_error(const std::vector<std::string>& words) {
    const auto result = parse_batch_options(words);
    return result ? "" : result.error().what;
}

TEST(BatchOptions, ReadsEachSubcommandWithItsOptions) {
    const BatchOptions program =
        parsed(words_of("program PROG.HEX --port /dev/ttyUSB0 --device zt6b20 "
                        "--verify=defined --json --quiet --foreign "
                        "--production-log=/var/log/p.csv --station bench-2"));
    EXPECT_EQ(program.operation, BatchOperation::program);
    EXPECT_EQ(program.file, "PROG.HEX");
    EXPECT_EQ(program.port_path, "/dev/ttyUSB0");
    // The line says zt6b20: the device is turned to upper case, while the port path above keeps
    // its letters.
    EXPECT_EQ(program.device, "ZT6B20");
    // Compared with false rather than tested with EXPECT_FALSE on the optional: an empty optional
    // is not equal to false, so this proves that "defined" was stored and not merely left out.
    EXPECT_EQ(program.verify_all_locations, false);
    EXPECT_TRUE(program.json && program.quiet && program.foreign);
    EXPECT_EQ(program.production_log, "/var/log/p.csv");
    EXPECT_EQ(program.station, "bench-2");

    const BatchOptions automatic = parsed(
        words_of("auto PROG.HEX --count 10 --secure encryption --simulate --simulate-rom U.HEX "
                 "--encryption-table T.ENC --com2 /tmp/p"));
    EXPECT_EQ(automatic.count, 10);
    EXPECT_EQ(automatic.secure, SecureChoice::encryption);
    EXPECT_EQ(automatic.simulate_rom, "U.HEX");
    EXPECT_EQ(automatic.encryption_table, "T.ENC");
    EXPECT_EQ(automatic.com2_path, "/tmp/p");

    const BatchOptions read = parsed(words_of("read C.HEX --header --encryption on"));
    EXPECT_TRUE(read.header);
    EXPECT_EQ(read.encryption_enabled, true);
    EXPECT_EQ(parsed(words_of("verify A.HEX --encryption=off")).encryption_enabled, false);

    // A bare line must leave these options empty instead of filling in a default. Were "not given"
    // stored as false, the configuration or the environment could no longer supply the value.
    const BatchOptions blank = parsed(words_of("blank"));
    EXPECT_FALSE(blank.device.has_value()); // left to the configuration
    EXPECT_FALSE(blank.verify_all_locations.has_value());
    EXPECT_FALSE(blank.production_log.has_value()); // left to the environment
    EXPECT_FALSE(blank.encryption_enabled.has_value());
    EXPECT_FALSE(blank.header);
}

TEST(BatchOptions, UsageErrorsNameTheProblem) {
    struct Case {
        const char* line;
        const char* error;
    };
    // The sentences are compared whole, so a change of wording must be made here too. An empty
    // error marks a line that has to parse, as "blank --" does. A line with two faults still gets
    // one sentence: the missing --simulate is reported rather than the unknown --frobnicate after
    // it. In "--serial-start -1" the -1 is taken as the value, not as an option, and "-q=1" is
    // unknown as a whole because short forms do not split at "=".
    const Case cases[] = {
        {"program", "morvex program needs FILE"},
        {"read", "morvex read needs OUTFILE"},
        {"blank X.HEX", "morvex blank takes no file (X.HEX)"},
        {"verify A.HEX B.HEX", "one file only (B.HEX)"},
        {"verify A.HEX --verify some", "--verify takes all or defined, not some"},
        {"verify A.HEX --port", "--port needs a value"},
        {"read B.HEX --production-log", "--production-log needs a value"},
        {"program A.HEX --count 3", "--count belongs to morvex auto"},
        {"auto A.HEX --count 0", "--count takes a whole number of passes, 1 or more, not 0"},
        {"auto A.HEX --count 2x", "--count takes a whole number of passes, 1 or more, not 2x"},
        {"auto A.HEX --secure bits", "--secure takes rom or encryption, not bits"},
        {"program A.HEX --between none", "--between belongs to morvex auto"},
        {"auto A.HEX --between", "--between needs a value"},
        {"auto A.HEX --stop-after-failures 0",
         "--stop-after-failures takes a whole number of failed passes, 1 or more, not 0"},
        {"blank --json=yes", "--json takes no value"},
        {"blank --simulate-rom A.HEX", "--simulate-rom needs --simulate"},
        {"blank --simulate-rom A.HEX --frobnicate", "--simulate-rom needs --simulate"},
        {"blank --frobnicate", "unknown option --frobnicate"},
        {"blank -x", "unknown option -x"},
        {"verify A.HEX -p", "-p needs a value"},
        {"blank -q=1", "unknown option -q=1"},
        {"read -- A.HEX B.HEX", "one file only (B.HEX)"},
        {"blank --", ""},
        {"program A.HEX --header", "--header belongs to morvex read"},
        {"blank --encryption yes", "--encryption takes on or off, not yes"},
        {"auto A.HEX --production-db f.db",
         "--production-db needs the serial options (--serial-at ADDR --serial-format FORMAT)"},
        {"verify A.HEX --serial-at 0FF0 --serial-format le16",
         "--serial-at, --serial-format: the serial options belong to morvex auto and "
         "morvex program"},
        {"auto A.HEX --serial-at 0FF0",
         "serial numbers need both --serial-at ADDR and --serial-format FORMAT, not only "
         "--serial-at"},
        {"auto A.HEX --serial-at 0FG0 --serial-format le16",
         "--serial-at takes a hexadecimal address, e.g. 0FF0, not 0FG0"},
        {"auto A.HEX --serial-at 0FF0 --serial-format le24",
         "--serial-format takes le16, le32, be32, bcd8 or ascii8, not le24"},
        {"auto A.HEX --serial-at 0FF0 --serial-format le16 --serial-start -1",
         "--serial-start takes a whole number, 0 or more, not -1"},
        {"program A.HEX --serial-at=0FF0 --serial-format=le16 --serial-step 0",
         "--serial-step takes a whole number, 1 or more, not 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usage_error(words_of(c.line)), c.error) << c.line;
    }
}

TEST(BatchOptions, AUsageErrorIsJsonWhenTheLineAsksForJson) {
    struct Case {
        const char* line;
        bool json;
    };
    // In "--count x --json" the parser refuses x before it reaches the flag, yet the answer is
    // still JSON. In "--station --json" the second word is the station's value, and the line is
    // refused only because FILE is missing. In "--header -- --json" it is a file name, and the
    // refusal is about --header.
    const Case cases[] = {
        // A script that asked for JSON gets its usage error as JSON, wherever --json stood.
        {"auto A.HEX --count x --json", true},
        {"blank --frobnicate --json", true},
        {"program --json", true},
        {"program --simulate-rom U.HEX --json", true},
        {"program --count 2", false},
        {"blank --json=yes", false},
        // Read whole, the line holds --json only as a value or a file.
        {"program --station --json", false},
        {"program --header -- --json", false},
    };
    for (const auto& c : cases) {
        // The rule concerns refused lines only, so a row that parses would prove nothing; ASSERT
        // stops the test at such a row.
        ASSERT_NE(usage_error(words_of(c.line)), "") << c.line;
        EXPECT_EQ(wants_json(words_of(c.line)), c.json) << c.line;
    }
}

TEST(BatchOptions, SerialOptionsTakeTheirValuesEitherWayAndTheSeriesDefaultsToTheFile) {
    const BatchOptions given =
        parsed(words_of("auto img/LOT.HEX --serial-at=$0FF0 --serial-format bcd8 "
                        "--serial-start=1000 --serial-step 5 --production-db=f.db"));
    // ASSERT, not EXPECT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(given.serial);
    // The address is read as hexadecimal with a "$", with "0x" or with no prefix; start and step
    // are decimal.
    EXPECT_EQ(given.serial->address, 0x0FF0);
    EXPECT_EQ(given.serial->format, SerialFormat::bcd8);
    EXPECT_EQ(given.serial->start, 1000);
    EXPECT_EQ(given.serial->step, 5);
    // The directory is dropped: img/LOT.HEX gives the series LOT.HEX, so the same file reached by
    // another path continues under the same name.
    EXPECT_EQ(given.serial->series, "LOT.HEX");
    EXPECT_EQ(given.production_db, "f.db");

    const BatchOptions defaults =
        parsed(words_of("program A.HEX --serial-at 0x10 --serial-format le32 --serial-series S-7"));
    ASSERT_TRUE(defaults.serial);
    EXPECT_EQ(defaults.serial->address, 0x10);
    // Start and step were not on the line; both default to 1.
    EXPECT_EQ(defaults.serial->start, 1);
    EXPECT_EQ(defaults.serial->step, 1);
    EXPECT_EQ(defaults.serial->series, "S-7");
    EXPECT_FALSE(parsed(words_of("auto A.HEX")).serial);
}

TEST(BatchOptions, TheGateAndTheFailureLimitOfAuto) {
    const BatchOptions command =
        parsed(words_of("auto A.HEX --count 5 --between ./next-part.sh --stop-after-failures 2"));
    EXPECT_EQ(command.between, "./next-part.sh");
    EXPECT_EQ(command.stop_after_failures, 2);
    const BatchOptions plain = parsed(words_of("auto A.HEX --between=none"));
    // "none" is kept as a word like any command. It differs from an empty option, which means the
    // prompt at the terminal.
    EXPECT_EQ(plain.between, "none");
    EXPECT_EQ(plain.stop_after_failures, 0) << "never, unless asked";
}

TEST(BatchOptions, EveryValuedOptionTakesItsValueEitherWayAndShortFormsTheNextWord) {
    struct Case {
        std::vector<std::string> spellings; // each followed by the value, or joined by "="
        std::string value;
        // Renders the field under test as text, so that strings, numbers and enums fit one table
        // and compare with the word that was typed.
        std::function<std::string(const BatchOptions&)> parsed;
    };
    // An option that was not stored shows as "-", which is no row's value, so a lost value cannot
    // pass.
    const auto text = [](const std::optional<std::string>& field) { return field.value_or("-"); };
    const Case cases[] = {
        {{"--port", "-p"}, "/dev/ttyUSB0", [&](const auto& o) { return text(o.port_path); }},
        {{"--com1"}, "/dev/ttyS4", [&](const auto& o) { return text(o.com1_path); }},
        {{"--com2"}, "/dev/ttyS5", [&](const auto& o) { return text(o.com2_path); }},
        {{"--device", "-d"}, "ZT6B20", [&](const auto& o) { return text(o.device); }},
        {{"--encryption-table"}, "T.ENC", [&](const auto& o) { return text(o.encryption_table); }},
        {{"--simulate-rom"}, "U.HEX", [&](const auto& o) { return text(o.simulate_rom); }},
        {{"--wire-log"}, "wire.log", [&](const auto& o) { return text(o.wire_log_path); }},
        {{"--verify"},
         "defined",
         [](const auto& o) { return o.verify_all_locations == false ? "defined" : "?"; }},
        {{"--count"}, "7", [](const auto& o) { return std::to_string(o.count); }},
        {{"--secure"},
         "encryption",
         [](const auto& o) { return o.secure == SecureChoice::encryption ? "encryption" : "?"; }},
    };
    for (const auto& c : cases) {
        for (const auto& spelling : c.spellings) {
            // Every row uses the same frame: auto because --count is refused elsewhere, and
            // --simulate because --simulate-rom is refused without it.
            std::vector<std::vector<std::string>> lines = {
                {"auto", "A.HEX", "--simulate", spelling, c.value}};
            // Only long forms may be joined by "=". So --port is tried on two lines, "--port
            // /dev/ttyUSB0" and "--port=/dev/ttyUSB0", and -p on one.
            if (spelling.starts_with("--")) {
                lines.push_back({"auto", "A.HEX", "--simulate", spelling + "=" + c.value});
            }
            for (const auto& words : lines) {
                const BatchOptions options = parsed(words);
                EXPECT_EQ(c.parsed(options), c.value) << words.back();
                // The option must use up its own value and leave the file alone.
                EXPECT_EQ(options.file, "A.HEX") << words.back();
            }
        }
    }
}

TEST(BatchOptions, ShortFlagsDashDashAndDashAreWhatScriptsExpect) {
    // A lone "-" counts as the file, although it begins like an option.
    const BatchOptions quiet = parsed(words_of("read - -q -v --json"));
    EXPECT_EQ(quiet.file, "-");
    EXPECT_TRUE(quiet.quiet && quiet.verbose && quiet.json);

    // Words after "--" lose their meaning as options, so -h is a file here, while the -q before it
    // still counts.
    const BatchOptions ended = parsed(words_of("program -q -- -h"));
    EXPECT_EQ(ended.file, "-h");
    EXPECT_FALSE(ended.help);
    EXPECT_TRUE(ended.quiet);
    EXPECT_EQ(parsed(words_of("program -- --port")).file, "--port");

    // Help is asked for whatever else the line holds.
    for (const char* line :
         {"program -h", "auto A.HEX --count 0 --help", "blank X.HEX -h", "verify --port -h"}) {
        // These lines hold a missing file, a bad count, a file too many and an option without a
        // value. parsed fails the test on a refusal, so help must win over each of them. In
        // "verify --port -h" the -h is not swallowed as the port, unlike --json after --station
        // above.
        const BatchOptions help = parsed(words_of(line));
        EXPECT_TRUE(help.help) << line;
    }
}

TEST(BatchOptions, ANearMissOfASubcommandNamesIt) {
    struct Case {
        const char* word;
        const char* meant; // nullptr: no suggestion
    };
    // "prgram" is one edit away and "verfiy" two. "PROGRAM" is suggested because only its case is
    // wrong, whereas "program" is right and gets nothing. "at" is two insertions from "auto" but
    // shorter than three characters, and "progress" is three edits from "program", just outside
    // the limit.
    const Case cases[] = {
        {"prgram", "program"}, {"PROGRAM", "program"}, {"verfiy", "verify"}, {"red", "read"},
        {"blnk", "blank"},     {"atuo", "auto"},       {"program", nullptr}, {"at", nullptr},
        {"zt5b10", nullptr},   {"demo.hex", nullptr},  {"/com2", nullptr},   {"progress", nullptr},
    };
    for (const auto& c : cases) {
        const auto near = subcommand_near(c.word);
        if (c.meant == nullptr) {
            // The text after << is evaluated only when the expectation fails, that is when near
            // holds a value, so the dereference is valid.
            EXPECT_FALSE(near.has_value()) << c.word << " gave " << *near;
        } else {
            // An empty optional is unequal to any word, so a missing suggestion fails here without
            // a separate check.
            EXPECT_EQ(near, c.meant) << c.word;
        }
    }
}

TEST(BatchOptions, HelpNeedsNoFileAndEachSubcommandHasItsUsage) {
    // The same line without --help is refused for want of FILE.
    EXPECT_EQ(usage_error(words_of("program --help")), "");
    // rfind with position 0 can match only at the very start, so the usage must begin with this
    // line; the search below accepts its text anywhere.
    EXPECT_EQ(batch_usage_text(BatchOperation::read)
                  .rfind("usage: morvex read OUTFILE [--header] [options]\n", 0),
              0u);
    EXPECT_NE(batch_usage_text(BatchOperation::auto_sequence)
                  .find("[--count N] [--secure rom|encryption]"),
              std::string::npos);
    EXPECT_EQ(batch_operation_named("auto"), BatchOperation::auto_sequence);
    // A first word that is no subcommand gives nothing, which is what lets the full screen run.
    EXPECT_FALSE(batch_operation_named("PROG.HEX").has_value());
}

} // namespace

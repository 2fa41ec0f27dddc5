/*
 * Exercises the config command in temporary folders, checking printed lines, exit statuses and the
 * exact bytes of the file left behind. Command lines go through parse_config_command before
 * run_config_command, so the parser is tested along the way. Expected files come from the
 * configuration module itself, through write_configuration_file or encode_configuration, which
 * holds the command to the module's format without spelling it out. WorkingDirectory points a run
 * at its own folder, because the command finds its file through the working directory.
 */
#include "batch/config_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/configuration_file.h"
#include "platform/temporary_directory.h"

namespace {

// In order: port, device, exit setting, hex file, verify all, prompt on exit, encryption. All but
// the prompt differ from the default record, so a set that lost the other fields would show. Exit
// setting 11 is 4800,E,7,1.
const Configuration lab_settings{2, 3, 11, "LAB/PROG.HEX", false, true, true};

// The sinks capture this object's address, so it must stay where it was built: a copy's sinks
// would still fill the original's lists.
struct Printed {
    std::vector<std::string> results;
    std::vector<std::string> errors;
    BatchSinks sinks;

    Printed() {
        sinks.result = [this](std::string_view line) { results.emplace_back(line); };
        sinks.error = [this](std::string_view line) { errors.emplace_back(line); };
    }
};

/// The command of a line that must parse; a refusal fails the test.
ConfigCommand command_of(const std::vector<std::string>& words) {
    auto parsed = parse_config_command(words);
    if (!parsed) {
        // The ASSERT macros cannot be used in a function that returns a value. The default command
        // returned after this is a show, which writes nothing.
        ADD_FAILURE() << "refused: " << parsed.error().what;
        return {};
    }
    return std::move(parsed.value());
}

ConfigCommand set_command(const std::string& name, const std::string& value) {
    return command_of({"config", "set", name, value});
}

/// The usage error of a line, "" when it parses.
std::string usage_error(const std::vector<std::string>& words) {
    const auto parsed = parse_config_command(words);
    return parsed ? "" : parsed.error().what;
}

/// The file as the configuration module itself saves the record, in a folder of its own.
std::string saved_by_module(const Configuration& config) {
    TemporaryDirectory directory;
    // Declared after the folder and so destroyed before it, while the folder still exists. The
    // tests below keep this order.
    const WorkingDirectory inside(directory.path());
    EXPECT_TRUE(write_configuration_file(config).ok());
    return directory.read("MORVEX2.CFG");
}

// The two records hold opposite values for verify, prompt-on-exit and encryption, and one names a
// hex file while the other has none, so both forms of these settings are printed and read back.
TEST(ConfigCommand, ShowPrintsWhatSetTakesBackByteForByte) {
    for (const Configuration& original :
         {lab_settings, Configuration{1, 5, 7, "", true, false, false}}) {
        SCOPED_TRACE(original.startup_hex_file);
        TemporaryDirectory source;
        Printed shown;
        {
            // The inner block ends the stay in the source folder, so that the sets below work in
            // the copy.
            const WorkingDirectory inside(source.path());
            ASSERT_TRUE(write_configuration_file(original).ok());
            ASSERT_EQ(run_config_command(command_of({"config", "show"}), shown.sinks), 0);
        }
        ASSERT_EQ(shown.results.size(), 7u);

        TemporaryDirectory copy;
        // The copy starts without a file, so the first set begins from the default record and
        // creates one; the seven sets together must rebuild the whole record for the bytes to
        // agree.
        const WorkingDirectory inside(copy.path());
        for (const std::string& line : shown.results) {
            // The first space ends the name, as no setting name contains one: "device ZT6B20"
            // splits into device and ZT6B20.
            const auto space = line.find(' ');
            Printed set;
            EXPECT_EQ(run_config_command(set_command(line.substr(0, space), line.substr(space + 1)),
                                         set.sinks),
                      0)
                << line;
            EXPECT_TRUE(set.errors.empty()) << line;
        }
        EXPECT_EQ(copy.read("MORVEX2.CFG"), source.read("MORVEX2.CFG"));
    }

    Printed lab;
    TemporaryDirectory directory;
    const WorkingDirectory inside(directory.path());
    ASSERT_TRUE(write_configuration_file(lab_settings).ok());
    run_config_command(command_of({"config", "show"}), lab.sinks);
    EXPECT_EQ(lab.results,
              (std::vector<std::string>{"port 2", "device ZT6B20", "hex-file LAB/PROG.HEX",
                                        "exit-setting 4800,E,7,1", "verify defined",
                                        "prompt-on-exit on", "encryption on"}));
}

// Cases from lab_settings show that the other fields survive a set; cases from a missing file show
// the exit setting going from 0 to 5 even when only the port is set.
TEST(ConfigCommand, EachSetSavesWhatTheConfigurationMenuWould) {
    struct Case {
        const char* name;
        const char* value;
        bool from_lab; // else from a missing file: the default record
        Configuration saved;
    };
    // The menu shows an exit setting of 0 as row 5 and holds 5 from then on.
    const Case cases[] = {
        {"port", "2", false, {2, 0, 5, "", true, true, false}},
        {"port", "ask", true, {0, 3, 11, "LAB/PROG.HEX", false, true, true}},
        {"device", "zt3a00", false, {0, 5, 5, "", true, true, false}},
        {"device", "ask", true, {2, 0, 11, "LAB/PROG.HEX", false, true, true}},
        {"hex-file", "lab/prog", false, {0, 0, 5, "LAB/PROG.HEX", true, true, false}},
        {"hex-file", "ask", true, {2, 3, 11, "", false, true, true}},
        {"exit-setting", "300,e,7,1", false, {0, 0, 7, "", true, true, false}},
        {"exit-setting", "4800,N,8,1", true, {2, 3, 5, "LAB/PROG.HEX", false, true, true}},
        {"verify", "all", true, {2, 3, 11, "LAB/PROG.HEX", true, true, true}},
        {"prompt-on-exit", "off", false, {0, 0, 5, "", true, false, false}},
        {"encryption", "off", true, {2, 3, 11, "LAB/PROG.HEX", false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // Made before this case's folder becomes the working directory, since saved_by_module
        // works in a folder of its own.
        const std::string expected = saved_by_module(c.saved);
        TemporaryDirectory directory;
        const WorkingDirectory inside(directory.path());
        if (c.from_lab) {
            ASSERT_TRUE(write_configuration_file(lab_settings).ok());
        }
        Printed printed;
        EXPECT_EQ(run_config_command(set_command(c.name, c.value), printed.sinks), 0);
        EXPECT_TRUE(printed.errors.empty());
        // Comparing the whole list also catches a leftover temporary file.
        EXPECT_EQ(directory.names(), std::vector<std::string>{"MORVEX2.CFG"});
        EXPECT_EQ(directory.read("MORVEX2.CFG"), expected);
    }
}

TEST(ConfigCommand, AFileInAnyCaseIsTheOneReadAndReplaced) {
    TemporaryDirectory directory;
    const WorkingDirectory inside(directory.path());
    // Written directly because write_configuration_file takes no name, and the lower-case name is
    // the point of the test.
    directory.write("morvex2.cfg", encode_configuration(lab_settings));
    Printed printed;
    EXPECT_EQ(run_config_command(set_command("verify", "all"), printed.sinks), 0);
    EXPECT_EQ(directory.names(), std::vector<std::string>{"morvex2.cfg"});
    Configuration expected = lab_settings;
    expected.verify_all_locations = true;
    EXPECT_EQ(directory.read("morvex2.cfg"), encode_configuration(expected));
}

// Errors are compared whole, so the lists of allowed values are tested too: the exit settings run
// from row 1 to row 12, without a second 4800,N,8,1 for row 0.
TEST(ConfigCommand, RefusesWhatTheMenuCouldNotSetAndSaysWhatIsAllowed) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"baud", "9600",
         "unknown setting baud (the settings: port, device, hex-file, exit-setting, verify, "
         "prompt-on-exit, encryption)"},
        {"port", "3", "port takes 1, 2 or ask, not 3"},
        {"device", "ZT9", "device takes ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00 or ask, not ZT9"},
        {"hex-file", "prog.bin",
         "hex-file takes the name of a .HEX file (the extension may be left out) or ask, not "
         "prog.bin"},
        {"hex-file", ".hex",
         "hex-file takes the name of a .HEX file (the extension may be left out) or ask, not "
         ".hex"},
        {"exit-setting", "110,N,8,1",
         "exit-setting takes one of 300,N,8,1 600,N,8,1 1200,N,8,1 2400,N,8,1 4800,N,8,1 "
         "9600,N,8,1 300,E,7,1 600,E,7,1 1200,E,7,1 2400,E,7,1 4800,E,7,1 9600,E,7,1, not "
         "110,N,8,1"},
        {"verify", "some", "verify takes all or defined, not some"},
        {"prompt-on-exit", "yes", "prompt-on-exit takes on or off, not yes"},
        {"encryption", "1", "encryption takes on or off, not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        const WorkingDirectory inside(directory.path());
        Printed printed;
        EXPECT_EQ(run_config_command(set_command(c.name, c.value), printed.sinks), 2);
        EXPECT_EQ(printed.errors, std::vector<std::string>{c.error});
        // The folder started empty, so a save of any kind would leave a name here.
        EXPECT_TRUE(directory.names().empty()) << "nothing written";
    }
    // These lines fail in the parser, so no command runs and no folder is needed.
    EXPECT_EQ(usage_error({"config"}), "morvex config needs show or set");
    EXPECT_EQ(usage_error({"config", "set", "verify"}), "morvex config set needs NAME VALUE");
    EXPECT_EQ(usage_error({"config", "list"}), "morvex config takes show or set, not list");
}

TEST(ConfigCommand, ASaveThatIsRefusedIsAFileErrorAndLeavesTheOldFile) {
    struct RefuseAll : FileOperations {
        // Makes the save fail without depending on folder permissions.
        bool may_write(const std::string&) override { return false; }
    };
    TemporaryDirectory directory;
    const WorkingDirectory inside(directory.path());
    directory.write("MORVEX2.CFG", encode_configuration(lab_settings));
    RefuseAll refuse;
    Printed printed;
    EXPECT_EQ(run_config_command(set_command("verify", "all"), printed.sinks, refuse), 3);
    // Fatal on a mismatch, since calling front() on an empty vector below would be undefined.
    ASSERT_EQ(printed.errors.size(), 1u);
    EXPECT_NE(printed.errors.front().find("MORVEX2.CFG"), std::string::npos)
        << printed.errors.front();
    EXPECT_EQ(directory.read("MORVEX2.CFG"), encode_configuration(lab_settings));
}

} // namespace

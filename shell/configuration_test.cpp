/*
 * Checks the configuration from its bytes up to its effect at start: the record encoding, loading
 * and saving MORVEX2.CFG, and how initialise_state combines the loaded settings with the command
 * line. lab_settings and lab_record are the same configuration as a value and as bytes, and the
 * tests of the record and the file compare one with the other. The file is looked up in the
 * current directory, so tests that touch it enter a scratch directory before they run the code.
 */
#include "shell/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/temporary_directory.h"

namespace {

using namespace std::string_literals;

// Differs from the defaults in every field but prompt_on_exit, so a field that is skipped while
// encoding or decoding shows up.
const Configuration lab_settings{2, 3, 11, "LAB/PROG.HEX", false, true, true};

// The record of lab_settings, byte for byte.
const std::string lab_record = "\x02\x00"s    // startup_port
                               "\x03\x00"s    // startup_device
                               "\x0B\x00"s    // exit_setting
                               "\x0C"         // length of the name
                               "LAB/PROG.HEX" // the name, then zeros to 255 characters
                               + std::string(243, '\0') +
                               "\x00"s  // verify_all_locations
                               "\x01"   // prompt_on_exit
                               "\x01"s; // encryption_enabled

// Works on its own copy, so lab_record stays intact for the other cases. The offset must lie
// inside the record, as operator[] does not check it.
std::string with_byte(std::string record, std::size_t offset, char value) {
    record[offset] = value;
    return record;
}

TEST(ConfigurationRecord, IsTheFileRecordByteForByte) {
    // Three two-byte numbers, one length byte, 255 name bytes and three flags: 6 + 1 + 255 + 3 =
    // 265.
    ASSERT_EQ(lab_record.size(), 265u);
    EXPECT_EQ(encode_configuration(lab_settings), lab_record);
    // The second argument is the number of ports, the upper limit for startup_port.
    EXPECT_EQ(decode_configuration(lab_record, 2), lab_settings);

    const std::string defaults = encode_configuration(Configuration{});
    // The 262 zeros cover the three numbers, the length and the empty name; verify and prompt are
    // on, encryption is off.
    EXPECT_EQ(defaults, std::string(262, '\0') + "\x01\x01\x00"s);
    EXPECT_EQ(decode_configuration(defaults, 2), Configuration{});

    Configuration long_name;
    // The length is a single byte, so a name of 300 characters is cut to 255 when encoded.
    long_name.startup_hex_file = std::string(300, 'N');
    const std::string record = encode_configuration(long_name);
    // char may be signed, and 255 would then read as -1 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(record[6]), 255u);
    EXPECT_EQ(decode_configuration(record, 2)->startup_hex_file, std::string(255, 'N'));
}

TEST(ConfigurationRecord, ShortRecordsAndValuesOutOfRangeAreNoRecord) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The limits are tried on both sides: device 5 and 6, exit setting 12 and 13, flags 1 and 2.
    // Port 256 has a low byte of 0 and a high byte of 1, so it catches a decoder that reads only
    // the low byte. The name of 12 characters ends at offset 18, so a byte changed at 100 is
    // padding and is ignored, as is everything after byte 265.
    const Case cases[] = {
        {"one byte short", lab_record.substr(0, 264), false},
        {"empty", "", false},
        {"a second record after it", lab_record + std::string(265, '\x7F'), true},
        {"port 3 with two ports", with_byte(lab_record, 0, 3), false},
        {"port -1", with_byte(with_byte(lab_record, 0, '\xFF'), 1, '\xFF'), false},
        {"port 256", with_byte(with_byte(lab_record, 0, 0), 1, 1), false},
        {"device 5", with_byte(lab_record, 2, 5), true},
        {"device 6", with_byte(lab_record, 2, 6), false},
        {"exit setting 12", with_byte(lab_record, 4, 12), true},
        {"exit setting 13", with_byte(lab_record, 4, 13), false},
        {"verify flag 2", with_byte(lab_record, 262, 2), false},
        {"prompt flag 0xFF", with_byte(lab_record, 263, '\xFF'), false},
        {"encryption flag 1", with_byte(lab_record, 264, 1), true},
        {"encryption flag 2", with_byte(lab_record, 264, 2), false},
        {"junk after the name", with_byte(lab_record, 100, 'x'), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(decode_configuration(test.bytes, 2).has_value(), test.valid);
    }
    EXPECT_EQ(decode_configuration(lab_record + "more", 2), lab_settings);
}

TEST(LoadConfiguration, ReadsTheFirstRecordOrTakesTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(const TemporaryDirectory&)> make;
        std::optional<Configuration> expected; // empty: the defaults
    };
    // Whatever is unusable gives the full defaults, not a mixture with the fields that could be
    // read. Opening a FIFO for reading normally blocks until a writer comes, so a plain open would
    // hang the test there. Two records, 530 bytes, are still accepted and the first one counts.
    const Case cases[] = {
        {"no file", [](const TemporaryDirectory&) {}, std::nullopt},
        {"the record", [](const TemporaryDirectory& d) { d.write("MORVEX2.CFG", lab_record); },
         lab_settings},
        {"any case", [](const TemporaryDirectory& d) { d.write("morvex2.cfg", lab_record); },
         lab_settings},
        {"two records",
         [](const TemporaryDirectory& d) { d.write("MORVEX2.CFG", lab_record + lab_record); },
         lab_settings},
        {"too short",
         [](const TemporaryDirectory& d) { d.write("MORVEX2.CFG", lab_record.substr(0, 100)); },
         std::nullopt},
        {"a value out of range",
         [](const TemporaryDirectory& d) { d.write("MORVEX2.CFG", with_byte(lab_record, 2, 9)); },
         std::nullopt},
        {"a directory",
         [](const TemporaryDirectory& d) {
             std::filesystem::create_directory(d.file("MORVEX2.CFG"));
         },
         std::nullopt},
        {"a FIFO without a writer",
         [](const TemporaryDirectory& d) { ::mkfifo(d.file("MORVEX2.CFG").c_str(), 0666); },
         std::nullopt},
        {"a huge file",
         [](const TemporaryDirectory& d) {
             d.write("MORVEX2.CFG", lab_record);
             // Grown to 2^40 bytes behind a valid record: the defaults are expected, so a good
             // beginning does not save a file of this size.
             std::filesystem::resize_file(d.file("MORVEX2.CFG"), 1ull << 40);
         },
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        test.make(directory);
        Bench bench;
        bench.state().config.exit_setting = 7; // what load must overwrite
        const WorkingDirectory inside(directory.path());
        bench.run(load_configuration);
        EXPECT_EQ(bench.state().config, test.expected.value_or(Configuration{}));
    }
}

TEST(InitialiseState, TheConfigurationAndTheCommandLineSettleTheStartUpQuestions) {
    struct Case {
        const char* name;
        std::optional<Configuration> config;
        std::vector<std::string> arguments;
        int port;
        bool port_confirmed;
        int device;
        bool device_confirmed;
        std::string hex_file_name; // ready exactly when not empty
    };
    const Configuration fixed{2, 3, 0, "conf.hex", true, true, false};
    const Configuration missing_file{0, 0, 0, "GONE.HEX", true, true, false};
    // Without settings the port is 1 and the device 4, both unconfirmed. Arguments replace the
    // values but confirm nothing: "/COM1" over a fixed port stays confirmed only because the
    // configuration did that, and "/c" withdraws both confirmations while keeping port 2 and
    // device 3. "/COM9" is brought down to the last port, 2, and "/com0" leaves 1. With "a.hex"
    // and "test.hex" the missing first file does no harm, as the later one replaces it.
    const Case cases[] = {
        {"no file, no arguments", std::nullopt, {}, 1, false, 4, false, ""},
        {"everything configured", fixed, {}, 2, true, 3, true, "conf.hex"},
        {"lower case arguments",
         std::nullopt,
         {"zt3a20", "/com2", "test.hex"},
         2,
         false,
         2,
         false,
         "TEST.HEX"},
        {"/COMX", std::nullopt, {"/COMX"}, 1, false, 4, false, ""},
        {"/COM at the end", std::nullopt, {"lab/COM"}, 1, false, 4, false, ""},
        {"/COM0", std::nullopt, {"/com0"}, 1, false, 4, false, ""},
        {"/COM9", std::nullopt, {"/COM9"}, 2, false, 4, false, ""},
        {"/C asks again, keeping the file", fixed, {"/c"}, 2, false, 3, false, "conf.hex"},
        {"arguments over a fixed port", fixed, {"/COM1", "ZT3A00"}, 1, true, 5, true, "conf.hex"},
        {"not quite a device name", std::nullopt, {"ZT3A20X"}, 1, false, 4, false, ""},
        {"a later hex file wins",
         std::nullopt,
         {"a.hex", "test.hex"},
         1,
         false,
         4,
         false,
         "TEST.HEX"},
        {"a missing hex file drops the configured one", fixed, {"none.hex"}, 2, true, 3, true, ""},
        {"a configured file that is gone", missing_file, {}, 1, false, 4, false, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        // The case on disk is the reverse of the expected names TEST.HEX and conf.hex, so both
        // files are found only if the lookup ignores case. The content is a lone Intel HEX end
        // record.
        directory.write("test.hex", ":00000001FF\r\n");
        directory.write("CONF.HEX", ":00000001FF\r\n");
        if (test.config) {
            directory.write("MORVEX2.CFG", encode_configuration(*test.config));
        }
        Bench bench;
        bench.controller().arguments = test.arguments;
        const WorkingDirectory inside(directory.path());
        bench.run(initialise_state);

        const ControllerState& state = bench.state();
        // The arguments change the port and device in use, never the loaded configuration; exit
        // setting 0 also stays 0 here.
        EXPECT_EQ(state.config, test.config.value_or(Configuration{}));
        EXPECT_EQ(state.port, test.port);
        EXPECT_EQ(state.port_confirmed, test.port_confirmed);
        EXPECT_EQ(state.device, test.device);
        EXPECT_EQ(state.device_confirmed, test.device_confirmed);
        // Devices 3 and 4 lack it, so it is false for the default device 4 and true for ZT3A20,
        // device 2.
        EXPECT_EQ(state.bit_verify_supported, test.device != 3 && test.device != 4);
        EXPECT_EQ(state.hex_file_name, test.hex_file_name);
        EXPECT_EQ(state.hex_file_ready, !test.hex_file_name.empty());
    }
}

TEST(SaveConfiguration, ReplacesTheFileWholeOrLeavesItAlone) {
    struct RefuseAll : FileOperations {
        bool may_write(const std::string&) override { return false; }
    };
    TemporaryDirectory directory;
    Bench bench;
    bench.state().config = lab_settings;
    const WorkingDirectory inside(directory.path());

    bench.run([](Controller& ctl) { save_configuration(ctl); });
    EXPECT_EQ(directory.read("MORVEX2.CFG"), lab_record);

    // Where file names are case sensitive, a save under the fixed name would now create a second
    // file. The single name in the listing proves that the existing one was replaced.
    std::filesystem::rename(directory.file("MORVEX2.CFG"), directory.file("morvex2.cfg"));
    bench.state().config.startup_port = 1;
    bench.run([](Controller& ctl) { save_configuration(ctl); });
    EXPECT_EQ(directory.names(), std::vector<std::string>{"morvex2.cfg"});
    EXPECT_EQ(directory.read("morvex2.cfg"), with_byte(lab_record, 0, 1));

    // With writing refused, the old bytes must survive and no temporary file may be left in the
    // directory. The defaults are set first so that a write would show.
    RefuseAll read_only;
    bench.state().config = Configuration{};
    bench.run([&](Controller& ctl) { save_configuration(ctl, read_only); });
    EXPECT_EQ(directory.read("morvex2.cfg"), with_byte(lab_record, 0, 1));
    EXPECT_EQ(directory.names(), std::vector<std::string>{"morvex2.cfg"});
}

} // namespace

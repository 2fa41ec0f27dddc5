// The files that scripts write and read: a copy other tools take, rejected files named by
// what they look like, encryption tables, and the configuration file without the screen.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

using namespace std::string_literals;

constexpr int zt5b10_rom = 4096;
constexpr std::string_view no_port = " --port /nonexistent/port --device ZT5B10";

std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string centred(const std::string& text) {
    return std::string(38 - text.size() / 2, ' ') + text;
}

std::string bytes_of(const std::vector<int>& rom, std::size_t size) {
    std::string bytes;
    for (std::size_t index = 0; index < size; ++index) {
        bytes.push_back(static_cast<char>(rom[index]));
    }
    return bytes;
}

class FilesScript : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/morvex-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/wire.log";
        simulator_.emplace(port_, control_, log_);
        for (const char* name : {"demo.hex", "table32.enc"}) {
            std::filesystem::copy_file(std::string(MORVEX_SOURCE_DIR "/examples/") + name,
                                       directory_ + "/" + name);
        }
    }
    void TearDown() override {
        if (simulator_) {
            simulator_->stop();
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator(const std::vector<std::string>& extra = {}) {
        return simulator_->start(extra, directory_);
    }

    void send_control(std::string_view command) const { simulator_->send_control(command); }

    struct Run {
        int status = -1;
        std::string output;
        std::string errors;
    };

    /// A command line run by the shell in the scratch directory, its standard error kept.
    Run shell(const std::string& line, double deadline_seconds = 60) {
        const std::string errors = directory_ + "/stderr.txt";
        HelperProcess command;
        Run result;
        if (!command.start("/bin/sh",
                           {"-c", "cd '" + directory_ + "' && " + line + " 2>'" + errors + "'"})) {
            ADD_FAILURE() << command.error();
            return result;
        }
        const auto status = command.finish(deadline_seconds);
        EXPECT_TRUE(status.has_value()) << line << ": did not end";
        if (status && WIFEXITED(*status)) {
            result.status = WEXITSTATUS(*status);
        }
        result.output = command.output();
        result.errors = read_all(errors);
        return result;
    }

    Run morvex(const std::string& arguments) {
        return shell("exec '" MORVEX_BIN_DIR "/morvex' " + arguments);
    }

    std::string on_port(const std::string& rest) const {
        return rest + " --port '" + port_ + "' --device ZT5B10";
    }

    std::string path(const std::string& name) const { return directory_ + "/" + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    std::optional<LinkedSimulator> simulator_;
    std::string directory_;
    std::string port_;
    std::string control_;
    std::string log_;
};

bool tool_found(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(FilesScript, ACopyFromReadIsPlainIntelHexThatObjcopyAndSrecCatTake) {
    if (!tool_found("objcopy") || !tool_found("srec_cat")) {
        GTEST_SKIP() << "objcopy (binutils) or srec_cat (srecord) is not installed: run "
                        "tools/setup.sh";
    }
    ASSERT_TRUE(start_simulator({"--rom", path("demo.hex")}));
    const Run read = morvex(on_port("read copy.hex"));
    ASSERT_EQ(read.status, 0) << read.errors;
    const std::string copy = read_all(path("copy.hex"));
    for (const std::string& line : text_lines(copy)) {
        EXPECT_EQ(line.rfind(':', 0), 0u) << "every line is a record: " << line;
    }
    const std::vector<int> rom = rom_of_hex(read_all(path("demo.hex")), zt5b10_rom);

    const Run objcopy = shell("objcopy -I ihex -O binary --gap-fill 0xFF copy.hex objcopy.bin");
    ASSERT_EQ(objcopy.status, 0) << objcopy.errors;
    const std::string from_objcopy = read_all(path("objcopy.bin"));
    ASSERT_GT(from_objcopy.size(), 0x110u);
    EXPECT_EQ(from_objcopy, bytes_of(rom, from_objcopy.size()));

    const Run srec_cat = shell("srec_cat copy.hex -intel -fill 0xFF 0 0x1000 -o srec.bin -binary");
    ASSERT_EQ(srec_cat.status, 0) << srec_cat.errors;
    EXPECT_EQ(srec_cat.errors, "") << "no warning about the lines";
    EXPECT_EQ(read_all(path("srec.bin")), bytes_of(rom, rom.size()));

    // --header puts the save dialogue's ten lines above the same records.
    const Run with_header = morvex(on_port("read headed.hex --header"));
    ASSERT_EQ(with_header.status, 0) << with_header.errors;
    const std::vector<std::string> headed = text_lines(read_all(path("headed.hex")));
    ASSERT_GT(headed.size(), 10u);
    const std::vector<std::string> header(headed.begin(), headed.begin() + 10);
    const std::vector<std::string> expected_start = {
        "",
        "",
        centred("Hex file from Norlake Ardentis - MORVEX"),
        "",
        centred(path("headed.hex")),
        centred("Checksum for SZT5B10 is  " + checksum_text(rom)),
    };
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 6), expected_start);
    // The fill and the time depend on the buffer's measure and the clock: their form, centred.
    for (const auto& [line, form] :
         {std::pair{header[6], R"(Fills [0-9]+% of the 4k ROM\.)"},
          std::pair{header[7], R"(File saved at [0-9]{2}:[0-9]{2} on [A-Z][a-z]+day, [0-9]{1,2})"
                               R"((st|nd|rd|th) [A-Z][a-z]+ [0-9]{4})"}}) {
        const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        EXPECT_TRUE(std::regex_match(text, std::regex(form))) << line;
        EXPECT_EQ(line, centred(text));
    }
    EXPECT_EQ(std::vector<std::string>(header.begin() + 8, header.end()),
              (std::vector<std::string>{"", ""}));
    EXPECT_EQ(std::vector<std::string>(headed.begin() + 10, headed.end()), text_lines(copy));
}

TEST_F(FilesScript, ARejectedFileNamesWhatItLooksLike) {
    const std::string elf = "\x7F"
                            "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0"s;
    struct Case {
        const char* file;
        std::string content;
        std::string command;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"ext.hex",
         ":03000000020030CB\r\n:05004000B808F580F195\r\n:020000040000FA\r\n:00000001FF\r\n",
         "program ext.hex", 3, "ext.hex: unsupported record type 04 (line 3)"},
        {"lower.hex", ":03000000020030CB\r\n:05004000b808f580f195\r\n:00000001FF\r\n",
         "program lower.hex", 3, "lower.hex: lower-case hex digits (line 2)"},
        {"image.s19", "S00600004844521B\r\nS1060000020030C6\r\nS9030000FC\r\n", "verify image.s19",
         3, "image.s19: not Intel HEX (looks like S-records)"},
        {"image.bin", elf + std::string(64, '\0'), "auto image.bin", 3,
         "image.bin: not Intel HEX (looks like binary)"},
        {"short.enc", data_record(0, std::vector<int>{0x5B, 0x2E}) + "\r\n",
         "verify demo.hex --encryption on --encryption-table short.enc", 3,
         "short.enc: No Terminator Record Found"},
        {"long.enc", data_record(0x1F, std::vector<int>{0x11, 0x22}) + "\r\n:00000001FF\r\n",
         "verify demo.hex --encryption on --encryption-table long.enc", 3,
         "long.enc: File Exceeds 32 bytes."},
        {"table.enc", data_record(0, std::vector<int>{0x5B, 0x2E}) + "\r\n:00000001FF\r\n",
         "verify demo.hex --encryption-table table.enc", 2,
         "--encryption-table needs encryption mode (--encryption on, or the configuration's)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.content);
        const Run result = morvex(c.command + std::string(no_port));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errors, "morvex: " + std::string(c.error) + "\n");
    }
}

TEST_F(FilesScript, ATableThatLoadsEncryptsTheVerifyStream) {
    ASSERT_TRUE(start_simulator());
    const Run verify = morvex(on_port("verify demo.hex --verify defined --encryption on "
                                      "--encryption-table table32.enc"));
    EXPECT_EQ(verify.status, 1) << "a blank part is not the image: " << verify.errors;

    // The stream starts with all sixteen locations from 0000, each byte through the table:
    // the defined-locations form would send 0000 to 0002 plain. (How many records go out
    // before the part's failure stops the stream depends on when its answer comes.)
    const std::vector<int> rom = rom_of_hex(read_all(path("demo.hex")), zt5b10_rom);
    const std::vector<int> table = rom_of_hex(read_all(path("table32.enc")), 32);
    std::vector<int> encrypted(16);
    for (std::size_t at = 0; at < encrypted.size(); ++at) {
        encrypted[at] = rom[at] ^ table[at % 32] ^ 0xFF;
    }
    const std::string expected = data_record(0, encrypted);
    const std::string sent = joined(read_wire_log(log_), "pc");
    const auto verify_at = sent.find(" VERIFY ");
    ASSERT_NE(verify_at, std::string::npos) << printable(sent);
    const auto records_at = sent.find(':', verify_at);
    ASSERT_NE(records_at, std::string::npos) << printable(sent);
    EXPECT_EQ(sent.substr(records_at, expected.size()), expected) << printable(sent);
}

TEST_F(FilesScript, ConfigSetWritesTheRecordThatConfigShowReads) {
    const Run set = morvex("config set device zt6b20");
    EXPECT_EQ(set.status, 0) << set.errors;
    EXPECT_EQ(morvex("config set verify defined").status, 0);
    const Run show = morvex("config show");
    EXPECT_EQ(show.status, 0) << show.errors;
    EXPECT_EQ(show.output, "port ask\n"
                           "device ZT6B20\n"
                           "hex-file ask\n"
                           "exit-setting 4800,N,8,1\n"
                           "verify defined\n"
                           "prompt-on-exit on\n"
                           "encryption off\n");
    const std::string record = read_all(path("MORVEX2.CFG"));
    ASSERT_EQ(record.size(), 265u);
    EXPECT_EQ(record.substr(0, 6), "\0\0\x03\0\x05\0"s);
    EXPECT_EQ(record.substr(262), "\0\x01\0"s);

    const Run refused = morvex("config set baud 9600");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errors.find("port, device, hex-file, exit-setting, verify, "
                                  "prompt-on-exit, encryption"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(read_all(path("MORVEX2.CFG")), record);
}

} // namespace

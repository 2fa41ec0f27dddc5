// The real controller with its built-in programmer: settings typed into the configuration
// menu and saved with "S" in one run start the next run on that port and device with that
// file loaded, without a question.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

using namespace std::string_literals;

constexpr Step main_menu = {"main menu", 56, 23, "F10.", ""};
constexpr Step setup_menu = {"setup menu", 4, 22, "Select Port", "\x1bOR"}; // F3
constexpr Step configuration_menu = {"configuration menu", 23, 16, "Firmware Rev: ", "AABB"};
constexpr Step port_two = {"port 2 in the menu", 34, 5, "2 ", ""};
constexpr Step device_zt6b20 = {"ZT6B20 in the menu", 34, 6, "ZT6B20", "C"};
constexpr Step start_up_file_prompt = {"start-up file prompt", 1, 22,
                                       " Enter File Name :", "demo\r"};
constexpr Step file_in_menu = {"the file in the menu", 34, 7, "DEMO.HEX", "S"};

constexpr std::string_view f9 = "\x1b[20~";

std::string read_whole_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The sum of a ROM of rom_size bytes holding the records' bytes, FF elsewhere.
std::string checksum_of(const std::string& hex_text, int rom_size) {
    int sum = 0xFF * rom_size;
    std::size_t start = 0;
    while (start < hex_text.size()) {
        std::size_t end = hex_text.find('\n', start);
        end = end == std::string::npos ? hex_text.size() : end;
        const std::string line = hex_text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") {
            continue;
        }
        const int count = std::stoi(line.substr(1, 2), nullptr, 16);
        for (int index = 0; index < count; ++index) {
            const auto at = static_cast<std::size_t>(9 + 2 * index);
            sum += std::stoi(line.substr(at, 2), nullptr, 16) - 0xFF;
        }
    }
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(sum & 0xFFFF));
    return text;
}

class MorvexConfiguration : public ControllerSession {
  protected:
    MorvexConfiguration() : ControllerSession("morvex-config") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }

    void leave(VtermTerminal& session) {
        ASSERT_TRUE(::reach(session, main_menu));
        session.type(f10);
        ASSERT_TRUE(::reach(session, exit_question));
        session.type(exit_question.keys);
        expect_clean_exit(session);
    }
};

TEST_F(MorvexConfiguration, SavedSettingsStartTheNextRunWithoutAQuestion) {
    // First run: every start-up question answered, then F9, F3, COM2, ZT6B20, the file, S.
    ASSERT_TRUE(start_controller({"--simulate"}));
    ASSERT_TRUE(pass_steps(terminal, start_up));
    ASSERT_TRUE(reach(main_menu));
    terminal.type(f9);
    const Step to_the_file[] = {setup_menu,    configuration_menu,   port_two,
                                device_zt6b20, start_up_file_prompt, file_in_menu};
    ASSERT_TRUE(pass_steps(terminal, to_the_file));
    ASSERT_NO_FATAL_FAILURE(leave(terminal));

    // The record as typed: COM2, device 3, the exit setting shown as 5, the name, verify
    // all locations, prompt on exit, encryption off.
    const std::string saved = read_whole_file(directory_ + "/MORVEX2.CFG");
    const std::string expected =
        "\x02\x00\x03\x00\x05\x00\x08"s + "DEMO.HEX" + std::string(247, '\0') + "\x01\x01\x00"s;
    ASSERT_EQ(expected.size(), 265u);
    EXPECT_EQ(saved, expected);

    // Second run: straight to the main menu, nothing typed, on COM2 with the 8k device's
    // checksum of the file.
    VtermTerminal second;
    VtermTerminal::Options options;
    options.arguments = {"--simulate"};
    options.working_directory = directory_;
    options.environment = {"MORVEX_ESCDELAY=50"};
    ASSERT_TRUE(second.start(MORVEX_BIN_DIR "/morvex", options)) << second.error();
    ASSERT_TRUE(::reach(second, main_menu)) << second.dump();
    EXPECT_EQ(second.text(20, 25, 8), "DEMO.HEX");
    const std::string checksum = checksum_of(read_whole_file(directory_ + "/demo.hex"), 8192);
    EXPECT_EQ(second.text(56, 25, 5), checksum);
    EXPECT_EQ(second.text(68, 17, 1), "2") << "the port in the connector";
    ASSERT_NO_FATAL_FAILURE(leave(second));
}

// The DOS-style arguments after the long options, in lower case: both choosers start on
// what they name and the file is loaded without its prompt.
TEST_F(MorvexConfiguration, ArgumentsPreselectPortAndDeviceAndLoadTheFile) {
    ASSERT_TRUE(start_controller({"--simulate", "demo.hex", "/com2", "zt6b20"}));
    ASSERT_TRUE(reach(port_chooser));
    EXPECT_EQ(terminal.text(68, 17, 1), "2") << "COM2 preselected";
    terminal.type("\r");
    ASSERT_TRUE(reach(device_chooser));
    terminal.type("\r");
    ASSERT_TRUE(reach(main_menu));
    EXPECT_EQ(terminal.text(20, 25, 8), "DEMO.HEX");
    EXPECT_EQ(terminal.text(56, 25, 5),
              checksum_of(read_whole_file(directory_ + "/demo.hex"), 8192))
        << "the 8k ZT6B20 was preselected";
    ASSERT_NO_FATAL_FAILURE(leave(terminal));
    EXPECT_FALSE(std::filesystem::exists(directory_ + "/MORVEX2.CFG"));
}

} // namespace

// The full screen with serial numbers from a database file: F5 writes the part's own
// number into it, shows the number while the part is programmed, and puts the buffer
// back once the pass has ended.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

constexpr std::string_view f5 = "\x1b[15~";
constexpr double pass_seconds = 30;

// Adds demo.hex to the session's directory, which is also the controller's working directory, so
// the file prompt can find it by its short name.
class MorvexSerialScreen : public SimulatorSession {
  protected:
    MorvexSerialScreen() : SimulatorSession("morvex-serial-screen") {}

    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the copy below would go on with an empty directory_.
        ASSERT_NO_FATAL_FAILURE(SimulatorSession::SetUp());
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
    }

    std::vector<int> demo_image() const {
        std::ifstream demo(directory_ + "/demo.hex", std::ios::binary);
        return rom_of_hex(std::string(std::istreambuf_iterator<char>(demo), {}), 4096);
    }
};

TEST_F(MorvexSerialScreen, F5GivesThePartItsNumberOnScreenAndInItsRom) {
    ASSERT_TRUE(start_simulator());
    ASSERT_TRUE(
        start_controller({"--serial-at", "0FF0", "--serial-format", "le16", "--serial-start", "517",
                          "--production-db", directory_ + "/floor.db"}));
    constexpr Step demo_file = {"hex file prompt", 1, 22, " Enter File Name :", "demo\r"};
    const Step start[] = {port_chooser, device_chooser, demo_file};
    ASSERT_TRUE(pass_steps(terminal, start));
    ASSERT_TRUE(terminal.wait_until([&] { return menu_shown() && lamps_all("░░░"); }, step_seconds))
        << "the main menu";
    const std::vector<int> image = demo_image();
    const std::string file_checksum = checksum_text(image);
    // Taken before the pass as the baseline; the same text must be back on the screen after it.
    ASSERT_EQ(checksum_shown(terminal), file_checksum);

    terminal.type(f5);
    ASSERT_TRUE(terminal.wait_for_text(35, 21, "Secure ROM ?", step_seconds));
    terminal.type("n");
    ASSERT_TRUE(terminal.wait_for_text(29, 21, "Start Program Sequence ?", step_seconds));
    terminal.type("y");
    // The trailing blanks rule out a longer number that begins with 517. This wait must come
    // before the one for the next question, because the number is on show only during the pass.
    ASSERT_TRUE(terminal.wait_for_text(67, 22, "S/N 517       ", pass_seconds));
    // The pass has ended when the sequence asks for the next part.
    ASSERT_TRUE(terminal.wait_for_text(29, 21, "Start Program Sequence ?", pass_seconds));
    EXPECT_EQ(terminal.text(62, 6, 3), "███") << "COMPLETE";
    EXPECT_EQ(checksum_shown(terminal), file_checksum) << "the buffer is the file's again";

    const std::string dump = control_and_dump({});
    const std::size_t rom = dump.find("\nrom\n");
    ASSERT_NE(rom, std::string::npos) << dump;
    std::vector<int> part = image;
    // le16 puts the low byte first: 517 is 0x0205, so 0x05 goes to 0x0FF0 and 0x02 to 0x0FF1.
    part[0x0FF0] = 517 & 0xFF;
    part[0x0FF1] = 517 >> 8;
    // The text still begins with the "rom" heading, which rom_of_hex skips because it is not a
    // record.
    EXPECT_EQ(rom_of_hex(dump.substr(rom), 4096), part);

    // The program is left by its own keys, back to the menu and through the exit question, so that
    // the clean exit can be checked.
    terminal.type("q");
    ASSERT_TRUE(terminal.wait_until([&] { return menu_shown(); }, step_seconds));
    terminal.type(f10);
    ASSERT_TRUE(reach(exit_question));
    terminal.type("y");
    expect_clean_exit(terminal);
}

} // namespace

// The real controller with its built-in programmer: a hex file read from the main menu,
// shown in the buffer viewer, saved from there, and read back, as a user would do it.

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

// The menu is drawn again only after a command, once the controller has thrown away the
// keys typed meanwhile: the next key is typed when it is back.
constexpr Step main_menu = {"main menu", 56, 23, "F10.", ""};

constexpr std::string_view f1 = "\x1bOP";
constexpr std::string_view f2 = "\x1bOQ";
constexpr std::string_view f6 = "\x1b[17~";
constexpr std::string_view f8 = "\x1b[19~";

constexpr std::string_view name_prompt = " Enter File Name :";
constexpr std::string_view overwrite_question = "File Exists - OverWrite Y/N";
constexpr int prompt_row = 22;

// The device that Enter picks: its part number in saved headers, and its ROM.
constexpr std::string_view part_number = "SZT5B10";
constexpr int rom_size = 4096;

// The first two records of examples/demo.hex as the viewer draws their lines: the one at
// 0000 (three bytes, the rest unwritten) and the one at 0030.
constexpr std::string_view first_line =
    "  0000   02 00 30 .. .. .. .. .. .. .. .. .. .. .. .. ..   ..0.............";
constexpr int first_line_row = 2;
constexpr std::string_view line_at_0030 =
    "  0030   75 81 60 90 01 00 78 00 E8 93 F5 90 12 00 50 08";
constexpr int line_at_0030_row = 5;

std::string read_whole_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The checksum the status line must show for a hex image, worked out here from the
// records themselves.
std::string expected_checksum(const std::string& hex_text) {
    return checksum_text(rom_of_hex(hex_text, rom_size));
}

std::vector<std::string> lines_of(const std::string& text, std::string_view end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t found = 0;
    while ((found = text.find(end, start)) != std::string::npos) {
        lines.push_back(text.substr(start, found - start));
        start = found + end.size();
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class MorvexFiles : public ControllerSession {
  protected:
    MorvexFiles() : ControllerSession("morvex-files") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControllerSession::SetUp());
        std::filesystem::copy_file(MORVEX_SOURCE_DIR "/examples/demo.hex",
                                   directory_ + "/demo.hex");
        ASSERT_TRUE(start_controller({"--simulate"}));
    }

    // Types a name at the file name prompt once the prompt is there.
    ::testing::AssertionResult answer_name_prompt(std::string_view name) {
        if (!terminal.wait_for_text(1, prompt_row, name_prompt, step_seconds)) {
            return ::testing::AssertionFailure() << "never saw the file name prompt";
        }
        terminal.type(name);
        terminal.type("\r");
        return ::testing::AssertionSuccess();
    }

    std::string source_field() const { return buffer_source_shown(terminal); }
    std::string checksum_field() const { return checksum_shown(terminal); }

    // Waits until the status line names the source with the checksum.
    ::testing::AssertionResult status_shows(std::string_view source, std::string_view checksum) {
        if (terminal.wait_until(
                [&] { return source_field() == source && checksum_field() == checksum; },
                step_seconds)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the status line shows \"" << source_field() << "\" and \"" << checksum_field()
               << "\", not \"" << source << "\" and \"" << checksum << "\"";
    }

    ::testing::AssertionResult viewer_shows_demo() {
        if (!terminal.wait_for_text(2, first_line_row, first_line, step_seconds)) {
            return ::testing::AssertionFailure() << "the viewer does not show the record at 0000";
        }
        if (terminal.text(2, line_at_0030_row, static_cast<int>(line_at_0030.size())) !=
            line_at_0030) {
            return ::testing::AssertionFailure() << "the viewer does not show the record at 0030";
        }
        return ::testing::AssertionSuccess();
    }

    // Through start-up, then F6 with the demonstration file's name typed in lower case
    // without its extension, then F8: the viewer shows the file.
    void read_and_view_demo(const std::string& checksum) {
        ASSERT_TRUE(pass_steps(terminal, start_up));
        ASSERT_TRUE(reach(main_menu));
        terminal.type(f6);
        EXPECT_TRUE(terminal.wait_for_text(67, 5, "demo.hex", step_seconds)) << "the file list";
        ASSERT_TRUE(answer_name_prompt("demo"));
        ASSERT_TRUE(status_shows("DEMO.HEX", checksum));
        ASSERT_TRUE(reach(main_menu));
        terminal.type(f8);
        ASSERT_TRUE(viewer_shows_demo());
    }
};

TEST_F(MorvexFiles, ReadViewSaveAndReadBack) {
    const std::string checksum = expected_checksum(read_whole_file(directory_ + "/demo.hex"));
    ASSERT_NO_FATAL_FAILURE(read_and_view_demo(checksum));

    // F1 in the viewer saves under a new name.
    terminal.type(f1);
    ASSERT_TRUE(answer_name_prompt("copy"));
    ASSERT_TRUE(status_shows("COPY.HEX", checksum));
    const std::string saved_path = directory_ + "/COPY.HEX";
    ASSERT_TRUE(std::filesystem::exists(saved_path)) << "no " << saved_path;

    const std::string saved = read_whole_file(saved_path);
    const std::vector<std::string> crlf_lines = lines_of(saved, "\r\n");
    EXPECT_EQ(lines_of(saved, "\n").size(), crlf_lines.size()) << "a line ends in LF alone";
    ASSERT_GE(crlf_lines.size(), 11U) << saved;
    EXPECT_EQ(crlf_lines[0], "");
    EXPECT_EQ(crlf_lines[1], "");
    EXPECT_EQ(trimmed(crlf_lines[2]), "Hex file from Norlake Ardentis - MORVEX");
    EXPECT_EQ(trimmed(crlf_lines[4]), saved_path);
    EXPECT_EQ(trimmed(crlf_lines[5]),
              "Checksum for " + std::string(part_number) + " is  " + checksum);
    // The demonstration image's 64 bytes, in whole hundredths of the 4 KiB ROM.
    EXPECT_EQ(trimmed(crlf_lines[6]), "Fills 1% of the 4k ROM.");
    EXPECT_EQ(trimmed(crlf_lines[7]).rfind("File saved at ", 0), 0U) << crlf_lines[7];
    EXPECT_EQ(crlf_lines[10].front(), ':') << "the records follow the header";
    EXPECT_EQ(crlf_lines.back(), ":00000001FF");
    EXPECT_EQ(expected_checksum(saved), checksum) << "the saved records hold other bytes";

    // Flushed, so that what comes next can only come from the saved file.
    terminal.type(f2);
    ASSERT_TRUE(status_shows(" ***** EMPTY *****", "----"));
    terminal.type(f10);
    ASSERT_TRUE(reach(main_menu));

    terminal.type(f6);
    ASSERT_TRUE(answer_name_prompt("copy"));
    ASSERT_TRUE(status_shows("COPY.HEX", checksum));
    ASSERT_TRUE(reach(main_menu));
    terminal.type(f8);
    EXPECT_TRUE(viewer_shows_demo());
}

// A name typed in upper case finds the file of any case: the file itself is replaced,
// with no second file beside it.
TEST_F(MorvexFiles, OverwriteAnsweredYesReplacesTheFileOfAnyCase) {
    const std::string checksum = expected_checksum(read_whole_file(directory_ + "/demo.hex"));
    ASSERT_NO_FATAL_FAILURE(read_and_view_demo(checksum));

    terminal.type(f1);
    ASSERT_TRUE(answer_name_prompt("DEMO"));
    ASSERT_TRUE(terminal.wait_for_text(20, prompt_row, overwrite_question, step_seconds));
    terminal.type("y");
    // The question goes once the file is written.
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return terminal.text(20, prompt_row, static_cast<int>(overwrite_question.size())) !=
                   overwrite_question;
        },
        step_seconds));

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"demo.hex"});
    const std::vector<std::string> lines =
        lines_of(read_whole_file(directory_ + "/demo.hex"), "\r\n");
    ASSERT_GE(lines.size(), 6U);
    EXPECT_EQ(trimmed(lines[2]), "Hex file from Norlake Ardentis - MORVEX");
    EXPECT_EQ(trimmed(lines[5]), "Checksum for " + std::string(part_number) + " is  " + checksum);
    EXPECT_TRUE(status_shows("DEMO.HEX", checksum));
}

} // namespace

// The controller's scripts against the simulated programmer on a paced line, which behaves
// as a real one: the controller's bytes cross at 4800 baud, and the programmer sends at
// that rate whether or not the controller reads. A read survives the controller being
// stopped for longer than the port holds, by XOFF and XON; a programming run takes the
// line's time.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

constexpr int rom_size = 8192; // ZT6B20
constexpr std::int64_t byte_us = 10'000'000 / 4800;
// A full image is about 48 s of line each way; a read held for 20 s more than that.
constexpr double transfer_seconds = 180;

constexpr char xon = 0x11;
constexpr char xoff = 0x13;
constexpr std::string_view end_record = ":00000001FF";

// Every location defined, each record's bytes different from its neighbours'.
std::vector<int> full_rom() {
    std::vector<int> rom;
    rom.reserve(rom_size);
    for (int address = 0; address < rom_size; ++address) {
        rom.push_back((address * 7 + address / 256) & 0xFF);
    }
    return rom;
}

std::string hex_text_of(const std::vector<int>& rom) {
    std::string text;
    for (std::size_t address = 0; address < rom.size(); address += 16) {
        text +=
            data_record(static_cast<int>(address), std::span<const int>(rom).subspan(address, 16)) +
            "\r\n";
    }
    return text + std::string(end_record) + "\r\n";
}

// One byte of the transcript with the time it finished crossing: a run is timed by its
// first byte, and the others follow it back to back.
struct TimedByte {
    std::int64_t time_us;
    char byte;
};

// The simulator's transcript as it grows: each look reads only the lines added since the
// last, so that waiting on a transcript of tens of thousands of runs stays cheap.
class Transcript {
  public:
    void follow(std::string path) { path_ = std::move(path); }
    void update() {
        std::ifstream file(path_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(read_));
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        const auto end = text.rfind('\n');
        if (end == std::string::npos) {
            return;
        }
        read_ += end + 1;
        for (const WireRun& run : parse_wire_log(std::string_view(text).substr(0, end + 1))) {
            lost_ += run.lost;
            auto& bytes = run.direction == WireDirection::pc_to_programmer ? pc_ : programmer_;
            for (std::size_t index = 0; index < run.bytes.size(); ++index) {
                bytes.push_back(
                    {run.time_us + static_cast<std::int64_t>(index) * byte_us, run.bytes[index]});
            }
        }
    }

    const std::vector<TimedByte>& pc() const { return pc_; }
    const std::vector<TimedByte>& programmer() const { return programmer_; }
    std::size_t lost() const { return lost_; }

  private:
    std::string path_;
    std::size_t read_ = 0;
    std::vector<TimedByte> pc_;
    std::vector<TimedByte> programmer_;
    std::size_t lost_ = 0;
};

std::string text_of(const std::vector<TimedByte>& bytes, std::size_t from = 0) {
    std::string text;
    for (std::size_t index = from; index < bytes.size(); ++index) {
        text.push_back(bytes[index].byte);
    }
    return text;
}

class PacedLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The real line both ways: the controller keeps to the line rate itself, too.
        ::unsetenv("MORVEX_LINE_PACE");
        std::string pattern = "/tmp/morvex-paced-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        port_ = directory_ + "/port";
        control_ = directory_ + "/control";
        log_ = directory_ + "/wire.log";
        transcript.follow(log_);
        image_ = directory_ + "/full.hex";
        std::ofstream image(image_, std::ios::binary);
        image << hex_text_of(full_rom());
        ASSERT_TRUE(image.flush());
    }
    void TearDown() override {
        if (HasFailure()) {
            // The end of the transcript, where a transfer went wrong.
            std::ifstream file(log_);
            std::vector<std::string> lines;
            for (std::string line; std::getline(file, line);) {
                lines.push_back(line);
            }
            const std::size_t from = lines.size() > 60 ? lines.size() - 60 : 0;
            for (std::size_t index = from; index < lines.size(); ++index) {
                std::cerr << lines[index] << '\n';
            }
        }
        if (!simulator_.wait_for_exit(0)) {
            simulator_.signal(SIGTERM);
            if (!simulator_.wait_for_exit(step_seconds)) {
                simulator_.signal(SIGKILL);
                simulator_.wait_for_exit(step_seconds);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    ::testing::AssertionResult start_simulator(const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"--pace", "--link", port_,      "--control", control_,
                                              "--log",  log_,     "--device", "ZT6B20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (!simulator_.start(MORVEX_BIN_DIR "/morvex-sim", arguments)) {
            return ::testing::AssertionFailure() << simulator_.error();
        }
        if (!simulator_.wait_for_line("morvex-sim: ", step_seconds)) {
            return ::testing::AssertionFailure() << "morvex-sim never named its port";
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult start_controller(HelperProcess& controller,
                                                std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--port", port_, "--device", "ZT6B20"});
        if (!controller.start(MORVEX_BIN_DIR "/morvex", arguments, directory_)) {
            return ::testing::AssertionFailure() << controller.error();
        }
        return ::testing::AssertionSuccess();
    }

    /// Waits until the transcript satisfies the predicate, looking each time it grows.
    bool wait_for_transcript(const std::function<bool(const Transcript&)>& holds, double seconds) {
        return wait_for_file(
            log_,
            [&] {
                transcript.update();
                return holds(transcript);
            },
            seconds);
    }

    std::string directory_;
    std::string port_;
    std::string control_;
    std::string log_;
    std::string image_;
    HelperProcess simulator_;
    Transcript transcript;
};

TEST_F(PacedLine, AReadOutlastsAControllerStoppedForTwentySecondsWithXoffAndXon) {
    ASSERT_TRUE(start_simulator({"--rom", image_}));
    HelperProcess read;
    const std::string copy = directory_ + "/copy.hex";
    ASSERT_TRUE(start_controller(read, {"read", copy}));
    const auto read_under_way = [](std::size_t bytes) {
        return [bytes](const Transcript& wire) {
            const auto start = text_of(wire.programmer()).find(":10000000");
            return start != std::string::npos && wire.programmer().size() - start >= bytes;
        };
    };
    // About two seconds into the read, stopped until 20 s of line have gone by.
    ASSERT_TRUE(wait_for_transcript(read_under_way(960), step_seconds * 3));
    read.signal(SIGSTOP);
    const std::size_t sent_before_stop = transcript.programmer().size();
    const bool held = wait_for_transcript(
        [&](const Transcript& wire) {
            return wire.programmer().size() + wire.lost() >= sent_before_stop + 9600;
        },
        step_seconds * 6);
    read.signal(SIGCONT);
    ASSERT_TRUE(held);

    const auto status = read.finish(transfer_seconds);
    ASSERT_TRUE(status.has_value()) << "the read did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read.output();
    EXPECT_NE(read.output().find("read ZT6B20 "), std::string::npos) << read.output();
    EXPECT_NE(read.output().find(" complete"), std::string::npos) << read.output();
    std::ifstream file(copy, std::ios::binary);
    const std::string copied{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
    EXPECT_EQ(rom_of_hex(copied, rom_size), full_rom()) << "every byte of the ROM";

    transcript.update();
    EXPECT_EQ(transcript.lost(), 0u);
    const std::string sent = text_of(transcript.pc());
    const auto command = sent.find(" READ DEV");
    ASSERT_NE(command, std::string::npos) << printable(sent);
    const auto paused = sent.find(xoff, command);
    ASSERT_NE(paused, std::string::npos) << printable(sent.substr(command));
    const auto resumed = sent.find(xon, paused);
    ASSERT_NE(resumed, std::string::npos) << printable(sent.substr(command));
    // The programmer stops within a couple of byte times of the XOFF's arrival, however
    // soon the controller has room again.
    const std::int64_t held_from = transcript.pc()[paused].time_us;
    const std::int64_t held_to = transcript.pc()[resumed].time_us;
    const auto sent_while_held =
        std::count_if(transcript.programmer().begin(), transcript.programmer().end(),
                      [&](const TimedByte& entry) {
                          return entry.time_us > held_from && entry.time_us <= held_to;
                      });
    EXPECT_LE(sent_while_held, 2);
}

TEST_F(PacedLine, AProgramOfTheFullImageTakesTheLinesTime) {
    ASSERT_TRUE(start_simulator({}));
    HelperProcess program;
    ASSERT_TRUE(start_controller(program, {"program", image_}));
    const auto status = program.finish(transfer_seconds);
    ASSERT_TRUE(status.has_value()) << "the programming run did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
    EXPECT_NE(program.output().find(" complete"), std::string::npos) << program.output();

    transcript.update();
    const std::string sent = text_of(transcript.pc());
    const auto first = sent.find(":10", sent.find(" PROGRAM "));
    const auto end = sent.find(end_record, first);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::size_t last = end + end_record.size() - 1;
    const std::int64_t span_us = transcript.pc()[last].time_us - transcript.pc()[first].time_us;
    // 10 bits a byte at 4800 baud for every byte after the first, less one per cent (the
    // simulator rounds a byte time down to whole microseconds).
    const double wire_us = static_cast<double>(last - first) * 10'000'000.0 / 4800.0;
    EXPECT_GE(static_cast<double>(span_us), wire_us * 0.99);
    EXPECT_GT(span_us, 40'000'000);
    EXPECT_EQ(transcript.lost(), 0u);
}

} // namespace

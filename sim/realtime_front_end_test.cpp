/*
 * Drives the real-time front end through a real pseudo-terminal: run() serves the master side on a
 * thread of its own, while the test plays the controller on the slave side through Port. A run
 * ends by "quit" on the control FIFO, by stop(), or by a replay that fails. What crossed and when
 * is judged from the wire transcript, which timed_bytes(), joined() and lost_in() take apart. The
 * paced tests of the model share the PacedFrontEnd fixture, whose start() has to come before the
 * port is used. Elapsed time is checked as a lower bound, since a busy machine can stretch it.
 */
#include "sim/realtime_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
#include <regex>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/link_constants.h"
#include "sim/builtin_programmer.h"
#include "sim/hex_records.h"
#include "sim/pseudo_terminal.h"
#include "sim/replay_model.h"
#include "sim/transcript.h"

namespace {

// A port opened the way the controller opens it: raw, no flow control.
class Port {
  public:
    // O_NONBLOCK makes a read with nothing waiting return at once, which take_waiting() needs to
    // end its loop. O_NOCTTY keeps the terminal from becoming the test process's controlling
    // terminal.
    explicit Port(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios settings{};
        if (descriptor_ >= 0 && tcgetattr(descriptor_, &settings) == 0) {
            // Raw mode stops the terminal layer from echoing, from translating CR and LF, and from
            // acting on XON and XOFF itself, so both sides see the bytes exactly as they were
            // written.
            cfmakeraw(&settings);
            tcsetattr(descriptor_, TCSANOW, &settings);
        }
    }
    ~Port() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    bool is_open() const { return descriptor_ >= 0; }
    void send(std::string_view text) {
        // A short write counts as a failure, because a non-blocking descriptor may take just part
        // of the text. The assertion leaves send() alone, so the calling test runs on after it has
        // been recorded.
        ASSERT_EQ(::write(descriptor_, text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    /// Reads until the text has arrived; gives up after a generous bound so that a
    /// broken simulator fails the test instead of hanging it.
    std::string receive_until(std::string_view wanted) {
        // The result can hold more than the wanted text, since a read takes whatever has come, and
        // after ten seconds it holds whatever came without it. Callers therefore check the result
        // itself.
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.find(wanted) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd descriptor{descriptor_, POLLIN, 0};
            // Waiting at most 100 ms at a time brings the loop back to its deadline even when
            // nothing arrives.
            if (::poll(&descriptor, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
                if (count > 0) {
                    received.append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
        return received;
    }
    /// Everything waiting now, without waiting for more.
    std::string take_waiting() {
        std::string received;
        char buffer[4096];
        // Ends on 0 as well as on -1, which is what the non-blocking descriptor gives once it is
        // empty.
        for (ssize_t count = 0; (count = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
        return received;
    }

  private:
    // Owned: closed by the destructor, and negative when the open failed.
    int descriptor_;
};

// Unpaced run over two port sessions, with the control lines sent after the second one.
TEST(RealtimeFrontEnd, ServesAPortKeepsATranscriptAndObeysItsControlFifo) {
    const std::string log_path = ::testing::TempDir() + "/sim_front_end.log";
    const std::string control_path = ::testing::TempDir() + "/sim_front_end.fifo";
    const std::string dump_path = ::testing::TempDir() + "/sim_front_end.dump";
    auto terminal = PseudoTerminal::open();
    ASSERT_TRUE(terminal.ok()) << terminal.error().what;
    ProgrammerModel model;
    RealtimeFrontEnd front_end(model, terminal.value().master(),
                               FrontEndOptions{false, log_path, control_path});
    ASSERT_TRUE(front_end.open().ok());
    std::thread thread([&] { front_end.run(); });
    {
        Port port(terminal.value().slave_path());
        ASSERT_TRUE(port.is_open());
        // Waiting for "RESET" alone may leave the CR and LF behind it for the next read, so the
        // checks here search the received text instead of comparing it whole.
        EXPECT_NE(port.receive_until("RESET").find("RESET"), std::string::npos);
        port.send(" IM CLEVER ");
        EXPECT_NE(port.receive_until("PROG READY\r\n").find("PROG READY\r\n"), std::string::npos);
    }
    {
        // The controller closed its port and opens it again: the programmer is still there.
        Port port(terminal.value().slave_path());
        port.send("LEDSTATUS");
        // 0x1A ends the answer, so waiting for it brings in the whole text before the search.
        EXPECT_NE(port.receive_until("\x1A").find("Ardentis"), std::string::npos);
    }
    {
        // The stream's own scope matters: closing it flushes the lines into the FIFO. Were it
        // still open at the join below, "quit" could sit in its buffer and the thread would not
        // end.
        std::ofstream control(control_path);
        control << "secure 2\ndump " << dump_path << "\nquit\n";
    }
    // Once run() has returned, the dump asked for before "quit" can be read, and so can the
    // finished transcript.
    thread.join();
    std::ifstream dump(dump_path);
    std::string line;
    std::getline(dump, line);
    EXPECT_EQ(line, "device ZT5B10");
    // The dump's second line is read and dropped; the third one shows that "secure 2" took effect
    // before the dump.
    std::getline(dump, line);
    std::getline(dump, line);
    EXPECT_EQ(line, "security-bit-2 yes");

    std::ifstream log(log_path);
    // A time in milliseconds with three decimals, the direction, then the bytes in hex, as in
    // "10.000 pc 20 49".
    const std::regex format("[0-9]+\\.[0-9]{3} (pc|prog)( [0-9A-F]{2})+");
    int pc_lines = 0;
    while (std::getline(log, line)) {
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        pc_lines += line.find(" pc ") != std::string::npos ? 1 : 0;
    }
    // The two commands were sent with an answer between them, so they cannot share one run; a
    // command may still be split over several.
    EXPECT_GE(pc_lines, 2);
    std::remove(log_path.c_str());
    std::remove(dump_path.c_str());
}

TEST(BuiltinProgrammer, OffersAPortWithAFeederSocketThatTakesAnyType) {
    auto started = BuiltinProgrammer::start();
    ASSERT_TRUE(started.ok()) << started.error().what;
    Port port(started.value()->port_path());
    ASSERT_TRUE(port.is_open());
    port.send(" NORLAKE SCZT3A20 BLANK");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("BLANK CHECK COMPLETE"), std::string::npos);
    // One data byte 00 at address 0, then the end record. The part is no longer blank after it, so
    // the blank check that follows can pass only on another part.
    port.send(" NORLAKE SCZT3A20 PROGRAM :0100000000FF:00000001FF");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("PROGRAM COMPLETE"), std::string::npos);
    port.send(" NORLAKE SCZT3A20 BLANK");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("BLANK CHECK COMPLETE"), std::string::npos)
        << "a fresh part after a completed programming";
}

// One byte of the transcript with the time it finished crossing: a run's time is its
// first byte's, and the others follow it back to back.
struct TimedByte {
    std::int64_t time_us;
    WireDirection direction;
    char byte;
};

// Spreads each run over its bytes: three bytes in a run at 1000 us, with 2083 us a byte, get 1000,
// 3083 and 5166. Lost bytes have no entry, as a run holds just their count.
std::vector<TimedByte> timed_bytes(const std::vector<WireRun>& runs, std::int64_t byte_us) {
    std::vector<TimedByte> bytes;
    for (const WireRun& run : runs) {
        for (std::size_t index = 0; index < run.bytes.size(); ++index) {
            bytes.push_back({run.time_us + static_cast<std::int64_t>(index) * byte_us,
                             run.direction, run.bytes[index]});
        }
    }
    return bytes;
}

// Joins the runs of one direction, so that a test does not depend on how the bytes were split into
// runs.
std::string joined(const std::vector<WireRun>& runs, WireDirection direction) {
    std::string bytes;
    for (const WireRun& run : runs) {
        if (run.direction == direction) {
            bytes += run.bytes;
        }
    }
    return bytes;
}

std::size_t lost_in(const std::vector<WireRun>& runs) {
    std::size_t lost = 0;
    for (const WireRun& run : runs) {
        lost += run.lost;
    }
    return lost;
}

// What a read of a blank part sends, the end record and 0x1A included.
std::string blank_read(int rom_size) {
    std::string text;
    const std::vector<std::uint8_t> erased(16, 0xFF);
    // Sixteen bytes a record: 4096 bytes make 256 records, the last at address 0FF0, and 8192
    // bytes make 512.
    for (int address = 0; address < rom_size; address += 16) {
        text += data_record(address, erased) + "\r\n";
    }
    return text + std::string(Link::end_record) + "\r\n" + Link::end_of_text;
}

constexpr std::string_view reset_text = "MORVEX RESET\r\n";

// The simulator on a paced line, served from a thread of its own, and the controller's
// port on it.
class PacedFrontEnd : public ::testing::Test {
  protected:
    // Called by each test rather than from SetUp(), so that a test can first change the model,
    // while no other thread uses it, and choose the rate. Its assertions leave start() alone,
    // hence the ASSERT_NO_FATAL_FAILURE around the calls.
    void start(int baud = 4800) {
        // Ten bits a byte, in whole microseconds: 2083 at 4800 baud and 86 at 115200.
        byte_us = 10'000'000 / baud;
        auto opened = PseudoTerminal::open();
        ASSERT_TRUE(opened.ok()) << opened.error().what;
        terminal_ = std::move(opened.value());
        front_end_ = std::make_unique<RealtimeFrontEnd>(
            model, terminal_.master(), FrontEndOptions{true, log_path_, control_path_, baud});
        // Has to succeed before the thread starts, and before quit() writes to the control path:
        // with no FIFO there, the output stream would create an ordinary file.
        ASSERT_TRUE(front_end_->open().ok());
        thread_ = std::thread([this] { front_end_->run(); });
        port = std::make_unique<Port>(terminal_.slave_path());
        ASSERT_TRUE(port->is_open());
    }
    // Runs after a failed assertion too, so each step allows for a start() that stopped halfway.
    // The thread is no longer joinable if quit() has joined it; one left joinable would end the
    // whole process when destroyed.
    void TearDown() override {
        if (front_end_) {
            front_end_->stop();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        std::remove(log_path_.c_str());
    }

    /// Tells the simulator to quit and waits until it has.
    void quit() {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it before the join waits for the simulator.
        std::ofstream(control_path_) << "quit\n";
        thread_.join();
    }

    // Reads the file afresh at each call, so during a run it gives what has reached the file so
    // far; after quit() it is complete.
    std::vector<WireRun> transcript() const {
        std::ifstream file(log_path_, std::ios::binary);
        return parse_wire_log(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    /// Looks at the transcript until it satisfies the predicate; false after a generous
    /// bound, so that a broken simulator fails the test instead of hanging it.
    bool wait_for_transcript(const std::function<bool(const std::vector<WireRun>&)>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holds(transcript())) {
            // Checked after the predicate, so the transcript is looked at at least once, however
            // late the thread gets here.
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    ProgrammerModel model;
    std::unique_ptr<Port> port;
    std::int64_t byte_us = 0;

  private:
    // One a test: ctest runs them side by side.
    std::string log_path_ = ::testing::TempDir() + "/sim_paced_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                            ".log";
    std::string control_path_ = ::testing::TempDir() + "/sim_paced_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                ".fifo";
    // The order of these members matters: they are destroyed from the last to the first, so the
    // front end goes before the terminal whose descriptor it serves and before the model it refers
    // to.
    PseudoTerminal terminal_;
    std::unique_ptr<RealtimeFrontEnd> front_end_;
    std::thread thread_;
};

TEST_F(PacedFrontEnd, TheControllersBytesReachTheModelOneByteTimeApart) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(port->receive_until(reset_text), reset_text);
    // 209 bytes in one write. The x's draw no answer; they make the command long enough for
    // missing pacing to show.
    const std::string command = std::string(200, 'x') + "LEDSTATUS";
    const auto sent_at = std::chrono::steady_clock::now();
    port->send(command);
    const std::string answer = "Ardentis MORVEX Ready\r\n\x1A";
    ASSERT_EQ(port->receive_until(answer), answer);
    // The command crosses, then the answer: nothing can be quicker than that.
    EXPECT_GE(std::chrono::steady_clock::now() - sent_at,
              std::chrono::microseconds((command.size() + answer.size()) * byte_us));

    const auto bytes = timed_bytes(transcript(), byte_us);
    std::vector<TimedByte> from_pc;
    for (const TimedByte& entry : bytes) {
        if (entry.direction == WireDirection::pc_to_programmer) {
            from_pc.push_back(entry);
        }
    }
    ASSERT_EQ(from_pc.size(), command.size());
    // Inside a run timed_bytes() sets the spacing itself, so what fails here is a run that begins
    // before the one ahead of it has finished crossing.
    for (std::size_t index = 1; index < from_pc.size(); ++index) {
        ASSERT_GE(from_pc[index].time_us - from_pc[index - 1].time_us, byte_us) << index;
    }
    // The reset text has no 'A', so the first one from the programmer begins the answer.
    const auto first_answer = std::find_if(bytes.begin(), bytes.end(), [&](const auto& entry) {
        return entry.direction == WireDirection::programmer_to_pc && entry.byte == 'A';
    });
    ASSERT_NE(first_answer, bytes.end());
    EXPECT_GE(first_answer->time_us, from_pc.back().time_us + byte_us)
        << "answered only once the last byte of the command had arrived, and it crossed too";
}

TEST_F(PacedFrontEnd, XoffHoldsTheReadWithinACoupleOfByteTimesAndNothingIsLost) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(port->receive_until(reset_text), reset_text);
    port->send(" NORLAKE SCZT5B10 READ DEV");
    // The third record, at address 0020: the read is well under way when XOFF is sent.
    std::string received = port->receive_until(":10002000");
    port->send(std::string(1, Link::xoff));
    // Bytes that the programmer ignores, as the line's own clock: the hold lasts while
    // they cross.
    const std::string clock(48, ' ');
    // 48 bytes take about 100 ms at 4800 baud.
    port->send(clock);
    // XON is sent only after the last of these bytes is in the transcript, so it cannot cross less
    // than 48 byte times after XOFF.
    ASSERT_TRUE(wait_for_transcript([&](const std::vector<WireRun>& runs) {
        const std::string sent = joined(runs, WireDirection::pc_to_programmer);
        return sent.size() >= clock.size() && sent.ends_with(clock);
    }));
    port->send(std::string(1, Link::xon));
    // The record at address 0080 has eight whole records before it, which the size check below
    // counts on.
    received += port->receive_until(":10008000");
    // The test relies on ESC cutting the read short: a read that ran to its end would send its own
    // 0x1A first, and the wait would stop before the answer.
    port->send("\x1B LEDSTATUS");
    received += port->receive_until("\x1A");

    // The transcript is written by the front end's thread: wait until it holds the XON.
    ASSERT_TRUE(wait_for_transcript([&](const std::vector<WireRun>& runs) {
        return joined(runs, WireDirection::pc_to_programmer).find(Link::xon) != std::string::npos;
    }));
    const auto runs = transcript();
    const auto bytes = timed_bytes(runs, byte_us);
    // Finds the first such byte from the controller. XOFF and XON are each sent once, so the first
    // is the one meant.
    const auto crossed = [&](char byte) {
        return std::find_if(bytes.begin(), bytes.end(), [&](const TimedByte& entry) {
            return entry.direction == WireDirection::pc_to_programmer && entry.byte == byte;
        });
    };
    ASSERT_NE(crossed(Link::xoff), bytes.end());
    ASSERT_NE(crossed(Link::xon), bytes.end());
    const std::int64_t held_from = crossed(Link::xoff)->time_us;
    const std::int64_t held_to = crossed(Link::xon)->time_us;
    ASSERT_GE(held_to - held_from, static_cast<std::int64_t>(clock.size()) * byte_us);
    // A byte's time is the end of its crossing, so one already on the line when XOFF arrives falls
    // inside this window.
    const auto sent_while_held = std::count_if(bytes.begin(), bytes.end(), [&](const auto& entry) {
        return entry.direction == WireDirection::programmer_to_pc && entry.time_us > held_from &&
               entry.time_us <= held_to;
    });
    // Room for the byte already crossing and one more. An unheld read would have put about 49
    // bytes into the window.
    EXPECT_LE(sent_while_held, 2);

    EXPECT_EQ(lost_in(runs), 0u);
    const auto answer = received.find("Ardentis");
    ASSERT_NE(answer, std::string::npos);
    // The read's text up to the answer, cut off wherever ESC stopped it.
    const std::string read = received.substr(0, answer);
    EXPECT_GT(read.size(), 8u * 45);
    EXPECT_EQ(read, blank_read(4096).substr(0, read.size()))
        << "the stream goes on where it stopped, every byte once";
}

TEST_F(PacedFrontEnd, AControllerThatDoesNotReadLosesWhatDoesNotFitAndTheTranscriptCountsIt) {
    // Done before start(), while no other thread uses the model.
    model.insert(SocketDevice::blank(*part_type_by_name("ZT6B20")));
    // A faster line, so that a read outgrows what the pseudo-terminal holds in moments.
    ASSERT_NO_FATAL_FAILURE(start(115'200));
    // From here the port reads nothing until take_waiting(), not even the reset text, which is why
    // the expected text begins with it.
    port->send(" NORLAKE SCZT6B20 READ DEV");
    const std::string sent = std::string(reset_text) + blank_read(8192);
    // Lost bytes count towards the total; waiting for arrived bytes alone would run into the time
    // limit.
    ASSERT_TRUE(wait_for_transcript([&](const std::vector<WireRun>& runs) {
        return joined(runs, WireDirection::programmer_to_pc).size() + lost_in(runs) >= sent.size();
    }));

    const auto runs = transcript();
    const std::string arrived = joined(runs, WireDirection::programmer_to_pc);
    EXPECT_EQ(arrived.size() + lost_in(runs), sent.size());
    EXPECT_GT(lost_in(runs), 0u);
    const std::string received = port->take_waiting();
    EXPECT_EQ(received, arrived) << "the transcript shows what arrived";
    // With nothing read in between, a full port stays full, so what arrived has to be an unbroken
    // beginning of what was sent.
    EXPECT_EQ(received, sent.substr(0, received.size()));

    // The line went on at its rate after the port was full.
    const auto bytes = timed_bytes(runs, byte_us);
    // The reset text has no colon, so the first one begins the read.
    const auto read_start = std::find_if(bytes.begin(), bytes.end(), [](const TimedByte& entry) {
        return entry.direction == WireDirection::programmer_to_pc && entry.byte == ':';
    });
    const auto last =
        std::find_if(runs.rbegin(), runs.rend(), [](const WireRun& run) { return run.lost > 0; });
    ASSERT_NE(read_start, bytes.end());
    ASSERT_NE(last, runs.rend());
    // A run's time is that of its first byte, so three bytes lost from 1000 us on, at 86 us each,
    // end at 1172.
    const std::int64_t last_sent_us =
        last->time_us + static_cast<std::int64_t>(last->lost - 1) * byte_us;
    // A text of n bytes sent back to back has n - 1 byte times between its first and last byte.
    EXPECT_GE(last_sent_us - read_start->time_us,
              static_cast<std::int64_t>(blank_read(8192).size() - 1) * byte_us);
}

TEST_F(PacedFrontEnd, QuitLetsWhatTheControllerSentCrossFirst) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(port->receive_until(reset_text), reset_text);
    const std::string farewell = std::string(100, 'x') + "GOODBYE";
    // 107 bytes need about 223 ms to cross, so "quit" normally comes while most of them are still
    // on their way.
    port->send(farewell);
    quit();
    EXPECT_EQ(joined(transcript(), WireDirection::pc_to_programmer), farewell);
}

// A recorded identification: the reset text, then the answer 20 ms after the question.
constexpr std::string_view recorded_identification =
    "0.100 prog 4D 4F 52 56 45 58 20 52 45 53 45 54 0D 0A\n"
    "10.000 pc 20 49 4D 20 43 4C 45 56 45 52 20\n"
    "30.000 prog 50 52 4F 47 20 52 45 41 44 59 0D 0A\n";

// EXPECT rather than ASSERT, since a fatal assertion cannot leave a function that returns a value;
// the empty transcript lets the caller go on after the recorded failure.
ReplayModel recorded_replay() {
    auto transcript = parse_transcript(recorded_identification);
    EXPECT_TRUE(transcript.ok());
    return ReplayModel(transcript.ok() ? transcript.value() : Transcript{});
}

TEST(RealtimeFrontEnd, ServesAReplayAndEndsOnAByteTheTranscriptDoesNotHold) {
    auto terminal = PseudoTerminal::open();
    ASSERT_TRUE(terminal.ok()) << terminal.error().what;
    ReplayModel replay = recorded_replay();
    RealtimeFrontEnd front_end(replay, terminal.value().master(), FrontEndOptions{});
    ASSERT_TRUE(front_end.open().ok());
    ::testing::internal::CaptureStderr();
    // Without a control path or a call to stop(), the replay's failure is what ends this thread.
    std::thread thread([&] { front_end.run(); });
    Port port(terminal.value().slave_path());
    ASSERT_TRUE(port.is_open());
    EXPECT_NE(port.receive_until("RESET\r\n").find("MORVEX RESET\r\n"), std::string::npos);
    // The recorded question is one run but is sent in two writes: the replay compares byte by
    // byte, so the split makes no difference.
    port.send(" IM ");
    port.send("CLEVER ");
    EXPECT_EQ(port.receive_until("PROG READY\r\n"), "PROG READY\r\n");
    port.send("LEDSTATUS");
    thread.join(); // it ends by itself
    EXPECT_TRUE(front_end.replay_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "morvex-sim: replay: after the end of the transcript (line 4) the controller sent "
              "\"LEDSTATUS\" [4C 45 44 53 54 41 54 55 53]\n");
}

TEST(RealtimeFrontEnd, APacedReplayAnswersAsLongAfterTheQuestionAsRecordedAtTheLineRate) {
    const std::string log_path = ::testing::TempDir() + "/sim_replay.log";
    const std::string control_path = ::testing::TempDir() + "/sim_replay.fifo";
    auto terminal = PseudoTerminal::open();
    ASSERT_TRUE(terminal.ok()) << terminal.error().what;
    ReplayModel replay = recorded_replay();
    RealtimeFrontEnd front_end(replay, terminal.value().master(),
                               FrontEndOptions{true, log_path, control_path});
    ASSERT_TRUE(front_end.open().ok());
    std::thread thread([&] { front_end.run(); });
    {
        Port port(terminal.value().slave_path());
        ASSERT_TRUE(port.is_open());
        // Read just to wait for the reset text, so that the question follows it as in the
        // recording.
        port.receive_until("RESET\r\n");
        port.send(" IM CLEVER ");
        EXPECT_EQ(port.receive_until("PROG READY\r\n"), "PROG READY\r\n");
    }
    {
        std::ofstream control(control_path);
        control << "quit\n";
    }
    thread.join();
    EXPECT_FALSE(front_end.replay_failed());

    std::ifstream log(log_path);
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    // 2083 us is the byte time at 4800 baud, the default rate that this front end runs at.
    const auto bytes = timed_bytes(parse_wire_log(text), 2083);
    const auto answer = std::find_if(bytes.begin(), bytes.end(), [](const TimedByte& byte) {
        return byte.direction == WireDirection::programmer_to_pc && byte.byte == 'P';
    });
    ASSERT_NE(answer, bytes.end()) << text;
    // "PROG READY" with its CR and LF is 12 bytes, so the answer is the last thing in the
    // transcript and the byte before it ends the question.
    ASSERT_EQ(bytes.end() - answer, 12) << text;
    const TimedByte& question_end = *(answer - 1);
    ASSERT_EQ(question_end.direction, WireDirection::pc_to_programmer) << text;
    // The recorded 20 ms, then one byte time to cross; the rest back to back.
    EXPECT_EQ(answer->time_us - question_end.time_us, 20'000 + 2083) << text;
    for (auto byte = answer + 1; byte != bytes.end(); ++byte) {
        EXPECT_EQ(byte->time_us - (byte - 1)->time_us, 2083) << text;
    }
    std::remove(log_path.c_str());
}

} // namespace

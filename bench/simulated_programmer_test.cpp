/*
 * Tests the simulated programmer from both ends. The first fixture plays the PC by hand: it writes
 * raw text to the line, advances the clock and compares the bytes that came back and their times.
 * The second lets the controller's own protocol code talk to the programmer and checks the state
 * it arrives at. Answers need virtual time to cross, so the tests let enough of it pass before
 * they look.
 */
#include "bench/simulated_programmer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SimulatedProgrammerOnTheLine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(line.open(1, LineParameters{}).ok()); }

    void pc_sends(std::string_view text) {
        for (const char byte : text) {
            ASSERT_TRUE(line.write_byte(static_cast<std::uint8_t>(byte)));
        }
    }
    // One call takes at most 16384 bytes, enough for a whole device read of 256 * 45 + 14 = 11534.
    std::string pc_receives() {
        std::uint8_t buffer[16384];
        const std::size_t count = line.read_available(buffer, sizeof buffer);
        return std::string(reinterpret_cast<const char*>(buffer), count);
    }
    // Counts in the transcript, where a programmer byte appears once it has crossed, so bytes
    // still queued on the line are left out.
    std::size_t programmer_bytes() const {
        return static_cast<std::size_t>(std::count_if(
            line.transcript().begin(), line.transcript().end(), [](const WireByte& entry) {
                return entry.direction == WireDirection::programmer_to_pc;
            }));
    }

    // The order of these three matters: the line refers to the clock and the programmer to both.
    // The programmer's destructor still clears the line's peer, so it must be destroyed first and
    // therefore declared last.
    VirtualClock clock;
    BenchLine line{clock};
    SimulatedProgrammer programmer{line, clock};
};

TEST_F(SimulatedProgrammerOnTheLine, AnswersAsSoonAsTheCommandHasCrossedTheLine) {
    pc_sends(" IM CLEVER ");
    clock.advance_to(clock.now_us() + 500'000);
    EXPECT_EQ(pc_receives(), "PROG READY\r\n");

    const auto& transcript = line.transcript();
    const auto first_answer =
        std::find_if(transcript.begin(), transcript.end(), [](const WireByte& entry) {
            return entry.direction == WireDirection::programmer_to_pc;
        });
    ASSERT_NE(first_answer, transcript.end());
    // The PC's bytes are noted when the transmitter takes them, so the entry just before the first
    // answer is the command's last byte, with the time it finished crossing.
    const std::int64_t last_command_byte = (first_answer - 1)->time_us;
    EXPECT_EQ(first_answer->time_us, last_command_byte + line.byte_time_us());
    EXPECT_EQ(transcript.back().time_us - first_answer->time_us, 11 * line.byte_time_us())
        << "twelve bytes back to back";
}

TEST_F(SimulatedProgrammerOnTheLine, PowerOnAndReportsFromTimers) {
    programmer.power_on();
    programmer.socket().rom[0x20] = 0x00;
    pc_sends(" NORLAKE SCZT5B10 BLANK");
    clock.advance_to(clock.now_us() + 1'000'000);
    EXPECT_EQ(pc_receives(), "MORVEX RESET\r\nBLANK CHECK FAIL\r\n");
    pc_sends(" ADDRESS");
    clock.advance_to(clock.now_us() + 50'000);
    // The answer is one past the location: the byte at 0x20 is reported as 0021.
    EXPECT_EQ(pc_receives(), "0021");
}

TEST_F(SimulatedProgrammerOnTheLine, DeviceReadKeepsPaceWithTheLineAndHoldsOnXoff) {
    pc_sends(" NORLAKE SCZT5B10 READ DEV");
    clock.advance_to(clock.now_us() + 1'100'000);
    const std::string first = pc_receives();
    ASSERT_GE(first.size(), 45u);
    EXPECT_EQ(first.substr(0, 9), ":10000000");
    // 600 ms of line time at 4800 baud is 288 bytes: the read is paced, not dumped.
    EXPECT_LE(programmer_bytes(), 600'000 / line.byte_time_us() + 45);

    pc_sends("\x13");
    clock.advance_to(clock.now_us() + 200'000);
    // The 200 ms before this let bytes already on their way finish crossing; from here on the
    // count must stand still.
    const std::size_t held = programmer_bytes();
    clock.advance_to(clock.now_us() + 5'000'000);
    EXPECT_EQ(programmer_bytes(), held);

    pc_sends("\x11");
    // The 11534 bytes at about 2.08 ms each need some 24 s, well inside these 200 s. The sum of
    // both reads then shows that the hold neither lost nor repeated a byte.
    clock.advance_to(clock.now_us() + 200'000'000);
    std::string rest = pc_receives();
    EXPECT_EQ(first.size() + rest.size(), 256u * 45 + 14);
    EXPECT_EQ(rest.substr(rest.size() - 14), ":00000001FF\r\n\x1A");
}

TEST_F(SimulatedProgrammerOnTheLine, SilentProgrammerAnswersNothing) {
    programmer.set_silent(true);
    pc_sends(" RELEASEFAIL  IM CLEVER LEDSTATUS");
    clock.advance_to(clock.now_us() + 2'000'000);
    EXPECT_EQ(programmer_bytes(), 0u);
}

} // namespace

// The controller's own protocol code against the model: the words each side looks for
// are the same.
#include "bench/bench.h"
#include "protocol/command_channel.h"
#include "protocol/reset_check.h"
#include "protocol/status_reports.h"

namespace {

class ControllerAndSimulatedProgrammer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bench.controller().port.open_port(1, 4800, 'N', 8, 1)); }

    // The wait decides what the lamps are asked about: callers give 1600 ms where the operation
    // should be over, and 400 ms where a program transfer should still be open or have been
    // refused at once.
    void run_command(std::string_view word, int wait_ms) {
        ASSERT_TRUE(bench.run([&](Controller& ctl) {
            bool ok = true;
            ctl.port.send_string(command_line(ctl, word), ok);
            ctl.console.delay_ms(wait_ms);
            read_led_status(ctl);
        }));
    }

    Bench bench;
    SimulatedProgrammer programmer{bench.line(), bench.clock()};
};

TEST_F(ControllerAndSimulatedProgrammer, HandshakeFindsTheSingleAndTheGangProgrammer) {
    ASSERT_TRUE(bench.run([](Controller& ctl) { handshake(ctl); }));
    EXPECT_TRUE(bench.state().programmer_linked);
    EXPECT_FALSE(bench.state().gang_mode);
    EXPECT_EQ(bench.state().link_status, LinkStatus::ready);

    // The controller learns of a gang programmer in the handshake, so a second one is run after
    // the change.
    programmer.set_gang(true);
    ASSERT_TRUE(bench.run([](Controller& ctl) { handshake(ctl); }));
    EXPECT_TRUE(bench.state().gang_mode);

    ASSERT_TRUE(bench.run([](Controller& ctl) { read_led_status(ctl); }));
    EXPECT_EQ(bench.state().link_status, LinkStatus::ready) << "idle lamps";
}

TEST_F(ControllerAndSimulatedProgrammer, ReportsAndTheFailingAddressReachTheController) {
    run_command(" BLANK", 1600);
    EXPECT_EQ(bench.state().link_status, LinkStatus::complete);

    programmer.socket().rom[0x0123] = 0x00;
    run_command(" BLANK", 1600);
    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    ASSERT_TRUE(bench.run([](Controller& ctl) { report_failure_detail(ctl); }));
    // The programmer's own answer is one past the location, yet fail_address holds the location
    // itself.
    EXPECT_EQ(bench.state().fail_address, 0x0123);

    programmer.socket().faulty = true;
    run_command(" LOCK PROGRAM", 1600);
    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    // A failed blank check and a faulty part both read as fail; chip_fault tells them apart.
    EXPECT_TRUE(bench.state().chip_fault);

    // Cleared so that the next command is answered for the foreign part and not for the fault.
    programmer.socket().faulty = false;
    programmer.socket().foreign = true;
    run_command(" PROGRAM ", 400);
    EXPECT_TRUE(bench.state().foreign_part);
}

TEST_F(ControllerAndSimulatedProgrammer, ArmedFaultsAndABusyProgrammerReadAsTheControllerExpects) {
    run_command(" PROGRAM ", 400);
    EXPECT_EQ(bench.state().link_status, LinkStatus::ready)
        << "a status query during a transfer finds the programmer answering";

    // Armed only after the plain run above has shown the usual outcome; the next program command
    // uses the fault up.
    programmer.faults().at_once = {StreamChoice::program, "DEVICE SECURED - FAIL"};
    run_command(" PROGRAM ", 400);
    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    EXPECT_TRUE(bench.state().device_secured);
}

TEST_F(ControllerAndSimulatedProgrammer, ResetTextMakesTheControllerIdentifyAgain) {
    programmer.power_on();
    bool reset = false;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        // The 14 characters of the reset text take about 29 ms at 4800 baud, so all of them have
        // arrived before the check.
        ctl.console.delay_ms(50);
        reset = check_for_reset(ctl);
    }));
    EXPECT_TRUE(reset);
    EXPECT_TRUE(bench.state().programmer_linked);
    // The status ends as complete here, where a handshake alone leaves it at ready.
    EXPECT_EQ(bench.state().link_status, LinkStatus::complete);
}

} // namespace

#include "bench/bench_console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "bench/virtual_clock.h"
#include "core/link_constants.h"

namespace {

TEST(BenchConsole, KeyPollsAndFramesCostTimeAndAStallHoldsTheControllerOnce) {
    Bench bench;
    bench.console().costs.key_poll_us = 1000;
    bench.console().costs.present_us = 500;
    bench.stall_when([&bench] { return bench.now_ms() >= 5; }, 100);
    bench.keys_at(50, "x"); // falls due during the stall
    std::vector<std::int64_t> polled_at;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        while (!ctl.console.key_pressed()) {
            polled_at.push_back(ctl.console.now_ms());
        }
        polled_at.push_back(ctl.console.now_ms());
        ctl.console.present();
    }));
    EXPECT_EQ(polled_at, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 106}));
    EXPECT_EQ(bench.clock().now_us(), 106'500);
}

// A consumer that paces the programmer's device read by the fill of the receive ring.
struct PacedReader {
    struct Switch {
        char byte;
        int waiting; // bytes in the ring when it was sent
    };
    std::string received;
    std::vector<Switch> switches;

    void run(Controller& ctl) {
        bool ok = true;
        ctl.port.send_string(" NORLAKE SCZT5B10 READ DEV", ok);
        bool held = false;
        while (received.empty() || received.back() != Link::end_of_text) {
            ctl.console.key_pressed(); // the pass's work, at its cost
            const double fill = ctl.port.fill_ratio();
            if (!held && fill > 0.75) {
                switch_flow(ctl, Link::xoff);
                held = true;
            } else if (held && fill < 0.25) {
                switch_flow(ctl, Link::xon);
                held = false;
            }
            std::uint8_t byte = 0;
            if (ctl.port.get_byte(byte)) {
                received.push_back(static_cast<char>(byte));
            }
        }
    }
    void switch_flow(Controller& ctl, char byte) {
        switches.push_back({byte, ctl.port.count()});
        bool ok = true;
        ctl.port.put_byte(static_cast<std::uint8_t>(byte), ok);
    }
};

TEST(BenchStall, AStalledReaderFillsTheRingAndHoldsTheReadWithXoffUntilItCatchesUp) {
    Bench bench;
    open_line(bench);
    auto& rom = bench.programmer().socket().rom;
    for (std::size_t address = 0; address < rom.size(); ++address) {
        rom[address] = static_cast<std::uint8_t>(address * 7);
    }
    // A byte arrives every 2.083 ms and the reader takes one every 3 ms; ten seconds of
    // stall at the first record start it well on its way.
    bench.console().costs.key_poll_us = 3000;
    bench.console().time_limit_ms = 120'000;
    bench.stall_when(bench.wire().programmer_sent(":10"), 10'000);
    const WireMark before = bench.wire().mark();
    PacedReader reader;
    ASSERT_TRUE(bench.run([&](Controller& ctl) { reader.run(ctl); }));

    ASSERT_EQ(reader.switches.size(), 2u);
    EXPECT_EQ(reader.switches[0].byte, Link::xoff);
    EXPECT_GT(reader.switches[0].waiting, 6144);
    EXPECT_LE(reader.switches[0].waiting, 6146) << "sent as soon as the ring passed 6144";
    EXPECT_EQ(reader.switches[1].byte, Link::xon);
    EXPECT_LT(reader.switches[1].waiting, 2048);
    EXPECT_GE(reader.switches[1].waiting, 2046);
    EXPECT_EQ(bench.wire().sent_by_pc(before), " NORLAKE SCZT5B10 READ DEV\x13\x11");

    // Nothing lost: every byte the programmer sent was read, in order.
    SerialPort& port = bench.controller().port;
    EXPECT_FALSE(port.overflow());
    EXPECT_GT(port.high_water(), 6144);
    EXPECT_LT(port.high_water(), SerialPort::ring_size - 1);
    EXPECT_EQ(reader.received.size(), 256u * 45 + 14);
    EXPECT_EQ(reader.received, bench.line().sent_by_programmer());
    EXPECT_EQ(reader.received.substr(0, 43), ":1000000000070E151C232A31383F464D545B6269A8");

    // The programmer held its stream from the end of the line under way at XOFF to XON.
    const auto& transcript = bench.line().transcript();
    const auto crossed = [&](char byte) {
        return std::find_if(transcript.begin(), transcript.end(),
                            [byte](const WireByte& entry) {
                                return entry.direction == WireDirection::pc_to_programmer &&
                                       entry.byte == static_cast<std::uint8_t>(byte);
                            })
            ->time_us;
    };
    const std::int64_t held_from = crossed(Link::xoff) + 47 * bench.line().byte_time_us();
    const std::int64_t held_to = crossed(Link::xon);
    ASSERT_GT(held_to - held_from, 5'000'000);
    EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                            [&](const WireByte& entry) {
                                return entry.direction == WireDirection::programmer_to_pc &&
                                       entry.time_us > held_from && entry.time_us <= held_to;
                            }),
              0);
}

// A wait without time-out sleeps until something happens, however far away, and ends the
// run when nothing ever can.
TEST(BenchConsole, AWaitWithoutTimeOutLastsUntilTheNextEvent) {
    VirtualClock clock;
    BenchConsole console(clock);
    console.add_keys({BenchConsole::Trigger::at_time, 60'000, nullptr, {'a'}, {}});
    console.wait_for_input(Console::no_timeout, -1);
    EXPECT_EQ(clock.now_ms(), 60'000);
    EXPECT_TRUE(console.key_pressed());
    EXPECT_EQ(console.frames(), 1) << "one wake-up for the whole minute";

    bool line_data = false;
    clock.schedule(clock.now_us() + 2'500, [&] { line_data = true; });
    console.read_key();
    console.wait_for_input(Console::no_timeout, 3);
    EXPECT_TRUE(line_data);
    EXPECT_EQ(clock.now_us(), 60'002'500);

    EXPECT_THROW(console.wait_for_input(Console::no_timeout, -1), ScriptFinished);
    console.add_keys({BenchConsole::Trigger::when, 0, [] { return false; }, {'b'}, {}});
    EXPECT_THROW(console.wait_for_input(Console::no_timeout, -1), VirtualTimeLimit);
}

} // namespace

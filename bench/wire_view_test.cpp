/*
 * Checks the transcript views and the conditions built on them by running small controller scripts
 * in virtual time. Each test opens the line, lets the controller send, and compares what the views
 * show with times worked out from the byte time. The key tests also prove when a condition is
 * asked: between the bytes of a single send, not just after it returns.
 */
#include "bench/wire_view.h"

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "platform/key_codes.h"
#include "sim/hex_records.h"

namespace {

// The wait after sending keeps virtual time running, so that an answer can cross the line within
// the same run.
void pc_sends(Bench& bench, std::string_view text, int then_wait_ms) {
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        bool ok = true;
        ctl.port.send_string(text, ok);
        ctl.console.delay_ms(then_wait_ms);
    }));
}

TEST(WireView, ShowsTimedRunsInTheSimulatorsLogFormatSinceAMark) {
    Bench bench;
    open_line(bench);
    bench.programmer();
    pc_sends(bench, " IM CLEVER ", 100);
    const WireMark mark = bench.wire().mark();
    // The 11 bytes before it are taken one byte time apart, the last at 10 * 2.083 = 20.830 ms.
    // After the 100 ms wait this command starts at 120.830 ms, and its first byte has crossed at
    // 122.913 ms.
    pc_sends(bench, "LEDSTATUS", 100);

    // 2.083 ms a byte at 4800 baud; an answer starts as the command's last byte arrives,
    // and the second command follows 100 ms after the first was handed over.
    EXPECT_EQ(bench.wire().log(), "2.083 pc 20 49 4D 20 43 4C 45 56 45 52 20\n"
                                  "24.996 prog 50 52 4F 47 20 52 45 41 44 59 0D 0A\n"
                                  "122.913 pc 4C 45 44 53 54 41 54 55 53\n"
                                  "141.660 prog 41 72 64 65 6E 74 69 73 20 4D 4F 52 56 45 58 20 "
                                  "52 65 61 64 79 0D 0A 1A\n");
    // Parsing the log must give back the same runs, times included, so the text form loses
    // nothing.
    EXPECT_EQ(parse_wire_log(bench.wire().log()), bench.wire().runs());
    EXPECT_EQ(bench.wire().sent_by_pc(mark), "LEDSTATUS");
    EXPECT_EQ(bench.wire().sent_by_programmer(mark), "Ardentis MORVEX Ready\r\n\x1A");
    EXPECT_EQ(bench.wire().runs(mark).size(), 2u);
}

TEST(WireView, KeysWhenTheTenthRecordHasGoneOrTheProgrammerHasSpoken) {
    Bench bench;
    open_line(bench);
    bench.programmer();
    bench.keys_when(bench.wire().records_sent(10), "Esc");
    bench.keys_when(bench.wire().programmer_sent("PROG READY"), "x");
    std::string records;
    int pressed = 0;
    std::int64_t answered_at_us = 0;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        // Esc becomes due while the tenth record is being sent, and the loop sees it before
        // starting the eleventh. The bound of 20 ends the loop if the key never comes.
        for (int index = 0; index < 20 && !ctl.console.key_pressed(); ++index) {
            const std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(index));
            records += data_record(index * 16, data);
            bool ok = true;
            ctl.port.send_string(data_record(index * 16, data), ok);
        }
        pressed = ctl.console.read_key();
        bool ok = true;
        ctl.port.send_string(" IM CLEVER ", ok);
        while (!ctl.console.key_pressed()) {
            ctl.console.delay_ms(1);
        }
        answered_at_us = bench.clock().now_us();
    }));
    EXPECT_EQ(pressed, Key::escape);
    EXPECT_EQ(bench.wire().sent_by_pc(), records + " IM CLEVER ");
    // A record of 16 data bytes has 1 + 2 + 4 + 2 + 32 + 2 = 43 characters: colon, length,
    // address, type, data and checksum, with no line end.
    EXPECT_EQ(records.size(), 10u * 43);
    const auto runs = bench.wire().runs();
    // The condition holds at the Y, so the run ends before the answer's CR and LF have crossed.
    ASSERT_EQ(runs.back().bytes, "PROG READY") << "the controller went on at once";
    // A run carries the time of its first byte; the tenth finishes nine byte times later.
    const std::int64_t ready_arrived_us = runs.back().time_us + 9 * bench.line().byte_time_us();
    EXPECT_GE(answered_at_us, ready_arrived_us);
    // The loop looks for the key once a millisecond, so it may notice it up to 1000 us late.
    EXPECT_LE(answered_at_us, ready_arrived_us + 1000) << "at the next poll";
}

TEST(WireView, TriggersAndTheTimeLimitRunWhileTheControllerSends) {
    const std::string text(100, 'U');
    Bench bench;
    open_line(bench);
    std::int64_t seen_at_us = -1;
    bench.keys_when(
        [&] {
            if (bench.line().sent_by_pc().size() < 50) {
                return false;
            }
            seen_at_us = bench.clock().now_us();
            return true;
        },
        "x");
    pc_sends(bench, text, 0);
    const auto& transcript = bench.line().transcript();
    const std::int64_t byte_us = bench.line().byte_time_us();
    // The transcript gives the time a byte finished crossing; one byte time earlier is when the
    // transmitter took it.
    EXPECT_GE(seen_at_us, transcript[49].time_us - byte_us) << "once the 50th byte was taken";
    EXPECT_LE(seen_at_us, transcript[50].time_us - byte_us) << "before the 51st was";

    Bench limited;
    open_line(limited);
    limited.console().time_limit_ms = 100; // the text takes 208 ms
    EXPECT_THROW(limited.run([&](Controller& ctl) {
        bool ok = true;
        ctl.port.send_string(text, ok);
    }),
                 VirtualTimeLimit);
    // Only about 48 bytes of 2.083 ms fit into 100 ms, so the limit must strike inside
    // send_string.
    EXPECT_LT(limited.line().sent_by_pc().size(), text.size());
}

} // namespace

/*
 * Makes the bench's serial line fail in set ways and checks what each side then sees: the PC's
 * sending stops, the programmer lights its error lamp, or the controller does not recognise the
 * answer. Each case takes a fresh Bench, opens the line, arms its fault, if it has one, on
 * bench.line() and only then runs controller code, since faults are counted from the moment they
 * are armed. The line's transcript then shows what crossed.
 */
#include "bench/bench_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "core/link_constants.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "sim/hex_records.h"

namespace {

// Eight 16-byte data records from address 0, each 43 characters.
std::vector<std::string> eight_records() {
    std::vector<std::string> records;
    for (int index = 0; index < 8; ++index) {
        // Each record is filled with its own number, so a byte in the socket tells which record
        // put it there: 0x01 at address 0x10 comes from the second.
        std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(index));
        records.push_back(data_record(index * 16, data));
    }
    return records;
}

// Sends the records one by one; the number of the first whose sending timed out, or 0.
int send_records(Bench& bench, const std::vector<std::string>& records) {
    int timed_out = 0;
    EXPECT_TRUE(bench.run([&](Controller& ctl) {
        for (std::size_t index = 0; index < records.size() && timed_out == 0; ++index) {
            bool ok = true;
            ctl.port.send_string(records[index], ok);
            // The number counts from 1: a failure at index 4 gives 5, which keeps 0 free to mean
            // that all of them went.
            timed_out = ok ? 0 : static_cast<int>(index) + 1;
        }
    }));
    return timed_out;
}

TEST(BenchLineFaults, TheTransmitterSticksAfterSomeBytesOrWhenAConditionHolds) {
    const auto records = eight_records();
    const std::string first_four = records[0] + records[1] + records[2] + records[3];
    {
        SCOPED_TRACE("after 4 records and 10 characters");
        Bench bench;
        open_line(bench);
        bench.line().transmit_timeout_us = 250'000;
        // Four records are 4 * 43 = 172 characters, so the transmitter takes 182 and refuses the
        // eleventh character of the fifth record.
        bench.line().stick_transmitter_after(first_four.size() + 10);
        EXPECT_EQ(send_records(bench, records), 5);
        EXPECT_EQ(bench.line().sent_by_pc(), first_four + records[4].substr(0, 10));
        // Each of the 33 characters left waits out the bound once the line is free.
        EXPECT_EQ(bench.now_ms(), (bench.line().transcript().back().time_us + 33 * 250'000) / 1000);
    }
    {
        SCOPED_TRACE("once four records have gone");
        Bench bench;
        open_line(bench);
        // The condition is asked at each write, so it already holds for the colon of the fifth
        // record and nothing of that record gets out.
        bench.line().transmitter_stuck_when = bench.wire().records_sent(4);
        EXPECT_EQ(send_records(bench, records), 5);
        EXPECT_EQ(bench.line().sent_by_pc(), first_four);
    }
}

TEST(BenchLineFaults, ACorruptedRecordGivesTheProgrammersCommunicationErrorLamp) {
    Bench bench;
    open_line(bench);
    bench.programmer();
    const auto records = eight_records();
    // The damaged byte is counted from the first the PC writes: 26 for this command, 86 for two
    // records and 10 within the third (colon, count, address and type take nine) make 122.
    const std::string command = " NORLAKE SCZT5B10 PROGRAM ";
    // The first data digit of the third record, "02" becoming "12".
    bench.line().corrupt_byte(WireDirection::pc_to_programmer,
                              command.size() + 2 * records[0].size() + 10, '1');
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        bool ok = true;
        ctl.port.send_string(command, ok);
        for (int index = 0; index < 4; ++index) {
            ctl.port.send_string(records[static_cast<std::size_t>(index)], ok);
        }
        ctl.port.send_string(Link::end_record, ok);
        ctl.console.delay_ms(200);
        ctl.port.flush_input(); // the report it sent at once; the lamps are asked for below
        read_led_status(ctl);
        light_lamp(ctl);
    }));
    const std::string sent = bench.line().sent_by_pc();
    EXPECT_EQ(sent.substr(command.size() + 2 * records[0].size(), 11), ":1000200012");
    EXPECT_NE(bench.line().sent_by_programmer().find("COMMS ERROR\r\n"), std::string::npos);
    EXPECT_NE(bench.line().sent_by_programmer().find("COMMUNICATION ERROR\r\n\x1A"),
              std::string::npos);
    EXPECT_EQ(bench.state().link_status, LinkStatus::comms_error);
    EXPECT_EQ(bench.rectangle(49, 4, 64, 4), "COMMS ERROR  ███\n");
    // Two letters stand for each of the 16 cells, text colour then background: eleven white for
    // the words, two light grey for the gap and three light red for the lamp.
    EXPECT_EQ(bench.colour_rectangle(49, 4, 64, 4), "WkWkWkWkWkWkWkWkWkWkWkwkwkRkRkRk\n");
    // Only the records before the damaged one were programmed.
    const auto& rom = bench.programmer().socket().rom;
    EXPECT_EQ(rom[0x10], 0x01);
    EXPECT_EQ(rom[0x20], 0xFF);
    // The fourth record crossed undamaged, yet its place is still blank: after the error the
    // programmer takes no more records.
    EXPECT_EQ(rom[0x30], 0xFF);
}

TEST(BenchLineFaults, ABrokenAnswerFromTheProgrammerLeavesItUnidentified) {
    struct Case {
        const char* what;
        bool drop;
        std::string arrived;
        bool linked;
    };
    const Case cases[] = {
        {"no fault", false, "PROG READY\r\n", true},
        {"third byte corrupted", false, "PR0G READY\r\n", false},
        {"third byte lost", true, "PRG READY\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        open_line(bench);
        bench.programmer();
        // The linked field serves twice: as the expected result and, where no byte is dropped, to
        // tell the corrupted case from the one without a fault.
        if (c.drop) {
            bench.line().drop_byte(WireDirection::programmer_to_pc, 3);
        } else if (!c.linked) {
            bench.line().corrupt_byte(WireDirection::programmer_to_pc, 3, '0');
        }
        ASSERT_TRUE(bench.run([](Controller& ctl) { handshake(ctl); }));
        // The exact text also shows that handshake asked once: the fault falls on a single byte,
        // so a second answer would have arrived whole.
        EXPECT_EQ(bench.line().sent_by_programmer(), c.arrived);
        EXPECT_EQ(bench.state().programmer_linked, c.linked);
    }
}

} // namespace

/*
 * Sends text over the bench's serial line and checks what check_for_reset returns, transmits,
 * shows and leaves in link_status. A test opens the line, scripts the programmer's answer if there
 * is to be one, sends the text and waits 50 ms before the call, because only text that has already
 * arrived is looked at. The virtual clock makes exact times checkable, and handshake_end_ms
 * supplies the moment from which the flash or the beep is counted.
 */
#include "protocol/reset_check.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/link_constants.h"

namespace {

// All that an answered handshake may transmit, in this order. The comparison is exact, so a
// repeated identify would fail.
const std::string handshake_commands =
    std::string(Link::release_fail) + std::string(Link::identify);

TEST(CheckForReset, AResetReportReidentifiesTheProgrammerAndEndsOnComplete) {
    Bench bench;
    open_line(bench);
    answer_commands(bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    // Starts from fail so that the complete found at the end, and the unlit FAIL lamp, must come
    // from the call.
    bench.state().link_status = LinkStatus::fail;
    bench.line().send("\r\nMORVEX RESET\r\n");
    bool reset = false;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        ctl.console.delay_ms(50);
        reset = check_for_reset(ctl);
    }));
    EXPECT_TRUE(reset);
    EXPECT_EQ(bench.line().sent_by_pc(), handshake_commands);
    EXPECT_TRUE(bench.state().programmer_linked);
    EXPECT_EQ(bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(bench.character(62, 6), 0xDB); // COMPLETE lit
    EXPECT_EQ(bench.character(62, 8), 0xB0); // FAIL unlit
}

/// When the handshake's last wait ended: 500 ms after the last byte of " IM CLEVER " was
/// handed to the transmitter, one byte time before it finished crossing.
std::int64_t handshake_end_ms(Bench& bench) {
    const std::vector<std::int64_t> times = pc_byte_times(bench);
    // pc_byte_times gives the moment a byte has finished crossing, hence the byte time taken off.
    // The division drops the fraction, as tones and now_ms count whole milliseconds: a hand-over
    // at 20,830 us counts as 20 and gives 520.
    return (times.back() - bench.line().byte_time_us()) / 1000 + 500;
}

// A single status lights one lamp at most, so four lit lamps at once identify the flash for ready.
// The first cell stands for each lamp.
bool all_lamps_lit(const Bench& bench) {
    for (int row : {2, 4, 6, 8}) {
        if (bench.character(62, row) != 0xDB) {
            return false;
        }
    }
    return true;
}

// check_for_reset calls show_status twice, first for the handshake's own result and then for
// complete. The first display is partly gone by the end, so it is proved by the flash seen during
// the run, the tone and the time used.
TEST(CheckForReset, TheHandshakesOwnStatusIsShownBeforeComplete) {
    struct Case {
        const char* label;
        bool answered;
        int flash_ms;     // how long all lamps stay lit after the handshake (ready)
        bool no_response; // the report, with its beep at the handshake's end
    };
    const Case cases[] = {
        {"answered: ready flashes every lamp for a second", true, 1000, false},
        {"unanswered: the no-response report beeps", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bench bench;
        open_line(bench);
        if (c.answered) {
            answer_commands(bench,
                            {{std::string(Link::identify), std::string(Link::single_answer)}});
        }
        bench.state().link_status = LinkStatus::no_response;
        bench.line().send("\r\nMORVEX RESET\r\n");
        bool lamps_flashed = false;
        bench.keys_when(
            [&] {
                // This condition serves as a probe: it returns false each time, so the key is not
                // sent. The result is latched because the flash is over before the run ends.
                lamps_flashed = lamps_flashed || all_lamps_lit(bench);
                return false;
            },
            "x");
        ASSERT_TRUE(bench.run([](Controller& ctl) {
            ctl.console.delay_ms(50);
            EXPECT_TRUE(check_for_reset(ctl));
        }));
        const std::int64_t handshake_end = handshake_end_ms(bench);
        EXPECT_EQ(lamps_flashed, c.answered);
        // The report is still there after COMPLETE is shown, since the second show_status clears
        // the lamps but not this field.
        EXPECT_EQ(bench.text(14, 3, 25) == " No Response from MORVEX ", c.no_response);
        if (c.no_response) {
            EXPECT_EQ(bench.tones(), (std::vector<RecordedTone>{{1000, 200, handshake_end}}));
        } else {
            EXPECT_TRUE(bench.tones().empty());
        }
        // Answered, the flash adds 1000 ms; unanswered, the beep adds its own 200 ms. Showing
        // COMPLETE adds nothing.
        EXPECT_EQ(bench.now_ms(), handshake_end + c.flash_ms + (c.no_response ? 200 : 0));
        EXPECT_EQ(bench.state().link_status, LinkStatus::complete);
        EXPECT_EQ(bench.character(62, 6), 0xDB); // COMPLETE lit
        EXPECT_EQ(bench.character(62, 2), 0xB0); // WORKING unlit
    }
}

TEST(CheckForReset, OtherTextIsTakenAndDropped) {
    Bench bench;
    open_line(bench);
    bench.state().link_status = LinkStatus::ready;
    // Stops one letter short of RESET: the whole word must be in the text taken by one call.
    bench.line().send("HELLO RESE");
    // Starts as true so that the false below must be the function's own result.
    bool reset = true;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        ctl.console.delay_ms(50);
        reset = check_for_reset(ctl);
    }));
    EXPECT_FALSE(reset);
    EXPECT_EQ(bench.line().sent_by_pc(), "");
    EXPECT_EQ(bench.state().link_status, LinkStatus::ready);
    // The text has been taken from the port although it did not match, so a "T" arriving later
    // would not complete the word.
    EXPECT_FALSE(bench.controller().port.rx_available());
}

} // namespace

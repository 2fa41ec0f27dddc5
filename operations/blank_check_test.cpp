/*
 * Runs blank_check against a simulated bench and examines what it leaves behind: the bytes sent,
 * the lamps and detail column, the tones and the journal entry. BlankBench first brings up an
 * answering programmer, so a test changes the part, the mode or the link status after construction
 * and before run(). The bench keeps simulated time in microseconds, which lets a test look at the
 * screen in mid-operation or measure the gap between two bytes exactly.
 */
#include "operations/blank_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/test_scripts.h"
#include "core/device_catalogue.h"

namespace {

const std::string lit = "███";
const std::string blank_command = " NORLAKE SCZT5B10 BLANK";

/// A controller with the simulated programmer answering and a part in its socket.
struct BlankBench {
    Bench bench;
    explicit BlankBench(int device = Device::zt5b10) { answering_programmer(bench, device); }
    // ASSERT_TRUE returns from run() only, so after a failure here the calling test still goes on
    // to its own checks.
    void run() {
        ASSERT_TRUE(bench.run([](Controller& ctl) { blank_check(ctl); }));
    }
};

TEST(BlankCheck, ReportsTheResultOnTheLampsAndTheDetailColumn) {
    struct Case {
        const char* name;
        bool programmed_at_0123;
        bool secured;
        bool gang;
        LinkStatus status;
        // Rows as in the lamp panel: 6 is COMPLETE and 8 is FAIL.
        int lamp_row;
        // What the PC asks once the check is answered: " ADDRESS" fetches the failing address,
        // while in gang mode the lamps are queried instead, so no address is shown or recorded.
        std::string sent_after_command;
        std::string detail; // (67, 8)
        std::optional<int> journal_address;
    };
    const std::string led_status = "LEDSTATUS";
    const Case cases[] = {
        {"blank", false, false, false, LinkStatus::complete, 6, "", "          ", {}},
        {"programmed", true, false, false, LinkStatus::fail, 8, " ADDRESS", "$0123     ", 0x0123},
        {"gang", true, false, true, LinkStatus::fail, 8, led_status, "          ", {}},
        {"secured", false, true, false, LinkStatus::fail, 8, "", "SECURED   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlankBench blank;
        SocketDevice& part = blank.bench.programmer().socket();
        if (c.programmed_at_0123) {
            // A single programmed byte is enough to fail the check; its address comes back as
            // "$0123", padded to the ten columns of the field.
            part.rom[0x0123] = 0x00;
        }
        part.security_bit_2 = c.secured;
        blank.bench.state().gang_mode = c.gang;
        blank.run();

        EXPECT_EQ(blank.bench.line().sent_by_pc(), blank_command + c.sent_after_command);
        EXPECT_EQ(blank.bench.state().link_status, c.status);
        EXPECT_EQ(blank.bench.text(62, c.lamp_row, 3), lit);
        EXPECT_EQ(blank.bench.text(67, 8, 10), c.detail);
        if (c.detail != std::string(10, ' ')) {
            EXPECT_EQ(blank.bench.attribute(67, 8), on_black(Colour::yellow));
        }
        const bool beeps = c.status == LinkStatus::fail;
        EXPECT_EQ(blank.bench.tones().size(), beeps ? 1u : 0u);
        EXPECT_EQ(blank.bench.text(41, 24, 21), std::string(21, ' ')) << "title removed";
        EXPECT_EQ(blank.bench.text(45, 25, 10), "CheckSum :") << "status line redrawn";

        // Stops the test before back() is taken from an empty journal.
        ASSERT_EQ(blank.bench.controller().journal.size(), 1u);
        const OperationOutcome& outcome = blank.bench.controller().journal.back();
        EXPECT_EQ(outcome.kind, OperationKind::blank_check);
        EXPECT_EQ(outcome.final_status, c.status);
        EXPECT_EQ(outcome.failing_address, c.journal_address);
        EXPECT_EQ(outcome.secured, c.secured);
    }
}

// Address 0 is the edge case: it must be shown as $0000 and not be taken for "no address".
TEST(BlankCheck, AFailedCheckLightsFailAndShowsTheFirstProgrammedAddress) {
    BlankBench blank;
    blank.bench.programmer().socket().rom[0x0000] = 0x00;
    blank.run();
    // Columns 49 to 76 are 28 characters a row, so the lamp after 13 characters stands in column
    // 62 and the address after 18 in column 67.
    EXPECT_EQ(blank.bench.rectangle(49, 2, 76, 8), R"(             ░░░            
                            
COMMS ERROR  ░░░            
                            
   COMPLETE  ░░░            
                            
       FAIL  ███  $0000     
)");
    // Lamps green and red unlit, FAIL lit in light red with its label in white, the
    // address in yellow.
    EXPECT_EQ(blank.bench.colour_rectangle(56, 2, 71, 8), R"(wkwkwkwkwkwkgkgkgkwkwkwkwkwkwkwk
wkwkwkwkwkwkwkwkwkwkwkwkwkwkwkwk
wkwkwkwkwkwkrkrkrkwkwkwkwkwkwkwk
wkwkwkwkwkwkwkwkwkwkwkwkwkwkwkwk
wkwkwkwkwkwkgkgkgkwkwkwkwkwkwkwk
wkwkwkwkwkwkwkwkwkwkwkwkwkwkwkwk
WkWkWkWkwkwkRkRkRkwkwkYkYkYkYkYk
)");
    ASSERT_EQ(blank.bench.tones().size(), 1u);
    EXPECT_EQ(blank.bench.tones()[0].frequency_hz, 1000);
    EXPECT_EQ(blank.bench.tones()[0].duration_ms, 200);
}

TEST(BlankCheck, ShowsItsTitleWhileItRuns) {
    BlankBench blank;
    std::string title;
    std::uint8_t colour = 0;
    // The title is gone when run() returns, so a callback set for 80 ms copies its text and colour
    // while the check is under way.
    blank.bench.clock().schedule(80'000, [&] {
        title = blank.bench.text(41, 24, 21);
        colour = blank.bench.attribute(41, 24);
    });
    blank.run();
    EXPECT_EQ(title, "Blank Checking Device");
    EXPECT_EQ(colour, on_black(Colour::yellow));
}

// For zt5b10 the 3100 ms are 50 + 61 * 50, which means 6 wait units; 10 units give 5100 ms and 3
// give 1600 ms.
TEST(BlankCheck, ASilentProgrammerIsAskedForItsLampsAfterTheDevicesReplyWait) {
    // The reply wait is 50 ms and reply_wait_units * 10 + 1 polls of 50 ms.
    for (const auto& [device, wait_ms] :
         {std::pair{Device::zt6b20, 5100}, {Device::zt5b10, 3100}, {Device::zt3a00, 1600}}) {
        SCOPED_TRACE(wait_ms);
        BlankBench blank(device);
        blank.bench.programmer().set_silent(true);
        blank.run();
        const std::string command = " NORLAKE SC" + std::string(device_info(device).command_name);
        EXPECT_EQ(blank.bench.line().sent_by_pc(), command + " BLANKLEDSTATUS");
        const auto times = pc_byte_times(blank.bench);
        // " BLANK" has six characters, at command.size() to command.size() + 5; the byte after
        // them is the L of LEDSTATUS.
        const std::size_t last_command_byte = command.size() + 5;
        EXPECT_EQ(times[last_command_byte + 1] - times[last_command_byte], wait_ms * 1000);
        EXPECT_EQ(blank.bench.state().link_status, LinkStatus::no_response);
        EXPECT_EQ(blank.bench.text(14, 3, 25), " No Response from MORVEX ");
        EXPECT_EQ(blank.bench.controller().journal.back().final_status, LinkStatus::no_response);
    }
}

// The status left by an earlier operation decides: it is kept, shown again and journalled, and no
// byte tests whether the programmer has come back.
TEST(BlankCheck, SendsNothingWhileTheProgrammerIsNotAnswering) {
    for (const LinkStatus status : {LinkStatus::no_response, LinkStatus::pc_comms_error}) {
        BlankBench blank;
        blank.bench.state().link_status = status;
        blank.run();
        EXPECT_EQ(blank.bench.line().sent_by_pc(), "");
        EXPECT_EQ(blank.bench.text(62, 2, 3), "░░░") << "WORKING stays off";
        if (status == LinkStatus::no_response) {
            EXPECT_EQ(blank.bench.text(14, 3, 25), " No Response from MORVEX ");
        } else {
            EXPECT_EQ(blank.bench.text(18, 11, 17), " PC Comms Error. ");
        }
        EXPECT_EQ(blank.bench.controller().journal.back().final_status, status);
    }
}

TEST(BlankCheck, ATransmitTimeOutIsAPcCommunicationError) {
    BlankBench blank;
    // The command cannot leave the PC, so the failure is reported as the PC's own and not as a
    // programmer that gave no response.
    blank.bench.line().transmitter_stuck = true;
    blank.run();
    EXPECT_EQ(blank.bench.state().link_status, LinkStatus::pc_comms_error);
    EXPECT_EQ(blank.bench.text(18, 11, 17), " PC Comms Error. ");
    EXPECT_EQ(blank.bench.tones().size(), 1u);
}

} // namespace

/*
 * Checks how the programmer's words become link_status and fault flags, and how that status then
 * appears as a lamp, a report or a failure detail. Most tests are tables of cases run on a new
 * Bench, with the serial line scripted through answer_commands and time kept by a virtual clock,
 * so that waits can be compared exactly. The read has two paths, a report already waiting or an
 * answer to LEDSTATUS, and they differ in case handling and word table, so each has its own tests.
 * The last test replaces the bench's line with one that sends without end, to show that the read
 * still returns.
 */
#include "protocol/status_reports.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/link_constants.h"

namespace {

// Full block and light shade in code page 437, as raw screen codes for bench.character.
constexpr std::uint8_t lit = 0xDB;
constexpr std::uint8_t unlit = 0xB0;

const std::string led_status(Link::led_status);

// The four flags a report can set. Comparing them as one value also checks that the flags a case
// does not name stay false.
struct Flags {
    bool secured = false;
    bool fault = false;
    bool reset = false;
    bool foreign = false;
    bool operator==(const Flags&) const = default;
};

Flags flags_of(const ControllerState& state) {
    // The order must follow the members of Flags, since the values are assigned by position.
    return {state.device_secured, state.chip_fault, state.reset_reported, state.foreign_part};
}

TEST(ReadLedStatus, ClassifiesAReportThatIsAlreadyWaiting) {
    struct Case {
        std::string report;
        LinkStatus status;
        Flags flags;
    };
    // The order of the word table decides, not the order in the text: "COMPLETE but FAIL" gives
    // complete. FAULTY is applied after that table and overrides it, so "COMPLETE FAULTY" gives
    // fail. Lower case counts because a waiting report is upper-cased first. A report with only a
    // flag word, such as "reset", leaves link_status at no_response.
    const Case cases[] = {
        {"COMPLETE\r\n", LinkStatus::complete, {}},
        {"PROGRAMMING failed - chip faulty", LinkStatus::fail, {false, true, false, false}},
        {"COMPLETE but FAIL", LinkStatus::complete, {}},
        {"COMPLETE FAULTY", LinkStatus::fail, {false, true, false, false}},
        {"comms", LinkStatus::comms_error, {}},
        {"FAIL SECURED", LinkStatus::fail, {true, false, false, false}},
        {"NOT QUILLMARK", LinkStatus::no_response, {false, false, false, true}},
        {"reset", LinkStatus::no_response, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        Bench bench;
        open_line(bench);
        // Starts from a status that no case expects, so even no_response has to be set by the
        // read.
        bench.state().link_status = LinkStatus::working;
        bench.line().send(c.report);
        ASSERT_TRUE(bench.run([](Controller& ctl) {
            ctl.console.delay_ms(10); // the first byte has arrived
            // One byte received is enough to choose the waiting-report path; the read then waits
            // 100 ms itself for the rest.
            read_led_status(ctl);
        }));
        EXPECT_EQ(bench.state().link_status, c.status);
        EXPECT_EQ(flags_of(bench.state()), c.flags);
        EXPECT_EQ(bench.line().sent_by_pc(), "") << "a waiting report needs no question";
    }
}

TEST(ReadLedStatus, ReadsTheLinesAnsweringLedStatus) {
    struct Case {
        std::string answer;
        LinkStatus status;
    };
    // Each line ending in LF is classified in turn and may overwrite the status of the one before.
    // The CR of "Completed\r\n" stays in the line and does no harm, as the words are searched for
    // anywhere in it. The literal with text after \x1A is split in two because F and A are
    // hexadecimal digits and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"Ardentis\n\x1A", LinkStatus::ready},
        {"Completed\r\n\x1A", LinkStatus::complete},
        {"Ardentis\nFAILED\n\x1A", LinkStatus::fail}, // the later line wins
        {"FAILED\nArdentis\n\x1A", LinkStatus::ready},
        {"PC COMMS error\n", LinkStatus::pc_comms_error}, // the answer may just stop
        {"COMMUNICATION\n\x1A", LinkStatus::comms_error},
        {"PC COMMS COMMUN\n\x1A", LinkStatus::pc_comms_error}, // first word of the table
        {"completed\n\x1A", LinkStatus::no_response},          // case as written
        {"FAILED", LinkStatus::no_response},                   // a line needs its LF
        {"Ardentis\n\x1A"
         "FAILED\n",
         LinkStatus::ready}, // 0x1A ends the answer
        {"", LinkStatus::no_response},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Bench bench;
        open_line(bench);
        answer_commands(bench, {{led_status, c.answer}});
        // Starts from complete, so the cases that expect no_response show that an old status does
        // not survive a read without a usable answer.
        bench.state().link_status = LinkStatus::complete;
        ASSERT_TRUE(bench.run([](Controller& ctl) { read_led_status(ctl); }));
        EXPECT_EQ(bench.state().link_status, c.status);
        EXPECT_EQ(bench.line().sent_by_pc(), led_status);
        // Row 6 is the COMPLETE lamp. It stays unlit even when the status read is complete,
        // because lighting it is left to show_status.
        EXPECT_EQ(bench.character(62, 6), unlit) << "the read leaves the panel cleared";
    }
}

TEST(ReadLedStatus, GangModeAsksOnceMoreAfter1100Milliseconds) {
    Bench bench;
    open_line(bench);
    bench.state().gang_mode = true;
    // The first answer leaves "FAIL" unfinished; the gang pass goes on from it.
    answer_commands(bench, {{led_status, "Ardentis\nFAIL\x1A"}, {led_status, "ED\n\x1A"}});
    ASSERT_TRUE(bench.run([](Controller& ctl) { read_led_status(ctl); }));

    // The first pass sets ready from "Ardentis" and keeps "FAIL" in the buffer; "ED" and its LF
    // then make "FAILED". Without the carried text "ED" would be too short to classify, as lines
    // of up to three characters are ignored, and ready would remain.
    EXPECT_EQ(bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(bench.line().sent_by_pc(), led_status + led_status);
    const auto times = pc_byte_times(bench);
    ASSERT_EQ(times.size(), 2 * led_status.size());
    const std::size_t second = led_status.size();
    // Index second is the first byte of the second question, second - 1 the last byte of the
    // first. Both times include one byte time, which cancels out and leaves the bare 1100 ms wait.
    EXPECT_EQ(times[second] - times[second - 1], 1'100'000);
    // The last byte was handed over one byte time before it finished crossing, and the second wait
    // runs from there. Reading the answer takes no virtual time.
    EXPECT_EQ(bench.clock().now_us(), times.back() - bench.line().byte_time_us() + 1'100'000);
}

TEST(ReadLedStatus, GangPassClassifiesTheWaitingReportWithItsFirstLine) {
    Bench bench;
    open_line(bench);
    bench.state().gang_mode = true;
    // The bare LF closes the text left in the buffer by the waiting report. "PC COMMS" has eight
    // characters, so it is long enough to be classified as a line.
    answer_commands(bench, {{led_status, "\n\x1A"}});
    bench.line().send("pc comms");
    ASSERT_TRUE(bench.run([](Controller& ctl) {
        ctl.console.delay_ms(10);
        read_led_status(ctl);
    }));
    // "COMMS" in the report gives comms_error; the line "PC COMMS" then gives more.
    EXPECT_EQ(bench.state().link_status, LinkStatus::pc_comms_error);
    // Sent once only: the waiting report took the place of the first question, and gang mode added
    // the second.
    EXPECT_EQ(bench.line().sent_by_pc(), led_status);
}

TEST(ParseTransferLine, ErrorWordsKeepTheLineAndSetTheirFlags) {
    struct Case {
        std::string line;
        bool error;
        bool secured;
        bool fault;
        bool foreign;
    };
    // Every word in a line counts, so "SECURED FAULTY" sets both flags. "NOT QUILLMARK" is a
    // remark and not an error: it sets its flag but leaves operation_error false and the kept text
    // empty.
    const Case cases[] = {
        {":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00", false, false, false, false},
        {"RESET", true, false, false, false},
        {"VERIFY FAIL", true, false, false, false},
        {"COMMS", true, false, false, false},
        {"Incomplete File", true, false, false, false},
        {"DEVICE SECURED", true, true, false, false},
        {"FAULTY", true, false, true, false},
        {"NOT QUILLMARK", false, false, false, true},
        {"SECURED FAULTY", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bench bench;
        // Called without bench.run because parsing only changes the state and needs no clock, line
        // or screen.
        parse_transfer_line(bench.controller(), c.line);
        const ControllerState& state = bench.state();
        EXPECT_EQ(state.operation_error, c.error);
        EXPECT_EQ(state.error_reply_text, c.error ? c.line : "");
        EXPECT_EQ(state.device_secured, c.secured);
        EXPECT_EQ(state.chip_fault, c.fault);
        EXPECT_EQ(state.foreign_part, c.foreign);
    }
}

TEST(ShowStatus, ShowsEachStatusOnThePanelOrAsAReport) {
    struct Case {
        LinkStatus status;
        bool quiet;
        int lit_row; // 0: no lamp lit afterwards
        int beeps;
    };
    // Quiet silences the beep of a lamp and of the no-response report, but the last case still
    // expects one for pc_comms_error. Ready has no lit row because its flash is over by the time
    // show_status returns.
    const Case cases[] = {
        {LinkStatus::working, false, 0, 0},       {LinkStatus::comms_error, false, 4, 1},
        {LinkStatus::complete, false, 6, 0},      {LinkStatus::fail, false, 8, 1},
        {LinkStatus::fail, true, 8, 0},           {LinkStatus::ready, false, 0, 0},
        {LinkStatus::no_response, false, 0, 1},   {LinkStatus::no_response, true, 0, 0},
        {LinkStatus::pc_comms_error, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(static_cast<int>(c.status)) +
                     (c.quiet ? " quiet" : ""));
        Bench bench;
        bench.state().link_status = c.status;
        const Alert alert = c.quiet ? Alert::quiet : Alert::sound;
        ASSERT_TRUE(bench.run([alert](Controller& ctl) { show_status(ctl, alert); }));
        for (int row : {2, 4, 6, 8}) {
            EXPECT_EQ(bench.character(62, row), row == c.lit_row ? lit : unlit) << "row " << row;
        }
        // Must stop the test on a mismatch, since the first tone is read just below.
        ASSERT_EQ(bench.tones().size(), static_cast<std::size_t>(c.beeps));
        if (c.beeps == 1) {
            EXPECT_EQ(bench.tones()[0].frequency_hz, 1000);
            EXPECT_EQ(bench.tones()[0].duration_ms, 200);
        }
        const bool silent = c.status == LinkStatus::no_response;
        // Each report's field must be blank for every other status, so two reports cannot appear
        // together.
        EXPECT_EQ(bench.text(14, 3, 25),
                  silent ? " No Response from MORVEX " : std::string(25, ' '));
        const bool pc_error = c.status == LinkStatus::pc_comms_error;
        EXPECT_EQ(bench.text(18, 11, 17), pc_error ? " PC Comms Error. " : std::string(17, ' '));
    }
}

TEST(ShowStatus, ReadyFlashesAllLampsForOneSecond) {
    Bench bench;
    bench.state().link_status = LinkStatus::ready;
    std::vector<std::uint8_t> during;
    // Half-way through the flash; once show_status returns the lamps are unlit again.
    bench.clock().schedule(500'000, [&] {
        for (int row : {2, 4, 6, 8}) {
            during.push_back(bench.character(62, row));
        }
    });
    ASSERT_TRUE(bench.run([](Controller& ctl) { show_status(ctl); }));
    EXPECT_EQ(during, std::vector<std::uint8_t>(4, lit));
    EXPECT_EQ(bench.now_ms(), 1000);
}

TEST(ShowNoResponse, ShowsTheReportAndEndsAnAutoSequence) {
    Bench bench;
    // The status lines are cleared only while an auto sequence is active, so this must be set for
    // the prompt on row 21 to disappear.
    bench.state().auto_sequence_active = true;
    bench.screen().write_at(1, 21, "Start Program Sequence ?");
    ASSERT_TRUE(bench.run([](Controller& ctl) { show_no_response(ctl); }));
    EXPECT_FALSE(bench.state().auto_sequence_active);
    EXPECT_EQ(bench.text(1, 21, 24), std::string(24, ' '));
    EXPECT_EQ(bench.text(14, 3, 25), " No Response from MORVEX ");
    // Blink is added to the finished attribute here and to the foreground in report_attribute;
    // both must give the same byte.
    EXPECT_EQ(bench.attribute(14, 3), colours(Colour::black, Colour::light_grey) + Colour::blink);
    EXPECT_EQ(bench.text(10, 22, 43), "Attend to MORVEX  OR  Press ANY key to Quit");
    EXPECT_EQ(bench.attribute(10, 22), on_black(Colour::yellow));
}

TEST(ReportFailureDetail, ShowsTheAddressBeforeTheOneTheProgrammerNames) {
    struct Case {
        std::string reply;
        std::string shown;
        int address;
        bool error;
        std::string sent;
    };
    const std::string address(Link::address);
    // The answer is hexadecimal and one past the failing location: 0100 is 256, less one is 255,
    // shown as $00FF. An answer of 0 stays 0 instead of wrapping to $FFFF and is no error, whereas
    // text that is not a number also shows $0000 but sets operation_error.
    const Case cases[] = {
        {"0100", "$00FF", 0x00FF, false, address},
        {"2000", "$1FFF", 0x1FFF, false, address},
        {"0", "$0000", 0, false, address},
        {"NO ADDR", "$0000", 0, true, address},
        {":10000000", "$0000", 0, true, address + "\x1B"}, // a read still streaming
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Bench bench;
        open_line(bench);
        answer_commands(bench, {{address, c.reply}});
        bench.state().link_status = LinkStatus::fail;
        // Left in the port, this text would be joined to the answer and spoil the number. The 100
        // ms wait before the flush gives it time to arrive.
        bench.line().send("stale text"); // flushed before the question
        ASSERT_TRUE(bench.run([](Controller& ctl) { report_failure_detail(ctl); }));
        EXPECT_EQ(bench.text(67, 8, 5), c.shown);
        EXPECT_EQ(bench.attribute(67, 8), on_black(Colour::yellow));
        EXPECT_EQ(bench.state().fail_address, c.address);
        EXPECT_EQ(bench.state().operation_error, c.error);
        EXPECT_EQ(bench.line().sent_by_pc(), c.sent);
        // 100 ms before the question, 50 ms for the answer.
        const auto times = pc_byte_times(bench);
        const std::int64_t byte_us = bench.line().byte_time_us();
        EXPECT_EQ(times.front(), 100'000 + byte_us);
        // Counts from the last byte of the question and not from times.back(), because the
        // streaming case sends one more byte, 0x1B, after it.
        EXPECT_EQ(bench.clock().now_us(), times[address.size() - 1] - byte_us + 50'000);
    }
}

TEST(ReportFailureDetail, ASecuredOrFaultyDeviceNeedsNoQuestion) {
    struct Case {
        bool secured;
        bool fault;
        std::string shown;
    };
    // With both flags set SECURED is shown, as it is tested first.
    const Case cases[] = {
        {true, false, "SECURED  "},
        {false, true, "CHIP FAULT"},
        {true, true, "SECURED  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Bench bench;
        open_line(bench);
        bench.state().link_status = LinkStatus::fail;
        bench.state().device_secured = c.secured;
        bench.state().chip_fault = c.fault;
        ASSERT_TRUE(bench.run([](Controller& ctl) { report_failure_detail(ctl); }));
        // The field is ten cells wide. "SECURED  " fills nine, so one space is added for the
        // comparison; "CHIP FAULT" fills all ten.
        EXPECT_EQ(bench.text(67, 8, 10), c.shown + std::string(10 - c.shown.size(), ' '));
        EXPECT_EQ(bench.attribute(67, 8), on_black(Colour::yellow));
        EXPECT_EQ(bench.line().sent_by_pc(), "");
        // The call returns before its 100 ms wait, so no virtual time passes.
        EXPECT_EQ(bench.now_ms(), 0);
    }
}

} // namespace

namespace {

// A line that never runs dry and never sends the end-of-text byte.
class BabblingLine : public SerialDevice {
  public:
    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        // Fills whatever room the caller offers. The letter is neither LF nor the end-of-text
        // byte, so no line is completed and no answer ends.
        std::fill(buffer, buffer + capacity, static_cast<std::uint8_t>('A'));
        return capacity;
    }
    // Accepts and drops each byte, so the LEDSTATUS question can be sent without changing what
    // comes back.
    bool write_byte(std::uint8_t) override { return true; }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    int wait_descriptor() const override { return -1; }
};

TEST(ReadLedStatus, ABabblingLineCannotHoldTheStatusRead) {
    VirtualClock clock;
    BenchConsole console(clock);
    BabblingLine line;
    // Built by hand from its parts so that the controller reads from this line.
    Controller ctl(console, line);
    ASSERT_TRUE(ctl.port.open_port(1, 4800, 'N', 8, 1));
    ctl.state.gang_mode = true; // both passes of the status read
    // The line has bytes waiting at once, so the first pass takes them as a report. The gang pass
    // then asks LEDSTATUS and leaves its loop after at most SerialPort::ring_size bytes.
    read_led_status(ctl);       // returns: the test would hang otherwise
    // A run of the letter A holds none of the status words, so the value set at the start of the
    // read remains.
    EXPECT_EQ(ctl.state.link_status, LinkStatus::no_response);
    // 100 ms for the waiting report and 1100 ms for the gang question.
    EXPECT_EQ(clock.now_ms(), 100 + 1100); // the prescribed waits, and no more
}

} // namespace

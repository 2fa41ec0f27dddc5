/*
 * Runs program_device against a simulated programmer on a virtual serial line and compares what
 * went out on the line, what the screen shows, what the simulated part holds and what the journal
 * records. A test builds a ProgramBench, loads the code buffer, sets faults or schedules keys, and
 * then calls run(), which returns once programming has ended. Everything meant to happen during
 * the run has to be registered beforehand. Text that is erased before the end is caught by
 * callbacks polled or timed while the run goes on.
 */
#include "operations/program_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "sim/fault_plan.h"

namespace {

using reader_test::record;

const std::string lit = "███";
// The expected command line, 26 characters with its outer spaces. Its size also serves as the
// index of the first record byte in the sent stream.
const std::string program_command = " NORLAKE SCZT5B10 PROGRAM ";
// Holds one colon of its own, so a stream that runs to its end counts one more in records_sent()
// than it has data records.
const std::string end_record(END_RECORD);

/// A controller with the simulated programmer answering, a blank ZT5B10 in its socket and
/// an image in the code buffer.
struct ProgramBench {
    Bench bench;
    // The link status is set by hand because program_device sends nothing unless
    // programmer_answering accepts it.
    ProgramBench() {
        open_line(bench);
        bench.state().link_status = LinkStatus::ready;
        bench.programmer().insert("ZT5B10");
    }
    /// Bytes from the address on, in the code buffer.
    void load(int address, const std::vector<int>& bytes) {
        // The address and the length must stay inside the buffer, as nothing here checks them.
        // Bytes loaded earlier remain, so several calls build separate runs.
        Controller& ctl = bench.controller();
        for (const int value : bytes) {
            ctl.code_buffer.locations[static_cast<std::size_t>(address++)] = location_of(value);
        }
        // Has to follow the writes: program_device goes by buffer_has_data, which the loop above
        // does not touch.
        measure_code_buffer(ctl);
    }
    /// The first kilobyte defined, 64 records of 16.
    void load_kilobyte() {
        std::vector<int> bytes(1024);
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            // Since 251 is prime, the values repeat only after 251 bytes, which does not line up
            // with the 16-byte records. They stay below 0xFF, the value of a blank location.
            bytes[index] = static_cast<int>(index * 7 % 251);
        }
        load(0, bytes);
    }
    void run() {
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(bench.run([](Controller& ctl) { program_device(ctl); }));
    }
    std::string sent() { return bench.line().sent_by_pc(); }
    // Counts colons, the first character of a record, so a record counts as soon as it starts.
    // This lets key conditions use it in the middle of a stream. The end record is included.
    int records_sent() {
        const std::string text = sent();
        return static_cast<int>(std::count(text.begin(), text.end(), ':'));
    }
    // Valid after run(), since program_device appends its outcome as its last step.
    const OperationOutcome& outcome() { return bench.controller().journal.back(); }
};

// Twenty bytes from 0x0008 split into 16 at 0x0008 and 4 at 0x0018: records start where a run
// starts, not at multiples of 16. The gap up to 0x0100 is not sent.
TEST(ProgramDevice, StreamsTheDefinedRunsBackToBack400MillisecondsAfterTheCommand) {
    ProgramBench program;
    std::vector<int> run(20);
    std::iota(run.begin(), run.end(), 0x40);
    program.load(0x0008, run);
    program.load(0x0100, {0x02, 0x00, 0x30});
    std::string echo;
    // The waits of 500 ms before the command and 400 ms after it put this moment inside the first
    // record. By the end of the run the echo could no longer be read.
    program.bench.clock().schedule(1'000'000, [&] { echo = program.bench.text(55, 24, 11); });
    // The WORKING lamp while each record goes out.
    std::map<int, std::string> lamp;
    // Used as a probe, not for typing: the condition is polled during the run and returns false,
    // so the key is not pressed.
    program.bench.keys_when(
        [&] {
            const int records = program.records_sent();
            if (records > 0 && program.bench.state().link_status == LinkStatus::working) {
                // emplace keeps the first sample for a record count, so later polls during the
                // same record do not replace it.
                lamp.emplace(records, program.bench.text(62, 2, 3));
            }
            return false;
        },
        "x");
    program.run();
    const std::string unlit = "░░░";
    EXPECT_EQ(lamp, (std::map<int, std::string>{{1, lit}, {2, unlit}, {3, lit}, {4, unlit}}))
        << "one blink per record";

    const std::string records = record(0x0008, "404142434445464748494A4B4C4D4E4F") +
                                record(0x0018, "50515253") + record(0x0100, "020030") + end_record;
    EXPECT_EQ(program.sent(), program_command + records);
    const auto times = pc_byte_times(program.bench);
    const std::size_t first_record = program_command.size();
    // Index first_record - 1 is the last byte of the command, so this gap is the pause in which
    // the programmer may speak first.
    EXPECT_EQ(times[first_record] - times[first_record - 1], 400'000);
    const std::int64_t byte_time = program.bench.line().byte_time_us();
    // Starts one byte later because the gap before the first record was checked above. Any delay
    // within or between records would stretch a gap beyond one byte time.
    for (std::size_t index = first_record + 1; index < times.size(); ++index) {
        ASSERT_EQ(times[index] - times[index - 1], byte_time) << "a pause before byte " << index;
    }
    // Reads as count 10, address 0008, type 00 and the first data byte 40.
    EXPECT_EQ(echo, ":1000080040") << "the start of the record on its way";

    const SocketDevice& part = program.bench.programmer().socket();
    EXPECT_EQ(part.rom[0x0008], 0x40);
    // The last byte of the first run: 0x0008 + 19 = 0x001B, holding 0x40 + 19 = 0x53.
    EXPECT_EQ(part.rom[0x001B], 0x53);
    EXPECT_EQ(part.rom[0x0102], 0x30);
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(program.bench.text(62, 6, 3), lit);
    EXPECT_TRUE(program.bench.tones().empty());
    EXPECT_EQ(program.bench.text(41, 24, 11), std::string(11, ' '));
    EXPECT_EQ(program.outcome().kind, OperationKind::program);
    // The outcome counts data records, so the end record, the fourth colon on the line, is left
    // out.
    EXPECT_EQ(program.outcome().records, 3);
    EXPECT_TRUE(program.outcome().completed());
}

TEST(ProgramDevice, InGangModeSaysNoIdent100MillisecondsBeforeTheCommand) {
    ProgramBench program;
    program.bench.state().gang_mode = true;
    program.load(0, {0x12});
    program.run();
    const std::string no_ident = " NO IDENT ";
    // The record carries one byte, 12, at address 0000. Its checksum makes the sum zero: 01 + 12 =
    // 13, and 100 - 13 = ED in hexadecimal. Gang mode then closes with a status query.
    EXPECT_EQ(program.sent(),
              no_ident + program_command + ":0100000012ED" + end_record + "LEDSTATUS");
    const auto times = pc_byte_times(program.bench);
    EXPECT_EQ(times[no_ident.size()] - times[no_ident.size() - 1], 100'000);
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::complete);
}

// The simulated part is reported during the wait after the command, so no records have gone out
// when the question appears. Yes repeats the command after NO IDENT; no ends the run with that
// first command as the sole traffic.
TEST(ProgramDevice, AForeignPartIsProgrammedOnlyWhenTheUserSaysSo) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "Y" : "n");
        ProgramBench program;
        program.bench.programmer().socket().foreign = true;
        program.load(0, {0x12});
        const std::string question = "Non Quillmark Part. - Continue ? (Y/N)";
        bool asked = false;
        // The assignment is intended: the condition notes that the question was on the screen and
        // triggers the answer in the same poll.
        program.bench.keys_when([&] { return asked = program.bench.text(18, 23, 38) == question; },
                                accept ? "Y" : "n");
        program.run();

        EXPECT_TRUE(asked);
        EXPECT_EQ(program.bench.attribute(18, 23), on_black(Colour::light_grey));
        EXPECT_EQ(program.bench.text(18, 23, 38), std::string(38, ' '));
        if (accept) {
            EXPECT_EQ(program.sent(), program_command + " NO IDENT " + program_command +
                                          ":0100000012ED" + end_record);
            EXPECT_EQ(program.bench.state().link_status, LinkStatus::complete);
            EXPECT_EQ(program.bench.programmer().socket().rom[0], 0x12);
        } else {
            EXPECT_EQ(program.sent(), program_command) << "no address asked for";
            EXPECT_EQ(program.bench.state().link_status, LinkStatus::fail);
            EXPECT_EQ(program.bench.text(62, 8, 3), lit);
            // A refusal ends in FAIL without a tone, because send_program's refused flag turns the
            // closing alert to quiet.
            EXPECT_TRUE(program.bench.tones().empty());
        }
        // Holds on both paths: confirm_foreign_part clears the state flag after a yes, so
        // send_program copies it into the outcome before asking.
        EXPECT_TRUE(program.outcome().foreign_part);
        EXPECT_FALSE(program.bench.state().foreign_part);
    }
}

TEST(ProgramDevice, EscDuringTheRecordsAsksFirst) {
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "y" : "N");
        ProgramBench program;
        program.load_kilobyte();
        // Ten colons mean the tenth record has started, so the key arrives while records are still
        // going out.
        program.bench.keys_when([&] { return program.records_sent() >= 10; }, "Esc");
        const std::string question = " Device is partially programmed.  Abort Programming  (Y/N) ";
        bool asked = false;
        program.bench.keys_when(
            [&] {
                asked =
                    program.bench.text(3, 23, 59) == question &&
                    program.bench.attribute(3, 23) == colours(Colour::black, Colour::light_grey);
                return asked;
            },
            abort ? "y" : "N");
        program.run();

        EXPECT_TRUE(asked);
        EXPECT_EQ(program.bench.text(3, 23, 59), std::string(59, ' '));
        const std::string sent = program.sent();
        ASSERT_GE(sent.size(), end_record.size());
        // Both answers end with the end record: an abort cuts the data short but still closes the
        // stream.
        EXPECT_EQ(sent.substr(sent.size() - end_record.size()), end_record);
        if (abort) {
            EXPECT_EQ(program.records_sent(), 11) << "ten records, then the end record";
            EXPECT_EQ(program.bench.text(67, 10, 7), "   USER");
            EXPECT_EQ(program.bench.text(67, 11, 10), "TERMINATED");
            EXPECT_EQ(program.bench.attribute(67, 11), on_black(Colour::yellow));
        } else {
            // 64 data records and the end record: declining the abort loses nothing.
            EXPECT_EQ(program.records_sent(), 65);
            EXPECT_EQ(program.bench.text(67, 11, 10), std::string(10, ' '));
        }
        EXPECT_EQ(program.outcome().user_abort, abort);
        EXPECT_FALSE(program.bench.state().user_abort);
    }
}

TEST(ProgramDevice, EscBeforeTheCommandSendsNothing) {
    ProgramBench program;
    program.load(0, {0x12});
    // Falls inside the 500 ms wait, after discard_waiting_keys has emptied the keyboard and before
    // program_device looks for a key.
    program.bench.keys_at(300, "Esc");
    program.run();
    EXPECT_EQ(program.sent(), "");
    EXPECT_EQ(program.bench.text(67, 10, 7), "   USER");
    EXPECT_EQ(program.bench.text(67, 11, 10), "TERMINATED");
    EXPECT_TRUE(program.outcome().user_abort);
    EXPECT_EQ(program.bench.programmer().socket().rom[0], 0xFF);
}

TEST(ProgramDevice, AnotherKeyBeforeTheCommandIsDroppedWhole) {
    ProgramBench program;
    program.load(0, {0x12});
    program.bench.keys_at(300, "F5");
    bool help_shown = false;
    // Watches for the help window that a leftover scan code of F5 would open during the stream.
    program.bench.keys_when([&] { return help_shown = program.bench.text(21, 2, 6) == " Help "; },
                            "x");
    program.run();
    EXPECT_FALSE(help_shown);
    EXPECT_EQ(program.sent(), program_command + ":0100000012ED" + end_record);
    EXPECT_TRUE(program.outcome().completed());
}

TEST(ProgramDevice, AnEmptyBufferShowsTheMessageAndSendsNothing) {
    ProgramBench program;
    std::string message;
    std::uint8_t colour = 0;
    // Sampled during the run because the message has been wiped by the time program_device
    // returns.
    program.bench.clock().schedule(500'000, [&] {
        message = program.bench.text(18, 23, 22);
        colour = program.bench.attribute(18, 23);
    });
    program.run();
    EXPECT_EQ(message, "  No File in Buffer   ");
    EXPECT_EQ(colour, colours(Colour::black, Colour::light_grey));
    EXPECT_EQ(program.bench.text(18, 23, 22), std::string(22, ' '));
    EXPECT_EQ(program.bench.attribute(18, 23), on_black(Colour::light_grey));
    EXPECT_EQ(program.sent(), "");
    EXPECT_TRUE(program.bench.tones().empty());
}

TEST(ProgramDevice, AReportStopsTheStreamAndTheFailingAddressIsShownOutsideGangMode) {
    for (const bool gang : {false, true}) {
        SCOPED_TRACE(gang ? "gang" : "single");
        ProgramBench program;
        program.bench.state().gang_mode = gang;
        program.load_kilobyte();
        // load_kilobyte puts 261 * 7 % 251 = 70, or 0x46, at this address, while the part already
        // holds 0x00 there.
        program.bench.programmer().socket().rom[0x0105] = 0x00; // cannot take its new value
        program.run();

        const std::string sent = program.sent();
        EXPECT_EQ(sent.find(end_record), std::string::npos);
        // The report arrives while the record after the failing one is on its way.
        const int records = program.records_sent();
        // 0x0105 / 16 is 16, so the failing byte lies in the seventeenth record. The upper bound
        // allows the one record already on its way.
        EXPECT_GE(records, 0x0105 / 16 + 1);
        EXPECT_LE(records, 0x0105 / 16 + 2);
        EXPECT_EQ(program.bench.state().link_status, LinkStatus::fail);
        EXPECT_EQ(program.bench.text(62, 8, 3), lit);
        EXPECT_EQ(program.bench.tones().size(), 1u);
        // The two counts agree here because a stopped stream sends no end record.
        EXPECT_EQ(program.outcome().records, records);
        if (gang) {
            EXPECT_EQ(sent.find(" ADDRESS"), std::string::npos);
            EXPECT_EQ(program.bench.text(67, 8, 10), std::string(10, ' '));
            EXPECT_FALSE(program.outcome().failing_address.has_value());
        } else {
            // Outside gang mode the address query is the last thing sent; program_device skips
            // report_failure_into in gang mode.
            EXPECT_EQ(sent.substr(sent.size() - 8), " ADDRESS");
            EXPECT_EQ(program.bench.text(67, 8, 5), "$0105");
            EXPECT_EQ(program.outcome().failing_address, 0x0105);
        }
    }
}

TEST(ProgramDevice, SendsThePlainRecordsEvenWithAnEncryptionTableLoaded) {
    ProgramBench program;
    Controller& ctl = program.bench.controller();
    for (std::size_t entry = 0; entry < ctl.encryption_buffer.entries.size(); ++entry) {
        ctl.encryption_buffer.entries[entry] = location_of(0x5A);
    }
    // Marks the table as loaded, so a plain 12 in the record shows that program_device does not
    // apply it.
    program.bench.state().encryption_buffer_empty = false;
    program.load(0, {0x12});
    program.run();
    EXPECT_EQ(program.sent(), program_command + ":0100000012ED" + end_record);
    EXPECT_EQ(program.bench.programmer().socket().rom[0], 0x12);
}

TEST(ProgramDevice, AnImmediateSecuredFailureStreamsNoRecords) {
    ProgramBench program;
    // The report arrives before any record. With the link status already at fail, send_program
    // skips the stream although the part is reported as secured.
    program.bench.programmer().faults().at_once =
        FaultPlan::Report{StreamChoice::program, "DEVICE SECURED  FAIL", AfterReport::refuse};
    program.load(0, {0x12});
    program.run();
    EXPECT_EQ(program.sent(), program_command) << "no record, and no address asked for";
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(program.bench.text(62, 8, 3), lit);
    EXPECT_EQ(program.bench.text(67, 8, 10), "SECURED   ");
    EXPECT_EQ(program.outcome().records, 0);
}

TEST(ProgramDevice, ASecuredNoticeStillStreamsTheRecords) {
    ProgramBench program;
    // Here the part is reported as secured without a failure, so send_program sets the status back
    // to working and streams.
    program.bench.programmer().socket().security_bit_2 = true;
    program.load(0, {0x12});
    program.run();
    EXPECT_EQ(program.sent(), program_command + ":0100000012ED" + end_record);
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::complete);
    EXPECT_TRUE(program.outcome().secured);
}

TEST(ProgramDevice, ATransmitTimeOutOnARecordEndsInThePcCommunicationReport) {
    ProgramBench program;
    program.load_kilobyte();
    // The transmitter sticks in the middle of the sixth record.
    program.bench.line().transmit_timeout_us = 250'000;
    // A record of 16 bytes takes 1 + 2 + 4 + 2 + 32 + 2 = 43 characters. Five whole records and
    // ten characters put the stop inside the sixth.
    program.bench.line().stick_transmitter_after(program_command.size() + 5 * 43 + 10);
    program.run();
    EXPECT_EQ(program.sent().size(), program_command.size() + 5 * 43 + 10)
        << "nothing after the stuck byte";
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::pc_comms_error);
    EXPECT_EQ(program.bench.text(18, 11, 17), " PC Comms Error. ");
    EXPECT_EQ(program.bench.tones().size(), 1u);
    EXPECT_EQ(program.outcome().final_status, LinkStatus::pc_comms_error);
    // The sixth record counts although it was cut off part way.
    EXPECT_EQ(program.outcome().records, 6);
}

} // namespace

namespace {

TEST(ProgramDevice, AProgrammerThatFallsSilentInTheStreamLeavesNoResponse) {
    ProgramBench program;
    program.load_kilobyte();
    FaultPlan faults;
    // The programmer stops answering without a report, and a report is what would halt the stream.
    // All 64 data records and the end record therefore go out, and the silence shows at the
    // closing LEDSTATUS query.
    faults.silent_after_records = 20;
    program.bench.programmer().model().faults() = faults;
    program.run();
    EXPECT_EQ(program.records_sent(), 65) << "nothing stops the stream";
    EXPECT_EQ(program.sent().substr(program.sent().size() - 9), "LEDSTATUS");
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::no_response);
    EXPECT_EQ(program.bench.text(14, 3, 25), " No Response from MORVEX ");
    EXPECT_EQ(program.outcome().final_status, LinkStatus::no_response);
    EXPECT_EQ(program.outcome().records, 64);
}

TEST(ProgramDevice, AReportInTheMiddleOfTheStreamIsItsStatus) {
    ProgramBench program;
    program.load_kilobyte();
    FaultPlan faults;
    // The report comes at record 12, so at most one further record gets out before the stream
    // stops, and no end record follows.
    faults.in_stream = FaultPlan::StreamReport{StreamChoice::program, 12, "COMMS ERROR"};
    program.bench.programmer().model().faults() = faults;
    program.run();
    EXPECT_LE(program.records_sent(), 13);
    EXPECT_EQ(program.sent().find(end_record), std::string::npos);
    EXPECT_EQ(program.bench.state().link_status, LinkStatus::comms_error);
    EXPECT_EQ(program.bench.text(62, 4, 3), lit);
    EXPECT_EQ(program.bench.text(49, 4, 11), "COMMS ERROR");
    EXPECT_EQ(program.bench.attribute(49, 4), on_black(Colour::white));
    EXPECT_EQ(program.bench.tones().size(), 1u);
    EXPECT_EQ(program.outcome().final_status, LinkStatus::comms_error);
}

} // namespace

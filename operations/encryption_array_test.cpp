/*
 * Tests program_encryption_array alone and then program_with_encryption, which wraps it between a
 * programming and the release of a held failure. ArrayBench supplies an answering programmer,
 * encryption mode and one byte of code, so a combined run has exactly one data record to send
 * before the array. The tests read the order of commands from the full text the PC sent, the
 * delays from the byte times, and the outcome from lamps, detail column, tones and journal. Faults
 * and modes are set between construction and run().
 */
#include "operations/encryption_array.h"

#include <gtest/gtest.h>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/blank_check.h"

namespace {

using reader_test::record;
using reader_test::repeat;

const std::string lit = "███";
const std::string end_record(END_RECORD);

/// A controller with the simulated programmer answering, a blank part in its socket and
/// one byte in the code buffer.
struct ArrayBench {
    Bench bench;
    explicit ArrayBench(int device = Device::zt5b10) {
        answering_programmer(bench, device);
        bench.state().config.encryption_enabled = true;
        Controller& ctl = bench.controller();
        ctl.code_buffer.locations[0] = location_of(0x12);
        // The location is written directly into the buffer, so the buffer has to be measured
        // afterwards; program_with_encryption goes no further than its notice while
        // buffer_has_data is false.
        measure_code_buffer(ctl);
    }
    // Fills the table from entry 0 and leaves the rest as they were; in a new bench those are
    // cleared and go out as FF. The table holds 32 entries, so no more may be given.
    void table(const std::vector<int>& entries) {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            bench.controller().encryption_buffer.entries[index] = location_of(entries[index]);
        }
    }
    // Takes a plain function pointer, so an operation is passed by name. A failed ASSERT_TRUE
    // leaves run() only, not the test.
    void run(void (*operation)(Controller&)) { ASSERT_TRUE(bench.run(operation)); }
    // Covers everything since the bench was made; a test that runs two operations needs a wire
    // mark to tell them apart.
    std::string sent() { return bench.line().sent_by_pc(); }
    /// The time from the byte before to the byte at that index of what the PC sent, in
    /// microseconds: one byte time for bytes back to back, the delay after a piece.
    std::int64_t gap_us(std::size_t index) {
        // The index must be at least 1, since the first byte has none before it and index - 1
        // would wrap round.
        const auto times = pc_byte_times(bench);
        return times[index] - times[index - 1];
    }
    std::string command(std::string_view word) {
        return " NORLAKE SC" + std::string(device_info(bench.state().device).command_name) +
               std::string(word);
    }
};

TEST(EncryptionArray, SendsTheWholeTableAsThirtyFourPiecesThenTheEndRecord) {
    struct Case {
        const char* name;
        int device;
        std::vector<int> table;
        std::string data; // the 32 entries as sent
        std::string checksum;
    };
    // These add up to 2041. With 16 * 255 for the entries left at FF and 0x20 for the record
    // length the sum is 6153, which is 9 modulo 256, and 0x100 - 9 gives the checksum F7.
    const std::vector<int> sixteen = {0x3C, 0xA7, 0x5E, 0x91, 0x0B, 0xD4, 0x68, 0xF2,
                                      0x2D, 0x86, 0xC1, 0x7F, 0x43, 0xE9, 0x1A, 0xB5};
    const Case cases[] = {
        // 0x20 + 32 * 0xFF = 0x2000
        {"cleared", Device::zt5b10, {}, repeat("FF", 32), "00"},
        {"16-byte table", Device::zt3a01, sixteen,
         "3CA75E910BD468F22D86C17F43E91AB5" + repeat("FF", 16), "F7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayBench array(c.device);
        array.table(c.table);
        std::string title;
        std::uint8_t title_colour = 0;
        // At 500 ms the operation is still sending its command or in the 1000 ms wait after it, so
        // the title is on the screen.
        array.bench.clock().schedule(500'000, [&] {
            title = array.bench.text(41, 24, 29);
            title_colour = array.bench.attribute(41, 24);
        });
        array.run(program_encryption_array);

        const std::string command = array.command(" ENCRYPT ");
        const std::string record_text = ":20000000" + c.data + c.checksum;
        EXPECT_EQ(array.sent(), command + record_text + end_record + "LEDSTATUS");
        // The record helper builds the same record separately, as a cross-check. Nine header
        // characters and 64 of data make 73; what follows is the checksum, compared on its own so
        // that a failure tells which part is wrong.
        EXPECT_EQ(record(0, c.data).substr(0, 9 + 64), record_text.substr(0, 9 + 64));
        EXPECT_EQ(record(0, c.data).substr(9 + 64), c.checksum) << "a sound checksum";
        const std::size_t record_at = command.size();
        const std::size_t end_at = record_at + record_text.size();
        EXPECT_EQ(array.gap_us(record_at), 1'000'000);
        // Starts one past the colon, whose gap is the 1000 ms wait after the command, and stops
        // before the end record, which has its own 50 ms.
        for (std::size_t index = record_at + 1; index < end_at; ++index) {
            ASSERT_EQ(array.gap_us(index), array.bench.line().byte_time_us())
                << "the pieces go back to back";
        }
        EXPECT_EQ(array.gap_us(end_at), 50'000);
        EXPECT_EQ(array.gap_us(end_at + end_record.size()), 500'000)
            << "the status read 500 ms after the end record";

        EXPECT_EQ(title, "Programming Encryption Array ");
        EXPECT_EQ(title_colour, on_black(Colour::light_red));
        EXPECT_EQ(array.bench.text(41, 24, 29), std::string(29, ' '));
        EXPECT_EQ(array.bench.state().link_status, LinkStatus::complete);
        EXPECT_EQ(array.bench.text(62, 6, 3), lit);
        const SocketDevice& part = array.bench.programmer().socket();
        // Only the entries a case sets are compared with the part; for the cleared table the bytes
        // sent are the check.
        for (std::size_t index = 0; index < c.table.size(); ++index) {
            EXPECT_EQ(part.encryption[index], c.table[index]);
        }
        EXPECT_EQ(array.bench.controller().journal.back().kind, OperationKind::encryption_array);
        EXPECT_EQ(array.bench.controller().journal.back().final_status, LinkStatus::complete);
    }
}

TEST(EncryptionArray, GoesAfterNoIdentOnlyDuringTheAutoSequence) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        ArrayBench array;
        array.bench.state().auto_sequence_active = automatic;
        array.run(program_encryption_array);
        const std::string command = array.command(" ENCRYPT ");
        const std::string sent = array.sent();
        // " NO IDENT " is ten characters, so the command starts at index 10 in the auto sequence
        // and at 0 otherwise. Being an ASSERT, it also makes sure that byte 10 exists before its
        // gap is measured.
        ASSERT_EQ(sent.substr(0, automatic ? 10 : 0) +
                      sent.substr(automatic ? 10 : 0, command.size()),
                  (automatic ? " NO IDENT " : "") + command);
        if (automatic) {
            EXPECT_EQ(array.gap_us(10), 100'000);
        }
    }
}

TEST(EncryptionArray, AFailureShowsEncryptionInTheDetailColumnAndBeepsOnlyWithABuffer) {
    for (const bool with_buffer : {true, false}) {
        SCOPED_TRACE(with_buffer);
        ArrayBench array;
        array.bench.programmer().socket().security_bit_1 = true; // refuses the array
        // Only the flag changes, the byte stays in the buffer: transfer_alert looks at
        // buffer_has_data alone, so the same failure is shown without a tone.
        array.bench.state().buffer_has_data = with_buffer;
        array.run(program_encryption_array);
        EXPECT_EQ(array.bench.state().link_status, LinkStatus::fail);
        EXPECT_EQ(array.bench.text(62, 8, 3), lit);
        EXPECT_EQ(array.bench.text(67, 8, 10), "ENCRYPTION");
        EXPECT_EQ(array.bench.attribute(67, 8), on_black(Colour::yellow));
        EXPECT_EQ(array.bench.tones().size(), with_buffer ? 1u : 0u);
    }
}

// Skipping the command leaves ok true, so the operation still reaches read_led_status. That is why
// one query goes out here, where a blank check in the same state sends nothing.
TEST(EncryptionArray, NotAnsweringSendsOnlyTheStatusQuery) {
    ArrayBench array;
    array.bench.state().link_status = LinkStatus::no_response;
    array.bench.programmer().set_silent(true);
    array.run(program_encryption_array);
    EXPECT_EQ(array.sent(), "LEDSTATUS");
    EXPECT_EQ(array.bench.text(14, 3, 25), " No Response from MORVEX ");
}

TEST(ProgramWithEncryption, HoldsAFailedProgrammingInGangModeAndProgramsTheArrayAllTheSame) {
    struct Case {
        const char* name;
        bool gang;
        bool program_fails;
        bool array_sent;
        std::string between; // what goes between the programming and the array
        LinkStatus status;
        int lamp_row;
    };
    const Case cases[] = {
        {"completes", false, false, true, "", LinkStatus::complete, 6},
        {"fails", false, true, false, "", LinkStatus::fail, 8},
        {"fails in gang mode", true, true, true, " HOLDFAIL ", LinkStatus::fail, 8},
        {"completes in gang mode", true, false, true, "", LinkStatus::complete, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayBench array;
        array.bench.state().gang_mode = c.gang;
        array.bench.programmer().set_gang(c.gang);
        if (c.program_fails) {
            // Address 0 holds the only byte there is to program, so the fault is sure to be met.
            array.bench.programmer().socket().program_fails_at = 0;
        }
        array.run(program_with_encryption);

        const std::string sent = array.sent();
        // find gives the first end record, the one that closes the programming; the array sends
        // its own later. The ASSERT_NE below proves it was found before records_end is used.
        const std::size_t records_end = sent.find(end_record) + end_record.size();
        ASSERT_NE(sent.find(end_record), std::string::npos);
        // The single byte 0x12 makes one data record at address 0. In gang mode the programming
        // puts " NO IDENT " ahead of its command.
        const std::string program_part = (c.gang ? " NO IDENT " : "") + array.command(" PROGRAM ") +
                                         record(0, "12") + end_record;
        EXPECT_EQ(sent.substr(0, program_part.size()), program_part);
        const std::size_t array_at = sent.find(array.command(" ENCRYPT "));
        EXPECT_EQ(array_at != std::string::npos, c.array_sent);
        if (c.array_sent) {
            const std::size_t hold_at = sent.find(" HOLDFAIL ");
            EXPECT_EQ(hold_at != std::string::npos, !c.between.empty());
            // The hold must fall after the programming's last record and before the array's
            // command.
            if (hold_at != std::string::npos) {
                EXPECT_GT(hold_at, records_end);
                EXPECT_LT(hold_at, array_at);
            }
        }
        EXPECT_TRUE(sent.ends_with(" RELEASEFAIL ")) << sent;
        // In the gang failure the status was complete while the array was programmed, so fail here
        // shows that it was put back.
        EXPECT_EQ(array.bench.state().link_status, c.status);
        EXPECT_EQ(array.bench.text(62, c.lamp_row, 3), lit);

        const OutcomeJournal& journal = array.bench.controller().journal;
        EXPECT_EQ(journal.front().kind, OperationKind::program);
        // The programming and the combined operation each add an outcome; the array adds a third
        // when it is sent.
        EXPECT_EQ(journal.size(), c.array_sent ? 3u : 2u);
        EXPECT_EQ(journal.back().kind, OperationKind::program_with_encryption);
        EXPECT_EQ(journal.back().final_status, c.status);
    }
}

TEST(ProgramWithEncryption, AnEmptyBufferSendsNothingWhateverAnEarlierCheckLeft) {
    ArrayBench array;
    Controller& ctl = array.bench.controller();
    flush_code_buffer(ctl);
    measure_code_buffer(ctl);
    // Leaves link_status at complete, the very value that lets the array through after a
    // programming, so only the check for an empty buffer can hold it back.
    array.run(blank_check);
    ASSERT_EQ(array.bench.state().link_status, LinkStatus::complete);
    // The blank check has already used the line, so only bytes after this mark count, and the
    // tones are compared with their number before the run.
    const WireMark before = array.bench.wire().mark();
    const std::size_t tones = array.bench.tones().size();
    bool notice = false;
    // The condition returns false each time, so the key is never pressed; it serves to watch the
    // screen during the run. The result is latched because the notice is blanked again after 1000
    // ms.
    array.bench.keys_when(
        [&] {
            notice = notice || array.bench.text(18, 23, 22) == "  No File in Buffer   ";
            return false;
        },
        "x");
    array.run(program_with_encryption);

    EXPECT_TRUE(notice);
    EXPECT_EQ(array.bench.wire().sent_by_pc(before), "");
    EXPECT_EQ(array.bench.tones().size(), tones);
}

TEST(ProgramWithEncryption, AFailedArrayKeepsEncryptionShownAndSoundsFailOnce) {
    ArrayBench array;
    array.bench.programmer().faults().security_fails = "";
    array.run(program_with_encryption);
    EXPECT_NE(array.sent().find(array.command(" ENCRYPT ")), std::string::npos);
    // The status read belongs to the array; the release comes last, whether the array succeeded or
    // not.
    EXPECT_TRUE(array.sent().ends_with("LEDSTATUS RELEASEFAIL ")) << array.sent();
    EXPECT_EQ(array.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(array.bench.text(62, 8, 3), lit);
    EXPECT_EQ(array.bench.text(67, 8, 10), "ENCRYPTION");
    EXPECT_EQ(array.bench.attribute(67, 8), on_black(Colour::yellow));
    // The array's own show_status sounded this tone. The status has not changed since, so the
    // panel is not drawn again, which would add a second tone and wipe the detail.
    ASSERT_EQ(array.bench.tones().size(), 1u);
    EXPECT_EQ(array.bench.tones()[0].frequency_hz, 1000);
    EXPECT_EQ(array.bench.tones()[0].duration_ms, 200);
}

TEST(ProgramWithEncryption, KeepsReleaseFailForTheAutoSequenceToSend) {
    ArrayBench array;
    array.bench.state().auto_sequence_active = true;
    array.run(program_with_encryption);
    EXPECT_EQ(array.sent().find(" RELEASEFAIL "), std::string::npos);
    EXPECT_EQ(array.bench.state().link_status, LinkStatus::complete);
}

TEST(ProgramWithEncryption, LeavesTheArrayAloneWhenTheUserEndsTheProgramming) {
    ArrayBench array;
    Controller& ctl = array.bench.controller();
    // At 16 bytes a record, 256 bytes take 16 records, so a full run would count 16 and an
    // interrupted one fewer.
    for (int address = 0; address < 256; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address);
    }
    measure_code_buffer(ctl);
    // Programming asks before it stops, so ESC alone is not enough and the y confirms it.
    array.bench.keys_at(1000, "Esc y");
    array.run(program_with_encryption);
    EXPECT_EQ(array.sent().find(" ENCRYPT "), std::string::npos);
    // The first entry is the programming's and the last is the combined operation's, which takes
    // the flag from the first.
    EXPECT_TRUE(ctl.journal.front().user_abort);
    EXPECT_TRUE(ctl.journal.back().user_abort);
    EXPECT_LT(ctl.journal.front().records, 16) << "ended early";
}

} // namespace

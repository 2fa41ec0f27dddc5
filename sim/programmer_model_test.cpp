/*
 * Feeds a simulated programmer the bytes a controller would send and checks its replies, its lamps
 * and the part in its socket. Time is a plain counter that the fixture moves forward: one byte
 * time before each byte sent, then a wait, after which the model runs its due timers and hands
 * over its output. A reply is thus tied to the moment it appears, and hours of line time cost no
 * real waiting. The tests reach past the byte stream to prepare the socket, the settings and the
 * armed faults, and most then read the outcome back through the report, the address and the lamp
 * status.
 */
#include "sim/programmer_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "sim/hex_records.h"

namespace {

// Ten bits at 4800 baud take 2083 us, rounded down. It has to equal the default of
// ModelSettings::byte_time_us, because the byte-by-byte read test compares the spacing of the
// output with it exactly.
constexpr std::int64_t byte_us = 2083;
// The model counts in microseconds, so a wait of 400 milliseconds is written 400 * ms.
constexpr std::int64_t ms = 1000;

// Talks to the model as the controller would: bytes one line-time apart, then a wait.
class ProgrammerModelTest : public ::testing::Test {
  protected:
    // The reset text is taken out here; otherwise it would turn up in front of the first reply a
    // test compares.
    void SetUp() override {
        model.power_on(0);
        model.take_output();
    }

    /// Sends the text, waits, and returns everything the model sent meanwhile.
    std::string send(std::string_view text, std::int64_t wait_us = 2000 * ms) {
        for (const char byte : text) {
            // The clock moves before the byte is handed over, so a byte arrives when its line time
            // has ended. A command of 10 characters therefore takes 20.83 ms, during which timers
            // that fall due still run.
            now += byte_us;
            model.receive(static_cast<std::uint8_t>(byte), now);
        }
        // With a wait of 0 this returns just what was sent by the time the last byte arrived,
        // which is how the tests tell an immediate answer from a delayed one.
        return wait(wait_us);
    }
    // Joins the output since the last collection into one string, which loses the send times.
    // Tests that need those call take_output themselves.
    std::string wait(std::int64_t wait_us) {
        now += wait_us;
        model.advance(now);
        std::string sent;
        for (const auto& output : model.take_output()) {
            // The model must not hand out bytes before they are due, or every check of a delay
            // would be meaningless.
            EXPECT_LE(output.at_us, now);
            sent += output.bytes;
        }
        return sent;
    }
    // The word carries its own spaces because they differ between commands: " PROGRAM " is sent
    // with a closing space, " BLANK" without one.
    static std::string command(std::string_view word, std::string_view device = "ZT5B10") {
        return " NORLAKE SC" + std::string(device) + std::string(word);
    }
    // The text has no line end, so records can be joined directly or compared with a line of a
    // read after adding "\r" or "\r\n". For example, address 0 with the byte 0x12 gives
    // ":0100000012ED".
    static std::string record(int address, std::vector<std::uint8_t> data) {
        return data_record(address, data);
    }

    ProgrammerModel model;
    // Starts at the time given to power_on and is only ever increased, since the model's times may
    // not go back.
    std::int64_t now = 0;
};

TEST_F(ProgrammerModelTest, AnnouncesResetAtPowerOnAndIdentifiesItself) {
    ProgrammerModel fresh;
    fresh.power_on(0);
    const auto output = fresh.take_output();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_NE(output[0].bytes.find("RESET"), std::string::npos);

    // Releasing when no failure is held is accepted without an answer.
    EXPECT_EQ(send(" RELEASEFAIL ", 150 * ms), "");
    EXPECT_EQ(send(" IM CLEVER ", 0), "PROG READY\r\n");
    model.settings().gang = true;
    EXPECT_EQ(send(" IM CLEVER ", 0), "GANG PROG\r\n");
}

TEST_F(ProgrammerModelTest, LampStatusNamesTheOutcomeOfTheLastOperation) {
    EXPECT_EQ(send("LEDSTATUS"), "Ardentis MORVEX Ready\r\n\x1A");
    send(command(" BLANK"));
    EXPECT_EQ(send("LEDSTATUS"), "Operation Completed\r\n\x1A");
    // One programmed cell is enough to make the next blank check fail and light the fail lamp.
    model.socket().rom[7] = 0x00;
    send(command(" BLANK"));
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
    // The bytes 0x01 and 0x55 add up to 0x56, so the right checksum is 0xAA; 0xAB is one too high.
    send(command(" PROGRAM ") + ":0100000055AB"); // checksum wrong
    EXPECT_EQ(send("LEDSTATUS"), "COMMUNICATION ERROR\r\n\x1A");
    // The space arrives after ":0100", where a hexadecimal digit is due, and breaks the record
    // off. The release command that follows leaves the resulting lamp lit.
    send(command(" PROGRAM ") + ":0100 RELEASEFAIL "); // a record cut short
    EXPECT_EQ(send("LEDSTATUS"), "PC COMMS ERROR\r\n\x1A");
    // While a transfer runs the answer carries the word that says the programmer answers.
    send(command(" PROGRAM "), 400 * ms);
    EXPECT_EQ(send("LEDSTATUS"), "Ardentis MORVEX Busy\r\n\x1A");
}

TEST_F(ProgrammerModelTest, BlankCheckReportsWithinTheShortestReplyWait) {
    send(command(" BLANK"), 0);
    // The two waits of 99 ms and 1 ms pin the delay to 100 ms after the last byte of the command,
    // neither sooner nor later.
    EXPECT_EQ(wait(99 * ms), "");
    EXPECT_EQ(wait(1 * ms), "BLANK CHECK COMPLETE\r\n");

    model.socket().rom[0x100] = 0x7F;
    EXPECT_EQ(send(command(" BLANK")), "BLANK CHECK FAIL\r\n");
    // The answer is the failing address plus one, so 0x0100 reads as "0101".
    EXPECT_EQ(send(" ADDRESS"), "0101");

    // The cell is made blank again so that the failure can come from the security bit alone: a
    // part with bit 2 set fails although its ROM holds nothing but 0xFF.
    model.socket().rom[0x100] = 0xFF;
    model.socket().security_bit_2 = true;
    EXPECT_EQ(send(command(" BLANK")), "BLANK CHECK FAIL - SECURED\r\n");
}

TEST_F(ProgrammerModelTest, ProgramsRecordsWithoutAcknowledgementAndReportsAtTheEnd) {
    EXPECT_EQ(send(command(" PROGRAM "), 400 * ms), "");
    EXPECT_EQ(send(record(0x0000, {0x02, 0x00, 0x30})), "");
    // Sixteen bytes from 0x0FF0 end at 0x0FFF, the last location of this 4096-byte part, so the
    // upper edge of the ROM is written too.
    EXPECT_EQ(send(record(0x0FF0, std::vector<std::uint8_t>(16, 0x11))), "");
    // Data records draw no answer when they succeed. The report comes with the last character of
    // the end record, hence the wait of 0.
    EXPECT_EQ(send(":00000001FF", 0), "PROGRAM COMPLETE\r\n");
    EXPECT_EQ(model.socket().rom[0], 0x02);
    EXPECT_EQ(model.socket().rom[2], 0x30);
    EXPECT_EQ(model.socket().rom[0x0FFF], 0x11);
    EXPECT_EQ(model.socket().rom[3], 0xFF);
}

TEST_F(ProgrammerModelTest, ProgrammingOnlyClearsBitsAndStopsAtTheFirstCellThatCannotTakeIt) {
    // Programming can turn ones into zeros but not back. Writing 0x0F over 0xF0 would leave 0x00,
    // which is not the byte asked for, so the run has to fail there.
    model.socket().rom[0x0012] = 0xF0;
    send(command(" PROGRAM "), 400 * ms);
    // 0xF0 takes 0x30 (bits cleared) but not 0x0F at 0x0012.
    const std::string report = send(record(0x0010, {0x30, 0x30, 0x0F, 0x00}), 0);
    EXPECT_EQ(report, "PROGRAM FAIL\r\n");
    EXPECT_EQ(model.socket().rom[0x0010], 0x30);
    EXPECT_EQ(model.socket().rom[0x0013], 0xFF) << "nothing is written past the failure";
    // The controller stops streaming; whatever was still on its way is ignored.
    EXPECT_EQ(send(record(0x0020, {0x00}) + ":00000001FF"), "");
    // The failing cell is 0x0012 and the answer is one more. It names the same location as the
    // untouched cell checked above, but for that reason.
    EXPECT_EQ(send(" ADDRESS"), "0013");
}

TEST_F(ProgrammerModelTest, VerifyStopsAtTheFirstDifference) {
    // The record expects 0xFF throughout, so the comparison stops at address 5 and the answer is
    // "0006".
    model.socket().rom[0x0005] = 0x00;
    send(command(" VERIFY "), 200 * ms);
    EXPECT_EQ(send(record(0x0000, std::vector<std::uint8_t>(16, 0xFF)), 0), "VERIFY FAIL\r\n");
    EXPECT_EQ(send(" ADDRESS"), "0006");

    send(command(" VERIFY "), 200 * ms);
    std::vector<std::uint8_t> expected(16, 0xFF);
    expected[5] = 0x00;
    EXPECT_EQ(send(record(0x0000, expected) + ":00000001FF", 0), "VERIFY COMPLETE\r\n");

    // The data still match the ROM here; the socket's own setting makes the comparison fail at
    // 0x000A.
    model.socket().verify_fails_at = 0x000A;
    send(command(" VERIFY "), 200 * ms);
    EXPECT_EQ(send(record(0x0000, expected), 0), "VERIFY FAIL\r\n");
    EXPECT_EQ(send(" ADDRESS"), "000B");
}

TEST_F(ProgrammerModelTest, EncryptionArrayScramblesReadsSoAnEncryptedVerifyMatches) {
    std::vector<std::uint8_t> table(32);
    for (int index = 0; index < 32; ++index) {
        // Each entry gets a different value, so that an answer made with the wrong entry would
        // show.
        table[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(0xA0 + index);
    }
    model.socket().rom[0x21] = 0x5A;
    send(command(" ENCRYPT "), 1000 * ms);
    // An encryption transfer sends no report, neither after its records nor at its end, so silence
    // here does not tell success from failure.
    EXPECT_EQ(send(record(0x0000, table), 50 * ms), "") << "the outcome is read with LEDSTATUS";
    EXPECT_EQ(send(":00000001FF", 500 * ms), "");
    EXPECT_EQ(send("LEDSTATUS"), "Operation Completed\r\n\x1A");
    EXPECT_EQ(model.socket().encryption[1], 0xA1);
    // 0x21 AND 31 = 1: 0x5A XOR 0xA1 XOR 0xFF.
    EXPECT_EQ(model.socket().read(0x21), 0x5A ^ 0xA1 ^ 0xFF);

    // A verify compares with what the part shows, not with what its cells hold. The expected bytes
    // are therefore taken through read: 0x5A at 0x21 appears as 0x04, and a blank cell at 0x20
    // appears as 0xA0.
    send(command(" VERIFY "), 200 * ms);
    std::vector<std::uint8_t> encrypted(16);
    for (int index = 0; index < 16; ++index) {
        encrypted[static_cast<std::size_t>(index)] = model.socket().read(0x20 + index);
    }
    EXPECT_EQ(send(record(0x0020, encrypted) + ":00000001FF", 0), "VERIFY COMPLETE\r\n");
}

TEST_F(ProgrammerModelTest, SecurityBitsAreSetVerifiedAndEnforced) {
    EXPECT_EQ(send(command(" LOCK VERIFY")), "LOCK VERIFY FAIL\r\n");
    EXPECT_EQ(send(command(" SECURITY VERIFY")), "SECURITY VERIFY FAIL\r\n");
    // A known byte other than 0xFF is needed before the read protection is set; on a blank cell,
    // hidden and visible contents would look the same.
    model.socket().rom[0] = 0x12;

    EXPECT_EQ(send(command(" SECURITY PROGRAM")), "SECURITY COMPLETE\r\n");
    EXPECT_EQ(send(command(" SECURITY VERIFY")), "SECURITY VERIFY COMPLETE\r\n");
    EXPECT_EQ(model.socket().read(0), 0xFF) << "bit 2 hides the ROM";
    send(command(" VERIFY "), 200 * ms);
    // The record holds the true contents, 0x12, but the protected part shows 0xFF, so even correct
    // data fail and the report names the reason.
    EXPECT_EQ(send(record(0, {0x12}), 0), "VERIFY FAIL - SECURED\r\n");

    EXPECT_EQ(send(command(" LOCK PROGRAM")), "LOCK COMPLETE\r\n");
    EXPECT_EQ(send(command(" LOCK VERIFY")), "LOCK VERIFY COMPLETE\r\n");
    // A secured part says so at once; the locked one refuses its first data record.
    EXPECT_EQ(send(command(" PROGRAM "), 400 * ms), "DEVICE SECURED\r\n");
    EXPECT_EQ(send(record(0x0100, {0x00}), 0), "PROGRAM FAIL - SECURED\r\n");
    EXPECT_EQ(model.socket().rom[0x100], 0xFF);
    // The lock covers the encryption array as well. With no report to go by, the fail lamp and the
    // still erased entry show that the table was refused.
    send(command(" ENCRYPT "), 1000 * ms);
    send(record(0, std::vector<std::uint8_t>(32, 0x00)) + ":00000001FF", 500 * ms);
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
    EXPECT_EQ(model.socket().encryption[0], 0xFF);
}

TEST_F(ProgrammerModelTest, RecoveryRunAfterALockCompletes) {
    // The lock succeeds here, which decides how the recovery run below ends; the test after a
    // failed lock expects the opposite.
    send(" NO IDENT " + command(" LOCK PROGRAM"));
    // Byte for byte: " NO IDENT", the PROGRAM line without its space, 500 ms, " :00000001FF ".
    EXPECT_EQ(send(" NO IDENT" + command(" PROGRAM"), 500 * ms), "DEVICE SECURED\r\n");
    // The run holds an end record and no data. A locked part refuses at its first data record, so
    // this run gets through and reports completion.
    const std::string report = send(" :00000001FF ", 200 * ms);
    EXPECT_EQ(report, "PROGRAM COMPLETE\r\n");
}

TEST_F(ProgrammerModelTest, AnArmedSecurityFailureLeavesThePartAsItWas) {
    struct Case {
        std::string_view word;
        std::string armed_text;
        std::string report;
    };
    const Case cases[] = {
        {" LOCK PROGRAM", "", "LOCK FAIL\r\n"},
        {" LOCK VERIFY", "", "LOCK VERIFY FAIL\r\n"},
        {" SECURITY PROGRAM", "BIT FAULTY", "BIT FAULTY\r\n"},
        {" SECURITY VERIFY", "", "SECURITY VERIFY FAIL\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Armed anew in each pass because one operation uses the fault up. A text such as "BIT
        // FAULTY" goes out as the report in place of the command's own.
        model.faults().security_fails = c.armed_text;
        EXPECT_EQ(send(command(c.word)), c.report);
        EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
        // The part must stay unsecured in each pass, also because a bit set by one case would
        // change what the later verify cases find.
        EXPECT_FALSE(model.socket().secured());
        EXPECT_FALSE(model.faults().security_fails) << "used up";
    }
    EXPECT_EQ(send(command(" SECURITY PROGRAM")), "SECURITY COMPLETE\r\n") << "once only";

    // The same fault also acts on an encryption transfer. It has no report to alter, so the effect
    // shows in the lamp, and the array keeps its erased entries.
    model.faults().security_fails = "";
    send(command(" ENCRYPT "), 1000 * ms);
    send(record(0, std::vector<std::uint8_t>(32, 0x00)) + ":00000001FF", 500 * ms);
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
    EXPECT_EQ(model.socket().encryption[0], 0xFF);
}

TEST_F(ProgrammerModelTest, RecoveryRunAfterAFailedLockKeepsTheFailure) {
    model.faults().security_fails = "";
    EXPECT_EQ(send(" NO IDENT " + command(" LOCK PROGRAM")), "LOCK FAIL\r\n");
    // The lock did not take, so the part is not secured and the "DEVICE SECURED" notice stays
    // away.
    EXPECT_EQ(send(" NO IDENT" + command(" PROGRAM"), 500 * ms), "");
    EXPECT_EQ(send(" :00000001FF ", 200 * ms), "") << "no report of its own";
    // An empty programming run would normally count as completed. After a failed lock it must not
    // replace the fail lamp, or the controller would take the lock for done.
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
}

TEST_F(ProgrammerModelTest, ForeignPartIsReportedUnlessIdentificationIsSkipped) {
    model.socket().foreign = true;
    EXPECT_EQ(send(command(" PROGRAM "), 400 * ms), "NOT QUILLMARK\r\n");
    EXPECT_EQ(send(record(0, {0x00})), "") << "records after the refusal are not taken";
    EXPECT_EQ(model.socket().rom[0], 0xFF);

    // The request to skip identification is sent on its own, 100 ms ahead, and has to last until
    // the next command arrives. That command then uses it up.
    send(" NO IDENT ", 100 * ms);
    EXPECT_EQ(send(command(" PROGRAM "), 200 * ms), "");
    EXPECT_EQ(send(record(0, {0x00}) + ":00000001FF", 0), "PROGRAM COMPLETE\r\n");
    EXPECT_EQ(model.socket().rom[0], 0x00);
    EXPECT_EQ(send(command(" PROGRAM "), 400 * ms), "NOT QUILLMARK\r\n")
        << "NO IDENT covers one command only";
}

TEST_F(ProgrammerModelTest, FaultyOrWrongPartFailsEveryOperation) {
    const std::string words[] = {" BLANK",    " PROGRAM ",     " VERIFY ",
                                 " READ DEV", " LOCK PROGRAM", " SECURITY VERIFY"};
    model.socket().faulty = true;
    for (const auto& word : words) {
        // The default wait of two seconds is longer than the 500 ms a device read needs to start,
        // so a read that began in spite of the report would add its lines to the reply.
        EXPECT_EQ(send(command(word)), "FAULTY DEVICE - FAIL\r\n") << word;
    }
    // Inserting a new part also removes the faulty one. The first type in the table must not
    // answer to ZT6B20, and adopting the commanded type is off by default, so the mismatch is
    // reported.
    model.insert(SocketDevice::blank(part_types[0]));
    EXPECT_EQ(send(command(" BLANK", "ZT6B20")), "WRONG DEVICE - FAIL\r\n");
    // ZT3A00 answers to the name of ZT3A01.
    model.insert(SocketDevice::blank(*part_type_by_name("ZT3A00")));
    EXPECT_EQ(send(command(" BLANK", "ZT3A01")), "BLANK CHECK COMPLETE\r\n");
}

TEST_F(ProgrammerModelTest, ReadSendsTheRomAsLinesThenTheEndRecord) {
    model.insert(SocketDevice::blank(*part_type_by_name("ZT3A01")));
    model.socket().rom[0x7FF] = 0x42;
    send(command(" READ DEV", "ZT3A01"), 0);
    EXPECT_EQ(wait(499 * ms), "") << "a moment to start";
    // Far more than needed: 128 lines of 45 bytes and the closing 14 bytes take about 12 seconds
    // on the line.
    const std::string text = wait(3 * 60 * 1000 * ms);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    // A ROM of 2048 bytes makes 128 lines of 16, and the end record is one more. The closing 0x1A
    // has no line end after it, so the split does not count it.
    ASSERT_EQ(lines.size(), 129u);
    EXPECT_EQ(lines[0], record(0, std::vector<std::uint8_t>(16, 0xFF)) + "\r");
    std::vector<std::uint8_t> last(16, 0xFF);
    last[15] = 0x42;
    EXPECT_EQ(lines[127], record(0x7F0, last) + "\r");
    EXPECT_EQ(lines[128], ":00000001FF\r");
    EXPECT_EQ(text.back(), '\x1A');
}

TEST_F(ProgrammerModelTest, ReadReturnsWhatThePartShowsThroughItsArrayAndReadProtection) {
    struct Case {
        const char* what;
        std::uint8_t entry_1;
        bool security_bit_2;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"erased array", 0xFF, false, 0x5A},
        {"encrypted", 0xA1, false, 0x5A ^ 0xA1 ^ 0xFF},
        {"read protected", 0xA1, true, 0xFF},
    };
    for (const Case& c : cases) {
        // A new blank part for each case, so that neither the array entry nor the security bit of
        // the case before remains.
        model.insert(SocketDevice::blank(*part_type_by_name("ZT5B10")));
        model.socket().rom[0x21] = 0x5A;
        model.socket().encryption[1] = c.entry_1;
        model.socket().security_bit_2 = c.security_bit_2;
        send(command(" READ DEV"), 0);
        // The read starts at 500 ms and a line of 45 bytes takes about 94 ms, so the third line
        // goes out near 688 ms and is complete in the output by now.
        const std::string text = wait(900 * ms);
        // Ends the read and drops what it sent meanwhile; otherwise the next case would find lines
        // of this one in its text.
        send("\x1B ", 200 * ms);
        // The third line is the record of 0x0020; byte 0x21 is its second.
        const std::size_t third = text.find('\n', text.find('\n') + 1) + 1;
        ASSERT_GT(text.size(), third + 13) << c.what;
        EXPECT_EQ(text.substr(third, 9), ":10002000") << c.what;
        // The data start after the nine characters of colon, length, address and type, so the
        // second byte is at offsets 11 and 12. For the encrypted case it is 0x04.
        EXPECT_EQ(hex_digit_value(text[third + 11]) * 16 + hex_digit_value(text[third + 12]),
                  c.expected)
            << c.what;
    }
}

TEST_F(ProgrammerModelTest, ReadHoldsOnXoffResumesOnXonAndEndsOnEscapeSpace) {
    send(command(" READ DEV"), 0);
    const std::string first = wait(600 * ms);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(send("\x13", 10'000 * ms), "") << "nothing while held";
    const std::string resumed = send("\x11", 200 * ms);
    ASSERT_FALSE(resumed.empty());
    // The number of complete lines received gives the address of the next one: after two lines the
    // read has to resume at 0x0020, with nothing lost or repeated.
    const auto lines_before = std::count(first.begin(), first.end(), '\n');
    EXPECT_EQ(first.back(), '\n') << "held between lines";
    EXPECT_EQ(resumed.substr(0, 9),
              record(static_cast<int>(lines_before * 16), std::vector<std::uint8_t>(16, 0xFF))
                  .substr(0, 9))
        << "it goes on where it stopped";
    EXPECT_EQ(send("\x1B ", 10'000 * ms), "");
    // A read ended by the controller counts neither as completed nor as failed, so the lamps go
    // back to ready.
    EXPECT_EQ(send("LEDSTATUS"), "Ardentis MORVEX Ready\r\n\x1A");
}

TEST_F(ProgrammerModelTest, ReadByteByByteIsTheSameStreamHeldWithinAByte) {
    send(command(" READ DEV"), 0);
    const std::string whole = wait(60'000 * ms);
    // 4096 bytes make 256 lines of 45 characters: 43 for the record and two for its line end. The
    // end record, its line end and 0x1A add 14.
    ASSERT_EQ(whole.size(), 256u * 45 + 14);

    model.settings().read_byte_by_byte = true;
    send(command(" READ DEV"), 0);
    // The first byte goes out at 500 ms and 60 more follow one byte time apart, which makes 61
    // outputs.
    now += 500 * ms + 60 * byte_us;
    // Goes round the fixture's wait, because the single outputs and their send times are needed
    // here.
    model.advance(now);
    const auto outputs = model.take_output();
    ASSERT_EQ(outputs.size(), 61u);
    std::string read = outputs[0].bytes;
    for (std::size_t index = 1; index < outputs.size(); ++index) {
        EXPECT_EQ(outputs[index].bytes.size(), 1u);
        EXPECT_EQ(outputs[index].at_us - outputs[index - 1].at_us, byte_us);
        read += outputs[index].bytes;
    }
    // XOFF itself takes a byte time to arrive, and one more byte leaves meanwhile. That makes 62,
    // and nothing follows for ten seconds.
    read += send("\x13", 10'000 * ms);
    EXPECT_EQ(read.size(), 62u) << "held with the byte under way, in the middle of a line";
    // Into the end record's line, whose start ends the transfer: it is held all the same.
    read += send("\x11", static_cast<std::int64_t>(whole.size() - read.size() - 8) * byte_us);
    read += send("\x13", 10'000 * ms);
    EXPECT_GT(read.size(), whole.size() - 14);
    EXPECT_LT(read.size(), whole.size());
    read += send("\x11", 10'000 * ms);
    EXPECT_EQ(read, whole) << "it goes on where it stopped";

    send(command(" READ DEV"), 600 * ms);
    EXPECT_LE(send("\x1B ", 10'000 * ms).size(), 1u) << "ESC drops the rest of the line";
}

TEST_F(ProgrammerModelTest, StreamsSplitAnywhereGiveTheSameAnswers) {
    // Holds an identification skip, a programming run, an address query and a lamp query, so a cut
    // can fall within a command word, a record or the gap between them.
    const std::string stream = " RELEASEFAIL  NO IDENT " + command(" PROGRAM ") +
                               record(0x0040, {0x01, 0x02}) + ":00000001FF" + " ADDRESS" +
                               "LEDSTATUS";
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        ProgrammerModel fresh;
        // With a foreign part, a " NO IDENT " lost at the cut would show as a refusal.
        fresh.socket().foreign = true;
        fresh.receive(std::string_view(stream).substr(0, split), 1000);
        fresh.receive(std::string_view(stream).substr(split), 900'000);
        std::string sent;
        for (const auto& output : fresh.take_output()) {
            sent += output.bytes;
        }
        // The failing address is 0 after a run without failure, hence "0001". The model was never
        // powered on, so no reset text comes first.
        EXPECT_EQ(sent, "PROGRAM COMPLETE\r\n0001Operation Completed\r\n\x1A") << split;
        EXPECT_EQ(fresh.socket().rom[0x41], 0x02) << split;
    }
}

TEST_F(ProgrammerModelTest, GarbageIsIgnoredAndCommandsAfterItStillWork) {
    std::string garbage;
    for (int value = 0; value < 256; ++value) {
        garbage.push_back(static_cast<char>(value));
    }
    // Adds broken records, a command for an unknown type and a command that stops before its type
    // name. The next command must be recognised although that last one was never finished.
    garbage += ":FF:10ZZ NORLAKE SCXXXXXX BLANK NORLAKE SC";
    send(garbage);
    EXPECT_EQ(send(" IM CLEVER ", 0), "PROG READY\r\n");
}

TEST_F(ProgrammerModelTest, FeederAndAdoptedTypesForDemonstrations) {
    model.settings().feeder = true;
    model.settings().adopt_commanded_type = true;
    // The part in the socket is of another type, so the blank check passes only because a blank
    // part of the commanded type takes its place.
    EXPECT_EQ(send(command(" BLANK", "ZT6B20")), "BLANK CHECK COMPLETE\r\n");
    EXPECT_EQ(model.socket().type->name, "ZT6B20");

    send(command(" PROGRAM ", "ZT6B20"), 400 * ms);
    send(record(0x1FF0, {0x00}) + ":00000001FF");
    EXPECT_EQ(model.socket().rom[0x1FF0], 0x00);
    EXPECT_EQ(send(command(" BLANK", "ZT6B20")), "BLANK CHECK COMPLETE\r\n") << "a fresh part";
    // This part was supplied by the feeder and has had no programming run since, so it stays in
    // the socket and the next check finds the cleared cell.
    model.socket().rom[0] = 0x00;
    EXPECT_EQ(send(command(" BLANK", "ZT6B20")), "BLANK CHECK FAIL\r\n")
        << "only after a completed programming";

    send(command(" PROGRAM ", "ZT6B20"), 400 * ms);
    send(record(0x0010, {0x00}) + ":00000001FF");
    SocketDevice by_hand = SocketDevice::blank(*part_type_by_name("ZT6B20"));
    by_hand.rom[0x30] = 0x00;
    // The run just completed would make the feeder supply a fresh part at the next blank check.
    // Inserting a part cancels that, otherwise the byte set by hand would never be seen.
    model.insert(by_hand);
    EXPECT_EQ(send(command(" BLANK", "ZT6B20")), "BLANK CHECK FAIL\r\n")
        << "a part put in by hand after the programming is checked as it is";
}

TEST_F(ProgrammerModelTest, HoldsAFailureUntilReleased) {
    // Holding works on a failure that exists. Sent beforehand, the command must not catch the
    // failure that comes later.
    send(" HOLDFAIL ");
    EXPECT_FALSE(model.failure_held()) << "nothing to hold";
    model.socket().rom[0] = 0x00;
    send(command(" BLANK"));
    send(" HOLDFAIL ");
    EXPECT_TRUE(model.failure_held());
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\nFailure held\r\n\x1A");
    // Releasing also clears the failure itself: the lamps show ready, not a failure without the
    // hold.
    send(" RELEASEFAIL ");
    EXPECT_FALSE(model.failure_held());
    EXPECT_EQ(send("LEDSTATUS"), "Ardentis MORVEX Ready\r\n\x1A");
}

TEST_F(ProgrammerModelTest, SilentProgrammerSaysNothingUntilSwitchedOn) {
    model.set_silent(true, now);
    EXPECT_EQ(send(" IM CLEVER "), "");
    EXPECT_EQ(send("LEDSTATUS"), "");
    model.set_silent(false, now);
    // Switching on is a power-on, so the reset text is due at once; the commands received while
    // off are not answered afterwards.
    EXPECT_NE(wait(0).find("RESET"), std::string::npos);
    EXPECT_EQ(send(" IM CLEVER ", 0), "PROG READY\r\n");
}

TEST_F(ProgrammerModelTest, GoodbyeAndEscapeEndTransfersQuietly) {
    send(command(" PROGRAM "), 400 * ms);
    EXPECT_EQ(send("GOODBYE"), "");
    EXPECT_EQ(send(record(0, {0x00}) + ":00000001FF"), "") << "no transfer runs any more";
    send(command(" VERIFY "), 200 * ms);
    // The part is blank, so a verify still running would fail on this record's 0x00 and say so.
    // Here ESC is followed directly by the record, without a space.
    EXPECT_EQ(send("\x1B" + record(0, {0x00}) + ":00000001FF"), "");
    EXPECT_EQ(model.socket().rom[0], 0xFF);
}

TEST_F(ProgrammerModelTest, ArmedFaultsStayBoundedWhateverTheyAreGiven) {
    model.faults().at_once = FaultPlan::Report{StreamChoice::either, std::string(10'000, 'X')};
    // A report text longer than the limit is cut to max_text characters, and the line end is added
    // after that.
    EXPECT_EQ(send(command(" VERIFY "), 0), std::string(FaultPlan::max_text, 'X') + "\r\n");

    model.faults().silent_after_records = -5;
    send(command(" PROGRAM "), 400 * ms);
    send(record(0, {0x00}));
    EXPECT_TRUE(model.silent()) << "a count below 1 counts as 1";
    model.set_silent(false, now);
    wait(0);

    // Asks for the largest possible number of random bytes before the first line. The model must
    // cap it and then deliver the whole read.
    model.faults().babble = FaultPlan::Babble{0, std::numeric_limits<int>::max(), 0, 1};
    send(command(" READ DEV"), 0);
    // One hour passes in a single step, so the model has to work through the whole backlog of
    // timers in one call and still come to an end.
    const std::string text = wait(std::int64_t{3600} * 1000 * ms);
    EXPECT_EQ(text.size(), static_cast<std::size_t>(FaultPlan::max_babble_bytes) + 256 * 45 + 14);
}

TEST_F(ProgrammerModelTest, ProgrammingFailsAtADeadCell) {
    model.socket().program_fails_at = 0x0105;
    send(command(" PROGRAM "), 400 * ms);
    EXPECT_EQ(send(record(0x0100, std::vector<std::uint8_t>(16, 0x00)), 0), "PROGRAM FAIL\r\n");
    EXPECT_EQ(model.socket().rom[0x0104], 0x00);
    // The bytes before the dead cell stay programmed; a failure does not undo the part of the
    // record already written.
    EXPECT_EQ(model.socket().rom[0x0105], 0xFF) << "nothing taken at the dead cell";
    EXPECT_EQ(send(" ADDRESS"), "0106");
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
}

TEST_F(ProgrammerModelTest, RecordsPastTheRomFailAtItsLastLocation) {
    struct Case {
        const char* device;
        const char* word;
        int record_address;
        std::uint8_t fill;
        const char* report;
        const char* address;
    };
    // The answer is one past the last ROM location and goes no further. From 0x1FF8 eight bytes
    // fit and the ninth would fall on 0x2000. A record that starts at 0x2000 also gives "2000",
    // not "2001".
    const Case cases[] = {
        {"ZT6B20", " PROGRAM ", 0x1FF8, 0x00, "PROGRAM FAIL\r\n", "2000"},
        {"ZT6B20", " VERIFY ", 0x2000, 0xFF, "VERIFY FAIL\r\n", "2000"},
        {"ZT3A01", " PROGRAM ", 0x0800, 0x00, "PROGRAM FAIL\r\n", "0800"},
    };
    for (const Case& c : cases) {
        model.insert(SocketDevice::blank(*part_type_by_name(c.device)));
        send(command(c.word, c.device), 400 * ms);
        EXPECT_EQ(send(record(c.record_address, std::vector<std::uint8_t>(16, c.fill)), 0),
                  c.report)
            << c.device << c.word;
        EXPECT_EQ(send(" ADDRESS"), c.address) << c.device << c.word;
    }
}

TEST_F(ProgrammerModelTest, ArmedReportAnswersTheNextMatchingStreamCommandAtOnce) {
    struct Case {
        const char* what;
        FaultPlan::Report report;
        const char* first;  // the command that finds the fault armed
        std::string reply;  // what it gets at once
        std::string ending; // what one record and the end record then get
        const char* lamps;
    };
    const Case cases[] = {
        {"refused program",
         {StreamChoice::program, "NOT QUILLMARK", AfterReport::refuse},
         " PROGRAM ",
         "NOT QUILLMARK\r\n",
         "",
         "Operation FAILED\r\n\x1A"},
        {"refused verify",
         {StreamChoice::either, "VERIFY FAIL", AfterReport::refuse},
         " VERIFY ",
         "VERIFY FAIL\r\n",
         "",
         "Operation FAILED\r\n\x1A"},
        {"a notice",
         {StreamChoice::program, "DEVICE SECURED", AfterReport::take_records},
         " PROGRAM ",
         "DEVICE SECURED\r\n",
         "PROGRAM COMPLETE\r\n",
         "Operation Completed\r\n\x1A"},
        {"waits for verify",
         {StreamChoice::verify, "SECURED", AfterReport::refuse},
         " PROGRAM ",
         "",
         "PROGRAM COMPLETE\r\n",
         "Operation Completed\r\n\x1A"},
    };
    for (const Case& c : cases) {
        model.insert(SocketDevice::blank(*part_type_by_name("ZT5B10")));
        model.faults().clear();
        model.faults().at_once = c.report;
        EXPECT_EQ(send(command(c.first), 0), c.reply) << c.what;
        // Writing or comparing 0xFF succeeds on a blank part, so the ending depends only on
        // whether the armed report let the transfer go on.
        EXPECT_EQ(send(record(0, {0xFF}) + ":00000001FF", 0), c.ending) << c.what;
        EXPECT_EQ(send("LEDSTATUS"), c.lamps) << c.what;
    }
    // The last case armed a verify fault and then ran a programming, which left it waiting. This
    // command is the first that matches it.
    EXPECT_EQ(send(command(" VERIFY "), 0), "SECURED\r\n") << "armed until its command comes";
    EXPECT_EQ(send(" ADDRESS"), "0001");
    EXPECT_EQ(send(command(" VERIFY "), 0), "") << "used once";
}

TEST_F(ProgrammerModelTest, ArmedReportStopsAStreamAfterItsRecords) {
    model.faults().in_stream = FaultPlan::StreamReport{StreamChoice::verify, 2, "VERIFY FAIL"};
    send(command(" PROGRAM "), 400 * ms);
    EXPECT_EQ(send(record(0, {0xFF}) + record(0x10, {0xFF}) + record(0x20, {0xFF}) + ":00000001FF"),
              "PROGRAM COMPLETE\r\n")
        << "a program stream does not take a verify fault";
    send(command(" VERIFY "), 200 * ms);
    EXPECT_EQ(send(record(0, {0xFF}), 0), "");
    // The data match the blank part, so the report comes from the count of two records alone, as
    // soon as the second has arrived.
    EXPECT_EQ(send(record(0x10, std::vector<std::uint8_t>(16, 0xFF)), 0), "VERIFY FAIL\r\n");
    EXPECT_EQ(send(record(0x20, {0xFF}) + ":00000001FF"), "") << "the stream has stopped";
    // The second record covers 0x0010 to 0x001F, so the first location not compared is 0x0020.
    EXPECT_EQ(send(" ADDRESS"), "0021") << "the first location not compared, plus one";
    EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A");
}

// Keeps the line end in each line, and leaves out whatever follows the last one, such as the
// closing 0x1A. A complete read of 4096 bytes thus gives 257 lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start + 1));
    }
    return lines;
}

TEST_F(ProgrammerModelTest, ProgrammerFallsSilentPartWayThroughATransfer) {
    model.faults().silent_after_records = 2;
    send(command(" PROGRAM "), 400 * ms);
    send(record(0, {0x00}) + record(0x10, {0x00}));
    EXPECT_TRUE(model.silent());
    EXPECT_EQ(send(record(0x20, {0x00}) + ":00000001FF LEDSTATUS IM CLEVER "), "");
    // The record that reaches the count is still programmed; the programmer falls silent after it,
    // and the next record has no effect.
    EXPECT_EQ(model.socket().rom[0x10], 0x00);
    EXPECT_EQ(model.socket().rom[0x20], 0xFF);

    model.set_silent(false, now);
    wait(0);
    model.faults().silent_after_lines = 3;
    send(command(" READ DEV"), 0);
    const std::string text = wait(60'000 * ms);
    EXPECT_EQ(lines_of(text).size(), 3u);
    EXPECT_EQ(text.back(), '\n') << "nothing after the third line";
    EXPECT_TRUE(model.silent());
    EXPECT_EQ(send(" IM CLEVER "), "");
}

TEST_F(ProgrammerModelTest, ReadEndsEarlyWithoutItsEndRecord) {
    struct Case {
        const char* what;
        std::optional<int> after_lines;
        std::optional<int> at_address;
        std::size_t lines;
        const char* address;
    };
    // The address is that of the first line not sent, plus one. Three lines give 0x0030 and
    // "0031"; a stop at 0x0105 holds back the whole line from 0x0100 and gives "0101". At 0x1000
    // the data are complete and just the end record is missing, and the answer stays at the ROM
    // size.
    const Case cases[] = {
        {"after 3 lines", 3, std::nullopt, 3, "0031"},
        {"at 0x0105", std::nullopt, 0x0105, 16, "0101"},
        {"at the end", std::nullopt, 0x1000, 256, "1000"},
        {"at once", 0, std::nullopt, 0, "0001"},
    };
    for (const Case& c : cases) {
        // Both are assigned in each pass, so the one a case does not use is disarmed.
        model.faults().read_stops_after_lines = c.after_lines;
        model.faults().read_stops_at = c.at_address;
        send(command(" READ DEV"), 0);
        const std::string text = wait(60'000 * ms);
        const auto lines = lines_of(text);
        EXPECT_EQ(lines.size(), c.lines) << c.what;
        EXPECT_EQ(text.find('\x1A'), std::string::npos) << c.what;
        EXPECT_EQ(text.find(":00000001FF"), std::string::npos) << c.what;
        // The case that stops at once has no last line to look at.
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), record(static_cast<int>(c.lines - 1) * 16,
                                           std::vector<std::uint8_t>(16, 0xFF)) +
                                        "\r\n")
                << c.what;
        }
        EXPECT_EQ(send(" ADDRESS"), c.address) << c.what;
        EXPECT_EQ(send("LEDSTATUS"), "Operation FAILED\r\n\x1A") << c.what;
    }
    send(command(" READ DEV"), 0);
    EXPECT_EQ(lines_of(wait(60'000 * ms)).size(), 257u) << "the next read is whole";
}

TEST_F(ProgrammerModelTest, ReadReportsALineOfItsOwnAndStops) {
    model.faults().read_report = FaultPlan::ReadReport{2};
    send(command(" READ DEV"), 0);
    const auto lines = lines_of(wait(60'000 * ms));
    // Two data lines and the report make three; the read stops there without an end record.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 9), ":10001000");
    EXPECT_EQ(lines[2], "Incomplete File\r\n");
    EXPECT_EQ(send(" ADDRESS"), "0021");
}

TEST_F(ProgrammerModelTest, BabbleIsReproducibleAndTheReadGoesOnAfterIt) {
    // Arms the babble and runs one complete read. The values are the lines sent before it, the
    // number of bytes, a duration in microseconds and the seed.
    const auto read_with = [&](FaultPlan::Babble babble) {
        model.faults().babble = babble;
        send(command(" READ DEV"), 0);
        return wait(60'000 * ms);
    };
    const std::string first = read_with({1, 100, 0, 7});
    const std::string line_0 = record(0, std::vector<std::uint8_t>(16, 0xFF)) + "\r\n";
    const std::string line_1 = record(0x10, std::vector<std::uint8_t>(16, 0xFF)) + "\r\n";
    ASSERT_EQ(first.size(), 256u * 45 + 14 + 100);
    EXPECT_EQ(first.substr(0, 45), line_0);
    // The first line takes 45 bytes and the babble 100, so the read goes on at 145 with the line
    // it would have sent next.
    EXPECT_EQ(first.substr(145, 45), line_1) << "after the babble, the next line";
    EXPECT_EQ(first.substr(first.size() - 14), ":00000001FF\r\n\x1A");
    const std::string babble = first.substr(45, 100);
    EXPECT_EQ(read_with({1, 100, 0, 7}).substr(45, 100), babble) << "the same seed";
    EXPECT_NE(read_with({1, 100, 0, 8}).substr(45, 100), babble);
    // A hundred evenly random bytes hold about 83 different values on average, so 50 leaves ample
    // room, while a short repeating pattern would fail.
    EXPECT_GT(std::set<char>(babble.begin(), babble.end()).size(), 50u) << "random, not a pattern";
    // One second at 4800 baud is 480 bytes.
    EXPECT_EQ(read_with({0, 0, 1000 * ms, 7}).size(), 256u * 45 + 14 + 480);
}

} // namespace

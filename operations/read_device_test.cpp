/*
 * Drives read_device from command to journal entry against a simulated programmer, and checks the
 * code buffer, the screen, the bytes the controller sent and the recorded outcome. A ReadBench
 * fills the part's ROM with a known pattern, so a test arranges keys, stalls or line trouble
 * first, calls run(), and then compares what was kept with the pattern. Trouble comes in three
 * ways: replies scripted by hand, fault plans in the programmer's model, and damage or refusals on
 * the line itself. A read that isn't whole stops at the flush question, so such tests must arrange
 * a key for it before run().
 */
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "protocol/command_channel.h"
#include "sim/fault_plan.h"

namespace {

using reader_test::record;
using reader_test::repeat;

// How a lit lamp looks on the screen: the tests find it at column 62, in row 6 when link_status is
// complete and in row 8 when it is fail.
const std::string lit = "███";
// The two blanks before the bracket keep this at 21 characters, as wide as the encryption-mode
// wording and as the abort hint it overwrites, so one 21-character look at (22, 23) tells the
// three apart.
const std::string flush_question = " Flush Buffer  (Y/N) ";

/// A controller with the simulated programmer and a part of the device's type whose ROM
/// holds a pattern without 0xFF (so that every location reads back defined).
struct ReadBench {
    // Callbacks given to the bench capture this object or its neighbours by reference, so a
    // ReadBench has to stay where it was built until its run is over.
    Bench bench;
    std::string command;
    explicit ReadBench(int device = Device::zt5b10) {
        SocketDevice& part = answering_programmer(bench, device);
        for (std::size_t address = 0; address < part.rom.size(); ++address) {
            part.rom[address] = pattern(static_cast<int>(address));
        }
        // Built from command_name, not from the device's own name: for a ZT3A00 the two differ,
        // and the command carries ZT3A01.
        command = " NORLAKE SC" + std::string(device_info(DeviceNumber::of(device)).command_name) +
                  " READ DEV";
    }
    // The remainder by 255 runs from 0 to 254, so 0xFF can't occur: address 0 gives 7, address 19
    // gives 254 and address 20 wraps to 12. The values repeat after 255 addresses, which is no
    // multiple of 16, so a record stored one or more lines off its place doesn't match by accident
    // until 255 lines later.
    static std::uint8_t pattern(int address) {
        return static_cast<std::uint8_t>((address * 13 + 7) % 255);
    }
    // A failed ASSERT leaves just this function, not the test that called it; the checks after
    // run() still execute and may report follow-on failures.
    void run() {
        ASSERT_TRUE(bench.run([](Controller& ctl) { read_device(ctl); }));
    }
    Location location(int address) {
        return bench.controller().code_buffer.locations[static_cast<std::size_t>(address)];
    }
    /// The 16-bit sum of the pattern over the first bytes, the rest counting 0xFF.
    static int pattern_checksum(int defined, int rom_size) {
        // Locations that were not received count 0xFF, as in a blank part. With 416 bytes defined
        // out of 4096, the pattern adds 52542 and the other 3680 locations add 938400; the sum
        // 990942 keeps 7902 in its low 16 bits, the $1EDE seen on the screen in the ESC test.
        int sum = 0;
        for (int address = 0; address < rom_size; ++address) {
            sum += address < defined ? pattern(address) : 0xFF;
        }
        return sum & 0xFFFF;
    }
    /// The read's journal entry; a run that never got to append one fails the test.
    const OperationOutcome& outcome() {
        // Static because a reference to it is returned: the caller can go on reading an empty
        // outcome after the failure has been noted.
        static const OperationOutcome none;
        const OutcomeJournal& journal = bench.controller().journal;
        if (journal.empty()) {
            ADD_FAILURE() << "the read left no outcome in the journal";
            return none;
        }
        return journal.back();
    }
    /// Answers the flush question, when it comes, with the key; flush_asked says it came.
    void answer_flush(std::string_view key) {
        // The single = is meant: the condition that triggers the key also records what it saw, so
        // a test can tell a question that was answered from one that never appeared.
        bench.keys_when([this] { return flush_asked = bench.text(22, 23, 21) == flush_question; },
                        key);
    }
    bool flush_asked = false;
};

/// A programmer scripted by hand: the read command is answered with these lines.
void answer_read(ReadBench& read, const std::string& reply, const std::string& address = "") {
    // The address is what the programmer answers when the controller asks where a failed read
    // stopped. Left empty, that query has no scripted answer.
    std::vector<ScriptedReply> replies = {{read.command, reply}};
    if (!address.empty()) {
        replies.push_back({" ADDRESS", address});
    }
    answer_commands(read.bench, replies);
}

// The read ends a line at the line feed and leaves the carriage return in the text, which is why
// the expected reply texts of error lines end in \r.
std::string line(const std::string& text) {
    return text + "\r\n";
}

TEST(ReadDevice, ReadsTheWholeRomOfEachDevice) {
    for (int device = 1; device <= device_count; ++device) {
        const DeviceInfo& info = device_info(DeviceNumber::of(device));
        SCOPED_TRACE(std::string(info.name));
        ReadBench read(device);
        read.run();

        // Equality with the bare command also proves that no XOFF, XON, ESC or address query went
        // out during an undisturbed read.
        EXPECT_EQ(read.bench.line().sent_by_pc(), read.command);
        const int size = info.rom_size;
        // The loop stops at the first difference, so a wrong copy gives one failure rather than
        // thousands.
        bool same = true;
        for (int address = 0; address < size && same; ++address) {
            same = read.location(address) == location_of(ReadBench::pattern(address));
        }
        EXPECT_TRUE(same) << "the buffer holds the part's ROM";
        // The location just past the ROM must stay undefined: nothing was stored beyond the end.
        // For a ZT3A00 this is 0400, the first location that arrives but must be dropped.
        EXPECT_EQ(read.location(size), undefined_location);
        ControllerState& state = read.bench.state();
        EXPECT_EQ(state.link_status, LinkStatus::complete);
        EXPECT_EQ(read.bench.text(62, 6, 3), lit);
        EXPECT_EQ(state.checksum, ReadBench::pattern_checksum(size, size));
        EXPECT_EQ(read.bench.text(20, 25, 19), "Master ROM Contents");
        EXPECT_EQ(read.bench.text(56, 25, 5), "$" + hex_text(state.checksum, 4));
        EXPECT_EQ(read.bench.text(22, 23, 21), "Press ESCape to Abort") << "no flush question";
        EXPECT_EQ(read.bench.text(41, 24, 40), std::string(40, ' '));
        EXPECT_FALSE(state.reading_device);
        // ZT3A00 is read as a ZT3A01: its second kilobyte arrives, and is not kept.
        const int lines = device == Device::zt3a00 ? 2048 / 16 : size / 16;
        EXPECT_EQ(read.outcome().kind, OperationKind::read_device);
        // Records are counted as they arrive, kept or not: a ZT3A00 counts 128 although 64 of them
        // fill its 1 KiB.
        EXPECT_EQ(read.outcome().records, lines);
        EXPECT_TRUE(read.outcome().completed());
    }
}

TEST(ReadDevice, Zt3a00KeepsOnlyTheFirstKilobyteOfTheStreamItIsReadAs) {
    ReadBench read(Device::zt3a00);
    read.run();
    EXPECT_EQ(read.bench.line().sent_by_pc(), " NORLAKE SCZT3A01 READ DEV");
    // These two neighbours mark the cut: storing stops once current_address has passed 03FF, while
    // the later records are still checked for address and checksum and still counted.
    EXPECT_EQ(read.location(0x03FF), location_of(ReadBench::pattern(0x03FF)));
    EXPECT_EQ(read.location(0x0400), undefined_location);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(read.outcome().records, 2048 / 16);
    EXPECT_TRUE(read.outcome().completed());
}

TEST(ReadDevice, Zt3a00RecordsItDoesNotKeepMustStillArriveWhole) {
    ReadBench read(Device::zt3a00);
    // One data digit of the record at 0400 arrives as another hex digit: the line still
    // looks like a record, only its checksum tells.
    const int low_digit = ReadBench::pattern(0x0401) & 0x0F;
    // Flipping the lowest bit always gives a different digit that is still hex. The pattern byte
    // at 0401 is 48, so its low digit 8 becomes 9; a letter such as X would be caught as a
    // malformed line and leave the checksum test unused.
    const char other = Text::hex_digits[static_cast<std::size_t>(low_digit ^ 1)];
    // A record takes 45 bytes on the line: 43 characters, then CR and LF. 45 * 64 therefore skips
    // the records 0000 to 03F0, the ones that are kept, and the damage falls in the first one that
    // is not.
    read.bench.line().corrupt_byte(WireDirection::programmer_to_pc, 45 * 64 + 12 + 1,
                                   static_cast<std::uint8_t>(other));
    read.answer_flush("n");
    read.run();
    EXPECT_TRUE(read.flush_asked);
    EXPECT_EQ(read.outcome().line_fault, LineFault::broken_record);
    EXPECT_FALSE(read.outcome().completed());
    EXPECT_EQ(read.location(0x03FF), location_of(ReadBench::pattern(0x03FF))) << "kept";
}

TEST(ReadDevice, EscStopsTheReadAndAsksWhetherToFlush) {
    struct Case {
        bool flush;
        bool encryption_mode;
        std::string question;
    };
    const Case cases[] = {
        {false, false, flush_question},
        {true, false, flush_question},
        {true, true, " Flush Buffers (Y/N) "},
    };
    for (const Case& c : cases) {
        const bool flush = c.flush;
        SCOPED_TRACE(std::string(flush ? "Y" : "N") + (c.encryption_mode ? ", encryption" : ""));
        ReadBench read;
        read.bench.state().config.encryption_enabled = c.encryption_mode;
        // The encryption buffer is given content even with encryption mode off, because Y clears
        // both buffers in either mode and N must leave both alone. Without an entry here the two
        // answers would look the same.
        read.bench.controller().encryption_buffer.entries[3] = location_of(0x42);
        read.bench.state().encryption_buffer_empty = false;
        read.bench.keys_at(3000, "Esc");
        bool asked = false;
        read.bench.keys_when(
            [&] {
                // The colour is checked together with the text, and the result is kept in asked so
                // that the test can confirm the question came before the key.
                return asked = read.bench.text(22, 23, 21) == c.question &&
                               read.bench.attribute(22, 23) == on_black(Colour::yellow);
            },
            flush ? "y" : "N");
        read.run();

        EXPECT_TRUE(asked);
        if (!flush && !c.encryption_mode) {
            // ESC at 3 s: 26 lines had arrived.
            EXPECT_EQ(
                read.bench.rectangle(1, 22, 80, 25),
                R"(               User Terminated at Address  $01A0                                
                      Flush Buffer  (Y/N)                                       
                                                                                
 Buffer Contains : Truncated ROM Contents   CheckSum : $1EDE                    
)");
        }
        // The first space belongs to the ESC sequence that stops the stream, the second opens the
        // ADDRESS command. No XON comes before them, since the programmer was not being held.
        EXPECT_EQ(read.bench.line().sent_by_pc(), read.command + "\x1B  ADDRESS");
        ControllerState& state = read.bench.state();
        // Each record moves the address on by 16, so the address shown is where the next record
        // would have started: 26 records give 01A0.
        EXPECT_EQ(read.bench.text(16, 22, 33),
                  "User Terminated at Address  $" + hex_text(read.outcome().records * 16, 4));
        EXPECT_EQ(state.link_status, LinkStatus::fail);
        EXPECT_EQ(read.bench.text(62, 8, 3), lit);
        EXPECT_TRUE(read.outcome().user_abort);
        EXPECT_FALSE(state.user_abort) << "not left for the next operation";
        if (flush) {
            EXPECT_EQ(read.bench.text(20, 25, 19), " ***** EMPTY ***** ");
            EXPECT_EQ(read.bench.text(56, 25, 4), "----");
            EXPECT_TRUE(state.encryption_buffer_empty);
            EXPECT_EQ(read.location(0), undefined_location);
        } else {
            const int kept = read.outcome().records * 16;
            EXPECT_GT(kept, 0);
            EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
            EXPECT_EQ(state.checksum, ReadBench::pattern_checksum(kept, 4096));
            EXPECT_EQ(read.location(kept - 1), location_of(ReadBench::pattern(kept - 1)));
            EXPECT_EQ(read.location(kept), undefined_location);
            EXPECT_FALSE(state.encryption_buffer_empty);
        }
    }
}

TEST(ReadDevice, AFailedReadShowsItsCauseAndAsksWhetherToFlush) {
    // Two well-formed neighbours, at 0000 and 0010. Most cases put the trouble after the first, so
    // location 0000 must survive whatever follows.
    const std::string good = line(record(0x0000, repeat("12", 16)));
    const std::string more = line(record(0x0010, repeat("34", 16)));
    struct Case {
        const char* name;
        std::string reply;
        std::string detail; // (67, 8)
        std::string reply_text;
        LineFault fault;
    };
    // The detail is what the fail lamp's line shows, and the fault is what the journal blames:
    // none when the programmer reported the part itself. The corrupted record needs the good one
    // behind it, as a record error ends the read at the next line; its sum is 360 hex, so A0 would
    // be the right checksum and FF is wrong. The skipped and repeated records have valid checksums
    // and fail because 0010 was due. The early end record fails because the copy stands at 0020,
    // not at the end of the ROM.
    const Case cases[] = {
        {"an error line", good + "Incomplete File\r\n" + more, "$0020     ", "Incomplete File\r",
         LineFault::short_read},
        {"a faulty part", good + "FAULTY DEVICE - FAIL\r\n" + more, "CHIP FAULT",
         "FAULTY DEVICE - FAIL\r", LineFault::none},
        {"a secured part", good + "DEVICE SECURED\r\n" + more, "SECURED   ", "DEVICE SECURED\r",
         LineFault::none},
        {"a corrupted record", good + line(":1000100034343434343434343434343434343434FF") + more,
         "$0020     ", "ERROR @ $0010", LineFault::broken_record},
        {"a programmer that stops talking", good + more, "$0020     ", "", LineFault::no_response},
        {"a record that skips a line", good + line(record(0x0020, repeat("34", 16))), "$0020     ",
         "", LineFault::broken_record},
        {"a record sent twice", good + good, "$0020     ", "", LineFault::broken_record},
        {"the end record before the end of the ROM",
         good + more + line(std::string(END_RECORD)) + "\x1A", "$0020     ", "",
         LineFault::short_read},
        {"a line longer than any the programmer sends",
         good + std::string(300, 'Z') + line(record(0x0010, repeat("34", 16))), "$0020     ", "",
         LineFault::babble},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadBench read;
        // An answer of 0021 is expected to show as $0020. It is scripted for the faulty and
        // secured parts too, where the cause must appear in place of an address.
        answer_read(read, c.reply, "0021");
        read.answer_flush("n");
        read.run();

        EXPECT_TRUE(read.flush_asked);
        ControllerState& state = read.bench.state();
        EXPECT_EQ(state.link_status, LinkStatus::fail);
        EXPECT_EQ(read.bench.text(62, 8, 3), lit);
        EXPECT_EQ(read.bench.text(67, 8, 10), c.detail);
        EXPECT_EQ(read.location(0x0000), location_of(0x12)) << "what arrived is kept";
        EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
        EXPECT_EQ(read.outcome().final_status, LinkStatus::fail);
        EXPECT_EQ(read.outcome().reply_text, c.reply_text);
        EXPECT_EQ(read.outcome().line_fault, c.fault);
        EXPECT_FALSE(read.outcome().completed());
    }
}

TEST(ReadDevice, AnEndOfTextBeforeTheEndRecordIsATruncatedCopyNeverAWholeOne) {
    ReadBench read;
    // No operation error is raised here: 0x1A just ends the loop, and the missing end record alone
    // makes the copy truncated. The address answer is scripted although it must not be asked for,
    // so that a wrongly sent query would put an address on the screen.
    answer_read(read, line(record(0x0000, repeat("12", 16))) + "\x1A", "0021");
    read.answer_flush("n");
    read.run();
    // The transfer ended as far as the lamps go; the buffer line says what was kept.
    EXPECT_TRUE(read.flush_asked);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(read.bench.text(62, 6, 3), lit);
    EXPECT_EQ(read.bench.text(67, 8, 10), std::string(10, ' ')) << "no failing address";
    EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
    EXPECT_EQ(read.outcome().line_fault, LineFault::short_read);
    EXPECT_FALSE(read.outcome().completed());
    // The programmer is told to stop all the same, and nobody asks it for an address.
    EXPECT_EQ(read.bench.line().sent_by_pc(), read.command + "\x1B ");
}

TEST(ReadDevice, ASilentProgrammerFailsTheRead1150MillisecondsAfterTheCommand) {
    ReadBench read;
    read.bench.programmer().set_silent(true);
    read.bench.keys("n");
    read.run();
    EXPECT_EQ(read.bench.line().sent_by_pc(), read.command + "\x1B  ADDRESS");
    const auto times = pc_byte_times(read.bench);
    // Index of the command's last byte. The three bytes after it are the ESC, its space and the
    // first byte of the address query, so the differences below measure the read's waits exactly.
    const std::size_t last = read.command.size() - 1;
    const std::int64_t byte_us = read.bench.line().byte_time_us();
    // 1100 ms, one empty look and 50 ms more: the abort. Then 200 ms, a quiet look of
    // 50 ms, the alert beep and 100 ms before the query.
    EXPECT_EQ(times[last + 1] - times[last], (1100 + 50) * 1000);
    EXPECT_EQ(times[last + 2] - times[last + 1], byte_us);
    EXPECT_EQ(times[last + 3] - times[last + 2], (200 + 50 + 200 + 100) * 1000);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(read.bench.text(67, 8, 5), "$0000");
    EXPECT_EQ(read.bench.text(20, 25, 19), " ***** EMPTY ***** ");
    EXPECT_EQ(read.outcome().line_fault, LineFault::no_response);
    EXPECT_FALSE(read.outcome().failing_address) << "silence names no location";
}

TEST(ReadDevice, APartWithSecurityBit2ReadsAsErased) {
    ReadBench read;
    read.bench.programmer().socket().security_bit_2 = true;
    read.run();
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
    // A whole read can still leave an empty buffer: blank bytes are made undefined before the
    // buffer is measured, and with no data left the text says EMPTY rather than Master ROM
    // Contents. Being whole, it asks no flush question, so no key is arranged.
    EXPECT_FALSE(read.bench.state().buffer_has_data);
    EXPECT_EQ(read.bench.text(20, 25, 19), " ***** EMPTY ***** ");
    EXPECT_EQ(read.bench.text(56, 25, 4), "----");
}

TEST(ReadDevice, InEncryptionModeTheBytesAreDecryptedAsTheyAreStored) {
    ReadBench read;
    read.bench.state().config.encryption_enabled = true;
    for (int entry = 0; entry < 32; ++entry) {
        // Part and controller get the same table, or the decrypted bytes could not match the ROM.
        // The entries run from 80 to 9F without a repeat, so that using the wrong entry for an
        // address shows.
        const int table_byte = 0x80 + entry;
        read.bench.controller().encryption_buffer.entries[entry] = location_of(table_byte);
        read.bench.programmer().socket().encryption[entry] = static_cast<std::uint8_t>(table_byte);
    }
    read.run();
    bool same = true;
    for (int address = 0; address < 4096 && same; ++address) {
        same = read.location(address) == location_of(ReadBench::pattern(address));
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
}

TEST(ReadDevice, HelpHeldOpenHoldsTheProgrammerAndLosesNothing) {
    ReadBench read;
    std::string shown;
    read.bench.keys_at(2000, "?");
    read.bench.keys_at(7000, "Space");
    read.run();
    const std::string sent = read.bench.line().sent_by_pc();
    // One XOFF as the help opens and one XON after the key that follows it. This hold is separate
    // from the one for a filling ring: it doesn't set paused, and it is skipped when the
    // programmer is held already.
    EXPECT_EQ(sent, read.command + "\x13\x11");
    const auto times = pc_byte_times(read.bench);
    // The last two bytes sent are the XOFF and the XON. The keys are 5 s apart; the 0.1 s of slack
    // covers the time until the read next looks at the keyboard.
    EXPECT_GE(times.back() - times[times.size() - 2], 4'900'000) << "held while the help was up";
    EXPECT_FALSE(read.bench.controller().port.overflow());
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(read.bench.state().checksum, ReadBench::pattern_checksum(4096, 4096));
    EXPECT_EQ(read.outcome().records, 256);
}

} // namespace

namespace {

TEST(ReadDevice, AProgrammerThatGoesSilentOrStopsShortFailsTheRead) {
    struct Case {
        const char* name;
        FaultPlan faults;
    };
    FaultPlan silent;
    silent.silent_after_lines = 40;
    FaultPlan stops;
    stops.read_stops_after_lines = 40;
    FaultPlan report;
    report.read_report = FaultPlan::ReadReport{40, "Incomplete File"};
    for (const Case& c :
         {Case{"silent", silent}, Case{"stops short", stops}, Case{"Incomplete File", report}}) {
        SCOPED_TRACE(c.name);
        ReadBench read;
        read.bench.programmer().model().faults() = c.faults;
        read.answer_flush("n");
        read.run();
        EXPECT_TRUE(read.flush_asked);
        EXPECT_EQ(read.bench.state().link_status, LinkStatus::fail);
        EXPECT_EQ(read.bench.text(62, 8, 3), lit);
        // The line that carries an error report is not a data record and is not counted, so the
        // three cases agree on 40 records: 0000 to 027F kept, 0280 undefined.
        EXPECT_EQ(read.outcome().records, 40);
        EXPECT_EQ(read.location(40 * 16 - 1), location_of(ReadBench::pattern(40 * 16 - 1)));
        EXPECT_EQ(read.location(40 * 16), undefined_location);
        EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
        EXPECT_EQ(read.outcome().final_status, LinkStatus::fail);
    }
}

TEST(ReadDevice, BabbleInTheMiddleOfAReadNeverPassesForTheRom) {
    // Fixed seeds make the random bytes repeatable. Which fault they cause depends on the bytes,
    // so the test asks just that there is one. It doesn't check link_status, because a stray 0x1A
    // would end the read with complete.
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 13u, 15u}) {
        SCOPED_TRACE(seed);
        ReadBench read;
        FaultPlan babble;
        babble.babble = FaultPlan::Babble{20, 600, 0, seed};
        read.bench.programmer().model().faults() = babble;
        read.bench.keys("n");
        read.run();
        const OperationOutcome& outcome = read.outcome();
        ControllerState& state = read.bench.state();
        // Random bytes between the records cannot pass for the ROM.
        EXPECT_FALSE(outcome.completed());
        EXPECT_NE(outcome.line_fault, LineFault::none);
        EXPECT_FALSE(outcome.failing_address);
        // With no bytes lost, the overrun check can't be what fails the read; the checks on lines
        // and records have to catch the noise themselves.
        EXPECT_EQ(read.bench.controller().port.bytes_lost(), 0u);
        EXPECT_FALSE(state.reading_device);
        for (int address = 0; address < 20 * 16; ++address) {
            ASSERT_EQ(read.location(address), location_of(ReadBench::pattern(address)))
                << "the records before the babble are kept";
        }
        EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
    }
}

} // namespace

namespace {

int count_of(const std::string& text, char byte) {
    return static_cast<int>(std::count(text.begin(), text.end(), byte));
}

TEST(ReadDevice, AStalledControllerHoldsTheProgrammerWithXoffAndLosesNothing) {
    ReadBench read(Device::zt6b20);
    // 14 s of line time is about 6700 bytes: more than three quarters of the ring, less
    // than all of it.
    read.bench.stall_when([&] { return read.bench.now_ms() >= 6000; }, 14000);
    read.run();

    const std::string sent = read.bench.line().sent_by_pc();
    // One pair, not a series: once held, the programmer stays held until the ring has drained from
    // above 6144 bytes to below 2048, so the two limits can't make the flow control chatter.
    EXPECT_EQ(sent, read.command + "\x13\x11");
    SerialPort& port = read.bench.controller().port;
    EXPECT_GT(port.high_water(), 6144);
    EXPECT_FALSE(port.overflow());
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(read.outcome().records, 512);
    bool same = true;
    for (int address = 0; address < 8192 && same; ++address) {
        same = read.location(address) == location_of(ReadBench::pattern(address));
    }
    EXPECT_TRUE(same) << "every byte arrived";
}

TEST(ReadDevice, EscWhileTheProgrammerIsHeldReleasesItFirst) {
    ReadBench read(Device::zt6b20);
    read.bench.stall_when([&] { return read.bench.now_ms() >= 6000; }, 14000);
    // The key waits for the XOFF to be seen on the line, so ESC arrives while the hold is in force
    // and before the ring has drained far enough for an ordinary XON.
    read.bench.keys_when([&] { return count_of(read.bench.line().sent_by_pc(), '\x13') == 1; },
                         "Esc");
    read.bench.keys("n");
    read.run();
    EXPECT_EQ(read.bench.line().sent_by_pc(), read.command + "\x13\x11\x1B  ADDRESS");
    EXPECT_TRUE(read.outcome().user_abort);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::fail);
}

TEST(ReadDevice, ARecordCorruptedOnTheLineFailsTheRead) {
    ReadBench read;
    // A data digit of the eleventh line (address 00A0) arrives as a stray character.
    read.bench.line().corrupt_byte(WireDirection::programmer_to_pc, 45 * 10 + 12, 'X');
    read.answer_flush("n");
    read.run();
    EXPECT_TRUE(read.flush_asked);
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(read.bench.text(62, 8, 3), lit);
    EXPECT_EQ(read.outcome().reply_text, "ERROR @ $00A0");
    EXPECT_EQ(read.outcome().records, 11) << "the read ends at the line after the bad record";
    EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
}

} // namespace

namespace {

TEST(ReadDevice, HoldsAboveThreeQuartersOfTheRingAndReleasesBelowAQuarter) {
    // The ring holds 8192 bytes, and 6144 and 2048 are exactly 0.75 and 0.25 of it. Both fractions
    // are exact in a double, so the strict comparisons change at the very next byte.
    EXPECT_FALSE(read_should_hold(6144));
    EXPECT_TRUE(read_should_hold(6145));
    EXPECT_FALSE(read_should_release(2048));
    EXPECT_TRUE(read_should_release(2047));
}

TEST(ReadDevice, BytesTheLineReportsLostFailTheReadEvenWithItsEndRecord) {
    ReadBench read;
    read.bench.keys_when(
        [&] {
            if (count_of(read.bench.line().sent_by_programmer(), '\n') < 100) {
                return false;
            }
            // Set in mid-read because the read compares the loss count with the one it took at its
            // start; losses from before the command would not count against it. The end record and
            // the addresses are in order here, so this comparison alone fails the copy.
            read.bench.line().reported_overruns = 3;
            return true;
        },
        "x"); // a key the read ignores
    read.answer_flush("n");
    read.run();
    EXPECT_EQ(read.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(read.bench.text(62, 8, 3), lit);
    EXPECT_TRUE(read.flush_asked);
    EXPECT_EQ(read.bench.text(20, 25, 22), "Truncated ROM Contents");
    EXPECT_EQ(read.outcome().line_fault, LineFault::overrun);
    EXPECT_FALSE(read.outcome().failing_address);
}

TEST(ReadDevice, AFailedXonAtEscIsTriedAgainBeforeTheReadEnds) {
    ReadBench read(Device::zt6b20);
    read.bench.stall_when([&] { return read.bench.now_ms() >= 6000; }, 14000);
    bool esc_given = false;
    bool refused = false;
    read.bench.keys_when(
        [&] { return esc_given = count_of(read.bench.line().sent_by_pc(), '\x13') == 1; }, "Esc");
    // Refuses one byte and then works again. The hold stays noted because its XON failed, so after
    // ESC and the space the stop sequence sends XON once more; the expected bytes show it there,
    // and the refused one does not appear.
    read.bench.line().transmitter_stuck_when = [&] {
        if (esc_given && !refused) {
            refused = true; // the first byte after the ESC key: the XON
            return true;
        }
        return false;
    };
    read.bench.keys("n");
    read.run();
    EXPECT_TRUE(refused);
    EXPECT_EQ(read.bench.line().sent_by_pc(), read.command + "\x13\x1B \x11 ADDRESS");
    EXPECT_TRUE(read.outcome().user_abort);
}

TEST(ReadDevice, TheEndOfTextAfterTheEndRecordIsTakenWithTheRead) {
    ReadBench read;
    read.run();
    ASSERT_TRUE(read.outcome().completed());
    // The programmer's last byte is not a line feed, so something did follow the end record's
    // line. Without this check the empty receiver below would prove nothing.
    EXPECT_NE(read.bench.line().sent_by_programmer().back(), '\n');
    EXPECT_FALSE(read.bench.controller().port.rx_available()) << "nothing left for the menu";
}

TEST(ReadDevice, AReadThatFailsMidStreamLeavesTheProgrammerAnswering) {
    for (const std::uint32_t seed : {13u, 15u}) {
        SCOPED_TRACE(seed);
        ReadBench read(Device::zt6b20);
        FaultPlan babble;
        babble.babble = FaultPlan::Babble{50, 300, 0, seed};
        read.bench.programmer().model().faults() = babble;
        read.bench.keys("n");
        read.run();
        ASSERT_FALSE(read.outcome().completed());
        const std::string sent = read.bench.line().sent_by_pc();
        EXPECT_EQ(sent.substr(0, read.command.size() + 2), read.command + "\x1B ")
            << "the abort goes out before anything else";
        // Counted before the second command, so the difference covers what the programmer sends
        // from then on. After about 50 of 512 records some 20000 bytes of ROM would be left, far
        // above the 200 allowed for an answer.
        const std::size_t before = read.bench.line().sent_by_programmer().size();
        ASSERT_TRUE(read.bench.run([](Controller& ctl) { handshake(ctl); }));
        EXPECT_TRUE(read.bench.state().programmer_linked) << "the next command is answered";
        EXPECT_LT(read.bench.line().sent_by_programmer().size() - before, 200u)
            << "no rest of the ROM after the abort";
    }
}

} // namespace

/*
 * Runs verify_device against a simulated programmer and checks the bytes on the wire, the screen
 * and the journal entry together. Each test builds a fresh VerifyBench, sets up buffer and part,
 * queues keys or faults, and only then calls run, which plays the whole operation through. What
 * was sent is judged by records(), which removes the expected command, so a comparison covers the
 * records and whatever follows them. Faults come from the simulated side: a forced difference, an
 * unexpected part or noise on the line.
 */
#include "operations/verify_device.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

using reader_test::record;
using reader_test::repeat;

// Three lamp cells: the lengths given to text() count screen columns, while each block takes three
// bytes in UTF-8.
const std::string lit = "███";
const std::string end_record(END_RECORD);

/// A controller with the simulated programmer answering and a blank part of the device's
/// type in its socket.
struct VerifyBench {
    Bench bench;
    std::string command;
    explicit VerifyBench(int device = Device::zt5b10) {
        answering_programmer(bench, device);
        command = " NORLAKE SC" + std::string(device_info(DeviceNumber::of(device)).command_name) +
                  " VERIFY ";
    }
    /// The byte in the code buffer and, programmed, in the part.
    void define(int address, int value) {
        // Buffer and part get the same value, so a defined location matches and a failure has to
        // be set up separately. Measuring comes last because it works on the finished buffer;
        // without it the new byte would not count as data to verify.
        bench.controller().code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of(value);
        bench.programmer().socket().rom[static_cast<std::size_t>(address)] =
            static_cast<std::uint8_t>(value);
        measure_code_buffer(bench.controller());
    }
    void run() {
        ASSERT_TRUE(bench.run([](Controller& ctl) { verify_device(ctl); }));
    }
    // If the sent bytes do not begin with the expected command they are returned whole, so a wrong
    // command makes the comparison fail and shows up in its message.
    std::string records() {
        const std::string sent = bench.line().sent_by_pc();
        return sent.substr(0, command.size()) == command ? sent.substr(command.size()) : sent;
    }
    // Valid only after run(), since the journal of a new bench has no last entry to refer to.
    const OperationOutcome& outcome() { return bench.controller().journal.back(); }
};

/// Every location of a ROM from address 0 in records of 16, each byte given by the function.
template <typename Byte> std::string all_locations(int rom_size, Byte byte) {
    // The size must be a multiple of 16, because each pass adds a full record. For 2048 bytes that
    // is 2048 / 16 = 128 data records, followed by the end record.
    std::string stream;
    for (int address = 0; address < rom_size; address += 16) {
        std::string data;
        for (int index = 0; index < 16; ++index) {
            data += hex_text(byte(address + index), 2);
        }
        stream += record(address, data);
    }
    return stream + end_record;
}

TEST(VerifyDevice, SendsTheRecordFormOfTheVerifyMethodAndTheEncryptionTable) {
    struct Case {
        const char* name;
        bool all_locations;
        bool encrypted;
        int records;
    };
    // The counts leave out the end record: one defined byte gives 1, although two records are
    // sent. The last case has the configuration flag off and still expects 128, so the loaded
    // table alone must force every location.
    const Case cases[] = {
        {"all locations", true, false, 128},
        {"defined locations", false, false, 1},
        {"encrypted, even under defined locations", false, true, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerifyBench verify(Device::zt3a01);
        ControllerState& state = verify.bench.state();
        state.config.verify_all_locations = c.all_locations;
        verify.define(0x0100, 0x5A);
        // The table repeats every 16 bytes with values 0x30 to 0x3F; address 0x0100 has low digit
        // 0 and therefore uses 0x30.
        auto table_byte = [](int address) { return 0x30 + (address & 15); };
        if (c.encrypted) {
            // Controller and part get the same table, otherwise the encrypted bytes could not
            // match. The controller's empty flag has to be lowered by hand, as the entries are
            // written directly.
            for (int entry = 0; entry < 16; ++entry) {
                verify.bench.controller().encryption_buffer.entries[entry] =
                    location_of(table_byte(entry));
                verify.bench.programmer().socket().encryption[entry] =
                    static_cast<std::uint8_t>(table_byte(entry));
            }
            state.encryption_buffer_empty = false;
        }
        verify.run();

        // Locations the buffer does not define are expected as 0xFF, the value of the blank part,
        // so sending all of them still ends in a match.
        auto plain = [](int address) { return address == 0x0100 ? 0x5A : 0xFF; };
        std::string expected;
        if (c.encrypted) {
            expected = all_locations(2048, [&](int address) {
                return crypt_value(plain(address), table_byte(address));
            });
        } else if (c.all_locations) {
            expected = all_locations(2048, plain);
        } else {
            expected = record(0x0100, "5A") + end_record;
        }
        EXPECT_EQ(verify.records(), expected);
        EXPECT_EQ(state.link_status, LinkStatus::complete);
        EXPECT_EQ(verify.bench.text(62, 6, 3), lit);
        EXPECT_FALSE(state.verify_all_active);
        EXPECT_EQ(verify.outcome().kind, OperationKind::verify);
        EXPECT_EQ(verify.outcome().records, c.records);
        EXPECT_TRUE(verify.outcome().completed());
    }
}

TEST(VerifyDevice, ADifferenceShowsWhereOutsideGangModeOnly) {
    for (const bool gang : {false, true}) {
        SCOPED_TRACE(gang ? "gang" : "single");
        VerifyBench verify;
        verify.bench.state().gang_mode = gang;
        verify.define(0x0000, 0x12);
        // The failing address lies well inside the stream: 0x0234 belongs to the record at 0x0230,
        // the 36th of 16 bytes, so many records are left to be cut off when the report arrives.
        verify.bench.programmer().socket().verify_fails_at = 0x0234;
        verify.run();

        const std::string records = verify.records();
        EXPECT_EQ(records.find(end_record), std::string::npos) << "the report stopped the stream";
        EXPECT_EQ(verify.bench.state().link_status, LinkStatus::fail);
        EXPECT_EQ(verify.bench.text(62, 8, 3), lit);
        EXPECT_EQ(verify.bench.tones().size(), 1u);
        if (gang) {
            EXPECT_EQ(records.find(" ADDRESS"), std::string::npos);
            EXPECT_EQ(verify.bench.text(67, 8, 10), std::string(10, ' '));
            EXPECT_FALSE(verify.outcome().failing_address.has_value());
        } else {
            // The query is eight characters long and must be the last thing sent, because the
            // address is asked for only after the stream has stopped on the failure.
            EXPECT_EQ(records.substr(records.size() - 8), " ADDRESS");
            EXPECT_EQ(verify.bench.text(67, 8, 5), "$0234");
            EXPECT_EQ(verify.outcome().failing_address, 0x0234);
        }
    }
}

TEST(VerifyDevice, EscSendsTheEndRecordNext) {
    VerifyBench verify;
    // 0xFF agrees with the blank part but still counts as defined, so the buffer is not empty and
    // no difference can end the stream before the key does.
    verify.define(0x0000, 0xFF);
    verify.bench.keys_when(
        [&] {
            const std::string records = verify.records();
            return std::count(records.begin(), records.end(), ':') >= 5;
        },
        "Esc");
    verify.run();
    const std::string records = verify.records();
    // Every record starts with a colon, the end record too: five data records and the end record
    // make 6, while the journal below counts only the 5.
    EXPECT_EQ(std::count(records.begin(), records.end(), ':'), 6);
    EXPECT_EQ(records.substr(records.size() - end_record.size()), end_record);
    EXPECT_EQ(verify.bench.text(67, 10, 7), "   USER");
    EXPECT_EQ(verify.bench.text(67, 11, 10), "TERMINATED");
    EXPECT_EQ(verify.bench.text(20, 23, 59), std::string(59, ' ')) << "abort hint removed";
    EXPECT_TRUE(verify.outcome().user_abort);
    EXPECT_EQ(verify.outcome().records, 5);
    // The journal keeps the abort, but the shared flag must be down again once the operation is
    // over.
    EXPECT_FALSE(verify.bench.state().user_abort);
}

TEST(VerifyDevice, HelpDuringTheStreamAndTheKeyThatClosesIt) {
    VerifyBench verify;
    verify.define(0x0000, 0xFF);
    std::string shown;
    verify.bench.keys_when(
        [&] {
            const std::string records = verify.records();
            return std::count(records.begin(), records.end(), ':') >= 3;
        },
        "?");
    close_help_with(verify.bench, "Esc", shown); // the closing ESC ends the stream
    verify.run();
    EXPECT_NE(shown.find("Device is verified against current buffer"), std::string::npos) << shown;
    const std::string records = verify.records();
    // Three data records before the help and one end record after it: no further data record may
    // slip out once the help is closed.
    EXPECT_EQ(std::count(records.begin(), records.end(), ':'), 4);
    EXPECT_TRUE(verify.outcome().user_abort);
}

TEST(VerifyDevice, AnAnswerBeforeAnyRecordIsTheStatus) {
    VerifyBench verify;
    verify.define(0x0000, 0x12);
    verify.bench.programmer().insert("ZT3A20"); // the programmer refuses the command at once
    verify.run();
    // With the command removed, only the address query of the failure report is left, which shows
    // that no record followed the refusal.
    EXPECT_EQ(verify.records(), " ADDRESS");
    EXPECT_EQ(verify.bench.state().link_status, LinkStatus::fail);
    EXPECT_EQ(verify.outcome().records, 0);
}

TEST(VerifyDevice, AnEmptyBufferSendsNothing) {
    VerifyBench verify;
    verify.bench.state().link_status = LinkStatus::fail; // shown again, quietly
    verify.run();
    // Nothing at all may be sent, not even the address query that a fail status otherwise brings,
    // because that query also requires data in the buffer.
    EXPECT_EQ(verify.bench.line().sent_by_pc(), "");
    EXPECT_EQ(verify.bench.text(62, 8, 3), lit);
    EXPECT_EQ(verify.bench.text(18, 23, 22), std::string(22, ' '));
    EXPECT_EQ(verify.bench.text(43, 24, 9), std::string(9, ' '));
    EXPECT_TRUE(verify.bench.tones().empty());
}

} // namespace

namespace {

TEST(VerifyDevice, StrayBytesFromTheProgrammerStopTheStreamAndAreReadAsItsStatus) {
    VerifyBench verify;
    verify.define(0x0000, 0xFF);
    // Noise on the line a second into the records: no word the controller knows.
    verify.bench.line().send("\x07#~noise\x01", 1'500'000);
    verify.run();
    const std::string records = verify.records();
    // Unlike ESC, an interruption from the programmer stops the stream without an end record.
    EXPECT_EQ(records.find(end_record), std::string::npos);
    EXPECT_LT(std::count(records.begin(), records.end(), ':'), 256);
    // The bytes did arrive, yet since they form no known report they end up as the same status as
    // silence.
    EXPECT_EQ(verify.bench.state().link_status, LinkStatus::no_response);
    EXPECT_EQ(verify.bench.text(14, 3, 25), " No Response from MORVEX ");
    EXPECT_EQ(verify.outcome().final_status, LinkStatus::no_response);
}

} // namespace

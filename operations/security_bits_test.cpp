/*
 * Runs the security operations against a simulated programmer and compares four things: the bytes
 * sent and their timing, the screen, the bits left in the socket, and the journal. The first test
 * takes a table through the short commands, the second covers a link that is not answering, and
 * the third goes through the replies that do or do not bring the recovery run after a lock. A
 * fresh SecurityBench per case keeps one row's state out of the next.
 */
#include "operations/security_bits.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

const std::string lit = "███";

struct SecurityBench {
    Bench bench;
    explicit SecurityBench(int device) { answering_programmer(bench, device); }
    // ASSERT_TRUE leaves just this helper when it fails; the calling test goes on to its own
    // checks.
    void run(void (*operation)(Controller&)) { ASSERT_TRUE(bench.run(operation)); }
    std::string sent() { return bench.line().sent_by_pc(); }
    // Uses the catalogue's command_name, not the device's own name, so the expected line for
    // ZT3A00 carries the name of ZT3A01.
    std::string command(std::string_view word) {
        return " NORLAKE SC" + std::string(device_info(bench.state().device).command_name) +
               std::string(word);
    }
    // Time from the byte before index to the byte at index. The index must be at least 1 and less
    // than the number of bytes sent.
    std::int64_t gap_us(std::size_t index) {
        const auto times = pc_byte_times(bench);
        return times[index] - times[index - 1];
    }
};

TEST(SecurityBits, EachOperationSendsItsCommandAndShowsItsTitleWhileItRuns) {
    struct Case {
        const char* title;
        void (*operation)(Controller&);
        int device;
        // What goes out before the command line; empty for the operations that send no " NO IDENT
        // ".
        std::string leading;
        std::string word;
        bool secure_first; // the part already carries both bits
        // A verify of a part whose bit is not set ends in fail, so a failing row is the expected
        // answer there. bit1 and bit2 are what the socket must hold afterwards.
        LinkStatus status;
        bool bit1;
        bool bit2;
        OperationKind kind;
    };
    const Case cases[] = {
        {"Programming Security Bit #2", program_security_bit2, Device::zt3a20, "",
         " SECURITY PROGRAM", false, LinkStatus::complete, false, true,
         OperationKind::security_bit_2},
        {"Verifying Security Bit #2", verify_security_bit2, Device::zt3a20, "", " SECURITY VERIFY",
         false, LinkStatus::fail, false, false, OperationKind::verify_bit_2},
        {"Verifying Security Bit #2", verify_security_bit2, Device::zt3a20, "", " SECURITY VERIFY",
         true, LinkStatus::complete, true, true, OperationKind::verify_bit_2},
        {"Programming Security Bit #1", program_security_bit1, Device::zt3a20, " NO IDENT ",
         " LOCK PROGRAM", false, LinkStatus::complete, true, false, OperationKind::security_bit_1},
        // ZT3A00 goes by the name of ZT3A01.
        {"Programming Security Bit #1", program_security_bit1, Device::zt3a00, " NO IDENT ",
         " LOCK PROGRAM", false, LinkStatus::complete, true, false, OperationKind::security_bit_1},
        {"Verifying Security Bit #1", verify_security_bit1, Device::zt3a01, "", " LOCK VERIFY",
         true, LinkStatus::complete, true, true, OperationKind::verify_bit_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + c.word);
        SecurityBench security(c.device);
        security.bench.programmer().socket().security_bit_1 = c.secure_first;
        security.bench.programmer().socket().security_bit_2 = c.secure_first;
        std::string title;
        std::uint8_t colour = 0;
        // The title is wiped before run returns, so it has to be read from a callback while the
        // operation is under way, and the callback must be scheduled before run.
        security.bench.clock().schedule(200'000, [&] {
            title = security.bench.text(41, 24, 27);
            colour = security.bench.attribute(41, 24);
        });
        security.run(c.operation);

        EXPECT_EQ(security.sent(), c.leading + security.command(c.word));
        if (!c.leading.empty()) {
            // " NO IDENT " is 10 bytes, so index 10 is the first byte of the command and the gap
            // is the pause between the two.
            EXPECT_EQ(security.gap_us(c.leading.size()), 100'000);
        }
        // The screen read is 27 cells wide. "Programming Security Bit #2" fills them, but
        // "Verifying Security Bit #2" has 25 characters, so the comparison is cut to the title's
        // length.
        EXPECT_EQ(title.substr(0, std::string_view(c.title).size()), c.title);
        EXPECT_EQ(colour, on_black(Colour::yellow));
        EXPECT_EQ(security.bench.text(41, 24, 27), std::string(27, ' '));
        EXPECT_EQ(security.bench.text(45, 25, 10), "CheckSum :");
        EXPECT_EQ(security.bench.state().link_status, c.status);
        // The lit lamp is looked for on row 6 when the status is complete and on row 8 otherwise,
        // which in this table means fail.
        EXPECT_EQ(security.bench.text(62, c.status == LinkStatus::complete ? 6 : 8, 3), lit);
        EXPECT_EQ(security.bench.programmer().socket().security_bit_1, c.bit1);
        EXPECT_EQ(security.bench.programmer().socket().security_bit_2, c.bit2);
        EXPECT_EQ(security.bench.controller().journal.back().kind, c.kind);
        EXPECT_EQ(security.bench.controller().journal.back().final_status, c.status);
    }
}

TEST(SecurityBits, TheLockGoesAfterNoIdentEvenToAProgrammerThatIsNotAnswering) {
    SecurityBench security(Device::zt3a20);
    // Only the recorded status changes; the simulated programmer is not silenced. The missing lock
    // command therefore comes from the check of link_status, not from a reply that failed to
    // arrive.
    security.bench.state().link_status = LinkStatus::no_response;
    security.run(program_security_bit1);
    EXPECT_EQ(security.sent(), " NO IDENT ");
    EXPECT_EQ(security.bench.text(14, 3, 25), " No Response from MORVEX ");
}

TEST(SecureEncryption, FollowsAFailedLockWithTheRecoveryRun) {
    struct Case {
        const char* name;
        bool gang;
        const char* armed_failure; // nullptr: the lock completes
        bool faulty;
        bool silent;
        bool recovery;
        LinkStatus status;
    };
    const Case cases[] = {
        {"lock completes", false, nullptr, false, false, false, LinkStatus::complete},
        {"FAIL reply", false, "", false, false, true, LinkStatus::fail},
        {"FAIL reply of a secured part", false, "LOCK FAIL - SECURED", false, false, false,
         LinkStatus::fail},
        {"FAULTY reply", false, nullptr, true, false, false, LinkStatus::fail},
        {"gang, lock completes", true, nullptr, false, false, true, LinkStatus::complete},
        {"gang, FAULTY reply", true, nullptr, true, false, true, LinkStatus::fail},
        {"gang, no reply", true, nullptr, false, true, true, LinkStatus::no_response},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityBench security(Device::zt6b20);
        // The operation reads gang_mode from the state while the simulated programmer has a
        // setting of its own, so both are given the same value.
        security.bench.state().gang_mode = c.gang;
        security.bench.programmer().set_gang(c.gang);
        if (c.armed_failure != nullptr) {
            security.bench.programmer().faults().security_fails = c.armed_failure;
        }
        security.bench.programmer().socket().faulty = c.faulty;
        if (c.silent) {
            security.bench.programmer().set_silent(true);
        }
        security.run(secure_encryption);

        const std::string lock = " NO IDENT " + security.command(" LOCK PROGRAM");
        // The recovery's " NO IDENT" has no trailing space, unlike the one before the lock; the
        // command line that follows brings its own leading space.
        const std::string recovery = " NO IDENT" + security.command(" PROGRAM") + " :00000001FF ";
        const std::string sent = security.sent();
        // An assertion, because substr(lock.size()) below would throw if less than that had been
        // sent.
        ASSERT_EQ(sent.substr(0, lock.size()), lock);
        EXPECT_EQ(security.gap_us(10), 100'000);
        const std::string after = sent.substr(lock.size());
        // Compares just the start of what follows the lock, so bytes sent later, after the
        // recovery, do not disturb the result.
        EXPECT_EQ(after.starts_with(recovery), c.recovery) << after;
        if (c.recovery) {
            // " :00000001FF " is 13 characters with its two spaces, so this is the index of its
            // first byte and the gap before it is the 500 ms pause.
            const std::size_t end_at = lock.size() + recovery.size() - 13;
            EXPECT_EQ(security.gap_us(end_at), 500'000);
        }
        EXPECT_EQ(security.bench.state().link_status, c.status);
        EXPECT_EQ(security.bench.text(67, 8, 10), std::string(10, ' '))
            << "no failure detail of its own";
        EXPECT_EQ(security.bench.text(41, 24, 27), std::string(27, ' '));
        EXPECT_EQ(security.bench.controller().journal.back().final_status, c.status);
    }
}

} // namespace

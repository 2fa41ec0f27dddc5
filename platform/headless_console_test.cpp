#include "platform/headless_console.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/temporary_directory.h"

namespace {

TEST(HeadlessConsole, KeysComeFromTheQueueThenTheAnswererThenEsc) {
    HeadlessConsole console;
    console.queue_keys({'y', 0, 59});
    // A braced list reads its elements in order.
    const std::vector<int> keys = {console.read_key(), console.read_key(), console.read_key()};
    EXPECT_EQ(keys, (std::vector<int>{'y', 0, 59}));
    EXPECT_EQ(console.read_key(), 27); // no answerer: nobody is there to ask
    console.answer = [] { return 'n'; };
    EXPECT_FALSE(console.key_pressed()); // the answerer gives keys only when one is read
    EXPECT_EQ(console.read_key(), 'n');
}

TEST(HeadlessConsole, AnInterruptTerminationOrHangUpBecomesOneEscAndEndsAWait) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        HeadlessConsole console;
        ASSERT_TRUE(console.catch_interrupt());
        EXPECT_FALSE(console.interrupted());
        EXPECT_EQ(console.ending_signal(), 0);
        EXPECT_FALSE(console.key_pressed());
        ::raise(signal_number);
        EXPECT_TRUE(console.interrupted());
        EXPECT_EQ(console.ending_signal(), signal_number);
        console.wait_for_input(-1, -1); // returns at once: the interrupt is waiting to be read
        ASSERT_TRUE(console.key_pressed());
        EXPECT_EQ(console.read_key(), 27);
        EXPECT_FALSE(console.key_pressed()); // one Esc, not one per look
    }
}

TEST(HeadlessConsole, TheInterruptHandlerGoesWithTheConsole) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    {
        HeadlessConsole console;
        ASSERT_TRUE(console.catch_interrupt());
    }
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

TEST(HeadlessConsole, EveryWaitPointReachesTheProgressHook) {
    HeadlessConsole console;
    int calls = 0;
    console.at_wait_point = [&] { ++calls; };
    console.key_pressed();
    console.delay_ms(1);
    console.wait_for_input(0, -1);
    console.read_key();
    EXPECT_EQ(calls, 4);
}

} // namespace

namespace {

// A run from a script killed while it saves leaves the old file as it was and no
// temporary file beside it, as the full screen does.
TEST(HeadlessConsole, ASecondSignalThatEndsTheRunRemovesTheFileBeingSaved) {
    struct KilledDuringWrite : FileOperations {
        ssize_t write(int, const char*, std::size_t) override {
            ::raise(SIGTERM); // the orderly end, asked for
            ::raise(SIGTERM); // and insisted on: the end now
            ::_exit(3);       // not reached: the signal ends the process
        }
    };
    TemporaryDirectory directory;
    directory.write("OLD.HEX", "old\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGTERM, SIG_DFL);
        HeadlessConsole console;
        if (!console.catch_interrupt()) {
            ::_exit(2);
        }
        KilledDuringWrite killed;
        static_cast<void>(write_text_file(directory.file("OLD.HEX"), {"new"}, killed));
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(directory.read("OLD.HEX"), "old\r\n");
    EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
}

} // namespace

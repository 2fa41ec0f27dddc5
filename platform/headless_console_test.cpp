#include "platform/headless_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

TEST(HeadlessConsole, KeysComeFromTheQueueThenTheAnswererThenEsc) {
    HeadlessConsole console;
    console.queue_keys({'y', 0, 59});
    std::vector<int> keys;
    for (int i = 0; i < 3; ++i) {
        keys.push_back(console.read_key());
    }
    EXPECT_EQ(keys, (std::vector<int>{'y', 0, 59}));
    EXPECT_EQ(console.read_key(), 27); // no answerer: nobody is there to ask
    console.answer = [] { return 'n'; };
    EXPECT_FALSE(console.key_pressed()); // the answerer gives keys only when one is read
    EXPECT_EQ(console.read_key(), 'n');
}

TEST(HeadlessConsole, AnInterruptBecomesOneEscAndEndsAWait) {
    HeadlessConsole console;
    ASSERT_TRUE(console.catch_interrupt());
    EXPECT_FALSE(console.interrupted());
    EXPECT_FALSE(console.key_pressed());
    ::raise(SIGINT);
    EXPECT_TRUE(console.interrupted());
    console.wait_for_input(-1, -1); // returns at once: the interrupt is waiting to be read
    ASSERT_TRUE(console.key_pressed());
    EXPECT_EQ(console.read_key(), 27);
    EXPECT_FALSE(console.key_pressed()); // one Esc, not one per look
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

#include "bench/bench_console.h"

#include <gtest/gtest.h>

#include "bench/virtual_clock.h"

namespace {

// A wait without time-out sleeps until something happens, however far away, and ends the
// run when nothing ever can.
TEST(BenchConsole, AWaitWithoutTimeOutLastsUntilTheNextEvent) {
    VirtualClock clock;
    BenchConsole console(clock);
    console.add_keys({BenchConsole::Trigger::at_time, 60'000, nullptr, {'a'}});
    console.wait_for_input(Console::no_timeout, -1);
    EXPECT_EQ(clock.now_ms(), 60'000);
    EXPECT_TRUE(console.key_pressed());
    EXPECT_EQ(console.frames(), 1) << "one wake-up for the whole minute";

    bool line_data = false;
    clock.schedule(clock.now_us() + 2'500, [&] { line_data = true; });
    console.read_key();
    console.wait_for_input(Console::no_timeout, 3);
    EXPECT_TRUE(line_data);
    EXPECT_EQ(clock.now_us(), 60'002'500);

    EXPECT_THROW(console.wait_for_input(Console::no_timeout, -1), ScriptFinished);
    console.add_keys({BenchConsole::Trigger::when, 0, [] { return false; }, {'b'}});
    EXPECT_THROW(console.wait_for_input(Console::no_timeout, -1), VirtualTimeLimit);
}

} // namespace

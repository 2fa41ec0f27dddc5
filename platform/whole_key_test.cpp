/*
 * Queues two extended keys around an ordinary one and checks that three reads use up the five
 * codes as 2 + 1 + 2.
 */
#include "platform/whole_key.h"

#include <gtest/gtest.h>

#include "bench/bench_console.h"
#include "bench/virtual_clock.h"

namespace {

TEST(ReadWholeKey, TakesAnExtendedKeyWithItsScanCodeAndAnOrdinaryKeyAlone) {
    VirtualClock clock;
    BenchConsole console(clock);
    console.add_keys({BenchConsole::Trigger::on_wait, 0, {}, {0, 81, 'q', 0, 59}, {}});

    // Takes 0 and 81 together; an 81 left behind would turn up as the next key's code.
    const WholeKey page_down = read_whole_key(console);
    EXPECT_EQ(page_down.code, 0);
    EXPECT_EQ(page_down.scan_code, 81);
    const WholeKey letter = read_whole_key(console);
    EXPECT_EQ(letter.code, 'q');
    EXPECT_EQ(letter.scan_code, 0);
    const WholeKey f1 = read_whole_key(console);
    EXPECT_EQ(f1.code, 0);
    EXPECT_EQ(f1.scan_code, 59);
    EXPECT_FALSE(console.key_pressed());
}

} // namespace

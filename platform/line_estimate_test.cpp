#include "platform/line_estimate.h"

#include <gtest/gtest.h>

namespace {

struct FramingCase {
    LineParameters line;
    std::size_t bytes;
    std::int64_t expected_us;
};

// Start bit, data bits, parity bit, stop bits; the sum is divided once, not per byte.
const FramingCase framing_cases[] = {
    {{4800, 'N', 8, 1}, 1, 2083},                                          // 10 bits
    {{4800, 'N', 8, 1}, 3, 6250},                                          // not 3 x 2083
    {{4800, 'N', 8, 1}, 22077, 45993750}, {{9600, 'N', 8, 2}, 96, 110000}, // 11 bits
    {{1200, 'E', 7, 1}, 12, 100000},                                       // 10 bits with parity
    {{300, 'O', 8, 2}, 3, 120000},                                         // 12 bits
    {{0, 'N', 8, 1}, 48, 100000}, // no rate given: the chooser's 4800
};

TEST(LineEstimate, AByteTakesItsFramedBitsAtTheLineRate) {
    for (const FramingCase& c : framing_cases) {
        SCOPED_TRACE(testing::Message() << c.line.baud << c.line.parity << c.line.data_bits
                                        << c.line.stop_bits << " x" << c.bytes);
        EXPECT_EQ(LineEstimate(c.line).time_for_us(c.bytes), c.expected_us);
    }
}

TEST(LineEstimate, BytesFollowWhatTheLineStillHasOrStartWhenItIsIdle) {
    LineEstimate line({9600, 'N', 8, 2}); // 96 bytes take 110 ms
    EXPECT_EQ(line.busy_for_us(5'000'000), 0);

    line.handed_over(1'000'000, 96);
    EXPECT_EQ(line.busy_for_us(1'000'000), 110'000);
    EXPECT_EQ(line.busy_for_us(1'060'000), 50'000);
    line.handed_over(1'060'000, 96); // queued behind the 50 ms left
    EXPECT_EQ(line.busy_for_us(1'060'000), 160'000);
    EXPECT_EQ(line.busy_for_us(1'220'000), 0);
    EXPECT_EQ(line.busy_for_us(9'000'000), 0);

    // Idle time is not credited: the next bytes start when they are handed over.
    line.handed_over(2'000'000, 96);
    EXPECT_EQ(line.busy_for_us(2'000'000), 110'000);

    // A new rate applies to what follows; what is on the line keeps its time.
    line.set_line({4800, 'N', 8, 1});
    line.handed_over(2'000'000, 48);
    EXPECT_EQ(line.busy_for_us(2'000'000), 110'000 + 100'000);
}

struct WaitCase {
    std::size_t handed_over; // just now
    std::size_t kernel_queued;
    std::int64_t allowed_us;
    std::int64_t expected_us;
    const char* what;
};

// At 4800 baud, 8N1: 48 bytes are 100 ms.
const WaitCase wait_cases[] = {
    {0, 0, 0, 0, "idle"},
    {48, 0, 0, 100'000, "a pseudo-terminal reports nothing queued: the estimate holds"},
    {48, 0, 30'000, 70'000, "only down to what may stay queued"},
    {12, 0, 30'000, 0, "little enough left already"},
    {0, 48, 0, 100'000, "the kernel still holds more than the estimate says"},
    {24, 48, 30'000, 70'000, "the larger of the two"},
    {48, 24, 30'000, 70'000, "the larger of the two, the other way"},
};

TEST(LineEstimate, WaitsForTheLargerOfItselfAndTheKernelsQueue) {
    for (const WaitCase& c : wait_cases) {
        SCOPED_TRACE(c.what);
        LineEstimate line({4800, 'N', 8, 1});
        const std::int64_t now = 7'000'000;
        line.handed_over(now, c.handed_over);
        EXPECT_EQ(line.wait_us(now, c.kernel_queued, c.allowed_us), c.expected_us);
    }
}

TEST(TransmitWatch, ATransmitterIsStoppedOnceItsQueueHasNotGoneDownForTheBound) {
    TransmitWatch watch(1'000'000, 40, 250'000);
    EXPECT_EQ(watch.deadline_us(), 1'250'000);
    EXPECT_TRUE(watch.moving(1'200'000, 40)); // still within the bound
    EXPECT_TRUE(watch.moving(1'240'000, 30)); // took 10: a new bound from here
    EXPECT_EQ(watch.deadline_us(), 1'490'000);
    EXPECT_TRUE(watch.moving(1'300'000, 60)); // more handed over is no progress...
    EXPECT_EQ(watch.deadline_us(), 1'490'000);
    EXPECT_TRUE(watch.moving(1'400'000, 50)); // ...but taking from the larger count is
    EXPECT_EQ(watch.deadline_us(), 1'650'000);
    EXPECT_TRUE(watch.moving(1'649'999, 50));
    EXPECT_FALSE(watch.moving(1'650'000, 50));
    EXPECT_FALSE(watch.moving(1'700'000, 50));
}

} // namespace

/*
 * Checks that the counting wrapper passes chunk writes and waits on whole and adds up what the
 * inner device took. A fake device logs its output calls in order into one string, and the test
 * compares that log and the byte total after a full chunk, a shortened chunk, a wait and a single
 * byte.
 */
#include "platform/counting_serial_device.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A device whose chunk write and wait differ from the defaults, so that a call the wrapper
// left to them shows.
class ChunkDevice : public SerialDevice {
  public:
    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t*, std::size_t) override { return 0; }
    bool write_byte(std::uint8_t byte) override {
        calls += " byte " + std::string(1, static_cast<char>(byte));
        return true;
    }
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override {
        calls += " chunk " + std::string(reinterpret_cast<const char*>(bytes), count);
        // cut_short must not exceed count: the subtraction is unsigned and would wrap to a huge
        // size.
        return count - cut_short;
    }
    bool wait_sent() override {
        calls += " wait";
        return false;
    }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    int wait_descriptor() const override { return -1; }

    std::string calls;
    std::size_t cut_short = 0;
};

TEST(CountingSerialDevice, PassesChunksAndWaitsOnAndCountsWhatWasTaken) {
    ChunkDevice inner;
    CountingSerialDevice counting(inner);
    const std::string record = ":00000001FF";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());

    EXPECT_EQ(counting.write_bytes(bytes, record.size()), record.size());
    inner.cut_short = 4; // a time-out after seven bytes
    EXPECT_EQ(counting.write_bytes(bytes, record.size()), 7u);
    EXPECT_FALSE(counting.wait_sent());
    EXPECT_TRUE(counting.write_byte('X'));

    EXPECT_EQ(inner.calls, " chunk :00000001FF chunk :00000001FF wait byte X");
    // 11 for the full chunk, 7 for the shortened one and 1 for the single byte; the wait adds
    // nothing.
    EXPECT_EQ(counting.bytes_sent(), 11 + 7 + 1);
}

} // namespace

/*
 * Puts a WireLogDevice around a scripted line and has the listener write each run down as a
 * direction mark, the bytes and a newline. One test mixes full, partial and refused writes with
 * empty and filled reads, then compares the whole transcript, which checks order, run boundaries
 * and silence for empty runs together.
 */
#include "platform/wire_log_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

namespace {

// A line that hands out scripted arrivals and takes writes up to a limit.
class ScriptedDevice : public SerialDevice {
  public:
    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        if (arrivals.empty()) {
            return 0;
        }
        // One read takes one arrival off the queue, so two arrivals stay two runs. Anything beyond
        // capacity is lost, but the test's arrivals of 5 bytes fit its buffer of 8.
        const std::string next = arrivals.front().substr(0, capacity);
        arrivals.pop_front();
        next.copy(reinterpret_cast<char*>(buffer), next.size());
        return next.size();
    }
    // takes is unsigned, so the first test keeps a refused write from stepping 0 round to a huge
    // number.
    bool write_byte(std::uint8_t) override { return takes > 0 && takes-- > 0; }
    std::size_t write_bytes(const std::uint8_t*, std::size_t count) override {
        const std::size_t taken = std::min(count, takes);
        takes -= taken;
        return taken;
    }
    bool wait_sent() override {
        ++waits;
        return true;
    }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    int wait_descriptor() const override { return 7; }

    std::deque<std::string> arrivals;
    std::size_t takes = 100;
    int waits = 0;
};

TEST(WireLogDevice, TellsEachRunAsItCrossedAndOnlyWhatCrossed) {
    ScriptedDevice inner;
    std::string heard;
    WireLogDevice device(inner, [&](WireSide side, std::string_view bytes) {
        heard += side == WireSide::sent ? "> " : "< ";
        heard += bytes;
        heard += '\n';
    });
    const std::string command = " BLANK";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(command.data());
    std::uint8_t buffer[8];

    EXPECT_EQ(device.write_bytes(bytes, command.size()), command.size());
    EXPECT_TRUE(device.wait_sent());
    EXPECT_EQ(device.read_available(buffer, sizeof buffer), 0u); // nothing yet: no run
    inner.arrivals = {"BLANK", " OK\r\n"};
    EXPECT_EQ(device.read_available(buffer, sizeof buffer), 5u);
    EXPECT_EQ(device.read_available(buffer, sizeof buffer), 5u);
    // Of the 6 bytes only " BL" goes through and takes falls to 0, so the write_byte that follows
    // is refused and must leave no line in the transcript.
    inner.takes = 3; // the transmitter stops part way
    EXPECT_EQ(device.write_bytes(bytes, command.size()), 3u);
    EXPECT_FALSE(device.write_byte(0x1B));
    inner.takes = 1;
    EXPECT_TRUE(device.write_byte(0x1B));

    // The empty line after " OK" is the listener's newline following the run's own; the single
    // \x1b is the second attempt.
    EXPECT_EQ(heard, "> " + command + "\n< BLANK\n<  OK\r\n\n>  BL\n> \x1b\n");
    EXPECT_EQ(inner.waits, 1);
    EXPECT_EQ(device.wait_descriptor(), 7);
}

} // namespace

/*
 * Checks SerialPort against two in-memory devices, so no real line is needed. A test fills the
 * fake's public fields, calls the port, then compares the port's answers with what the device
 * recorded. Bytes put in incoming reach the ring when the port is next asked for a byte, a count
 * or whether anything waits, so the order of those calls matters. FakeDevice covers opening,
 * receiving, loss of the device and sending byte by byte; QueueingDevice adds output handed over
 * in chunks with a separate wait. The port works on the device it was given, so each test declares
 * the device first and it outlives the port.
 */
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A device that hands over whatever the test queued and records what was sent.
class FakeDevice : public SerialDevice {
  public:
    // The loss flag is cleared before the refusal is decided. After a refused reopen health()
    // therefore reports no fault, and a port that still calls itself lost must have remembered
    // that itself.
    Status open(int port_number, const LineParameters& parameters) override {
        gone_now = false;
        opened_port = port_number;
        parameters_seen = parameters;
        if (refuse_open) {
            return SystemError{ENOENT, "/dev/ttyS0: no such device"};
        }
        open_ = true;
        return Done{};
    }
    // Counts each call, even on a device that is already closed, so a test can tell whether the
    // port passed a second close on.
    void close() override {
        ++closes;
        open_ = false;
        gone_now = false;
    }
    bool is_open() const override { return open_; }
    Status health() const override {
        if (gone_now) {
            return SystemError{EIO, "/dev/ttyS0: the port was lost (the device hung up)"};
        }
        return Done{};
    }
    std::uint64_t overruns() override { return overrun_count; }

    // While endless_reads lasts, a read fills the whole buffer with 'E' and leaves incoming alone.
    // Otherwise bytes leave incoming from the front, at most capacity of them, and 0 means nothing
    // is waiting. What stays in incoming is thus exactly what the port has not fetched.
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        ++reads;
        if (endless_reads > 0) {
            --endless_reads;
            std::memset(buffer, 'E', capacity);
            return capacity;
        }
        const std::size_t taken = std::min(capacity, incoming.size());
        std::memcpy(buffer, incoming.data(), taken);
        incoming.erase(0, taken);
        return taken;
    }
    // A byte is noted in tried before the time-out is decided, so tried less sent is what failed.
    // It does not look at open_, so a closed port has to hold bytes back by itself.
    bool write_byte(std::uint8_t byte) override {
        tried.push_back(static_cast<char>(byte));
        if (stuck_on.find(static_cast<char>(byte)) != std::string::npos) {
            return false;
        }
        sent.push_back(static_cast<char>(byte));
        return true;
    }
    Status set_parameters(const LineParameters& parameters) override {
        parameters_seen = parameters;
        return Done{};
    }
    int wait_descriptor() const override { return -1; }

    std::string incoming;   // bytes the programmer has sent, not yet read
    std::string sent;       // bytes that went out
    std::string tried;      // every byte the driver tried to send
    std::string stuck_on;   // characters whose transmission times out
    long endless_reads = 0; // reads that come back full, as from a device that never runs dry
    bool refuse_open = false;
    bool gone_now = false; // the device went away
    // A running total that open() does not reset, so the port has to work out its own share.
    std::uint64_t overrun_count = 0;
    int opened_port = 0;
    LineParameters parameters_seen{};
    int closes = 0;
    long reads = 0;

  private:
    bool open_ = false;
};

// Starts each test with port 1 open at 4800,N,8,1 and no close counted yet, which is why closes is
// 1 after one close or one further open.
class SerialPortTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running on a port that never opened.
    void SetUp() override { ASSERT_TRUE(port.open_port(1, 4800, 'N', 8, 1)); }

    // Reads until get_byte returns false, which needs both the ring and the device to be empty.
    // The end is told by the return value, not by the byte, so zero bytes in the data are kept.
    std::string take_all() {
        std::string taken;
        std::uint8_t byte = 0;
        while (port.get_byte(byte)) {
            taken.push_back(static_cast<char>(byte));
        }
        return taken;
    }

    // Members are built in this order and destroyed in reverse, so the device exists for the whole
    // life of the port that uses it.
    FakeDevice device;
    SerialPort port{device};
};

// The first five fields are the arguments of open_port; the last two are the port number and line
// settings the device must be given for them.
struct ParameterCase {
    int port;
    int baud;
    char parity;
    int data_bits;
    int stop_bits;
    int expected_port;
    LineParameters expected;
};

// A rate that is a table row passes unchanged; 1000, 9601 and 19200 become 9600, while 0 and -1200
// become 300. Parity letters count in either case, and 'X' and ' ' give 'N'. Stop bits of 0 and 3
// give 1, and 2 stays 2.
const ParameterCase parameter_cases[] = {
    {1, 4800, 'N', 8, 1, 1, {4800, 'N', 8, 1}},  // what the port chooser asks for
    {2, 19200, 'N', 8, 1, 2, {9600, 'N', 8, 1}}, // above the table
    {3, 0, 'n', 8, 1, 1, {300, 'N', 8, 1}},      // any port but 2 is COM1
    {0, -1200, 'N', 8, 1, 1, {300, 'N', 8, 1}},  // negative rates as 0
    {1, 1000, 'N', 8, 1, 1, {9600, 'N', 8, 1}},  // between table rows
    {1, 9601, 'N', 8, 1, 1, {9600, 'N', 8, 1}},  //
    {1, 110, 'E', 7, 2, 1, {110, 'E', 7, 2}},    //
    {1, 150, 'e', 8, 1, 1, {150, 'E', 8, 1}},    //
    {1, 600, 'o', 6, 1, 1, {600, 'O', 6, 1}},    //
    {1, 1200, 'O', 5, 1, 1, {1200, 'O', 5, 1}},  //
    {1, 2400, 'X', 9, 3, 1, {2400, 'N', 8, 1}},  // word length out of range means 8 bits
    {1, 300, 'N', 4, 0, 1, {300, 'N', 8, 1}},    //
    {-2, 9600, ' ', 8, 2, 1, {9600, 'N', 8, 2}}, //
};

TEST(SerialPortParameters, MapsRequestsOntoTheLineSettings) {
    for (const ParameterCase& c : parameter_cases) {
        // A new pair for each row, so settings recorded for one request cannot satisfy the next.
        FakeDevice device;
        SerialPort port(device);
        SCOPED_TRACE(testing::Message() << "port " << c.port << " " << c.baud << "," << c.parity
                                        << "," << c.data_bits << "," << c.stop_bits);
        ASSERT_TRUE(port.open_port(c.port, c.baud, c.parity, c.data_bits, c.stop_bits));
        EXPECT_EQ(device.opened_port, c.expected_port);
        EXPECT_EQ(port.port_number(), c.expected_port);
        EXPECT_EQ(device.parameters_seen.baud, c.expected.baud);
        EXPECT_EQ(device.parameters_seen.parity, c.expected.parity);
        EXPECT_EQ(device.parameters_seen.data_bits, c.expected.data_bits);
        EXPECT_EQ(device.parameters_seen.stop_bits, c.expected.stop_bits);
    }
}

TEST(SerialPortOpen, AFailedOpenLeavesThePortClosedAndSendsNothing) {
    FakeDevice device;
    device.refuse_open = true;
    SerialPort port(device);
    const Status opened = port.open_port(1, 4800, 'N', 8, 1);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(opened.error().what, "/dev/ttyS0: no such device");
    bool ok = true;
    // The fake would accept this byte although it is closed, so an empty tried shows that the port
    // stopped it before the device.
    port.put_byte('A', ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(device.tried, "");
}

TEST_F(SerialPortTest, ClosesOnceHoweverOftenAsked) {
    port.close_port();
    port.close_port();
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(device.closes, 1);
}

TEST_F(SerialPortTest, OpeningAnOpenPortClosesItAndEmptiesTheRing) {
    device.incoming = "RESET";
    // Moves the five bytes into the ring. Left in incoming they would outlast the reopen, since
    // the fake does not drop them, and the check for an empty ring below would fail.
    ASSERT_TRUE(port.rx_available());
    ASSERT_TRUE(port.open_port(2, 4800, 'N', 8, 1));
    EXPECT_EQ(device.closes, 1);
    EXPECT_FALSE(port.rx_available());
    EXPECT_EQ(port.count(), 0);
    EXPECT_EQ(port.fill_ratio(), 0.0);
    // The high-water mark outlives a reopen; a caller who wants a fresh one calls
    // reset_statistics.
    EXPECT_EQ(port.high_water(), 5);
}

TEST_F(SerialPortTest, HandsOverBytesOldestFirstAcrossTheWrap) {
    // 8000 in and out leaves head and tail near the end, so the next 500 wrap round.
    device.incoming = std::string(8000, 'a');
    EXPECT_EQ(take_all(), std::string(8000, 'a'));
    std::string text;
    // The values run 0 to 255 and then 0 to 243, so a byte lost, doubled or swapped at the wrap
    // shows, and zero bytes are proved to be ordinary data.
    for (int index = 0; index < 500; ++index) {
        text.push_back(static_cast<char>(index % 256));
    }
    device.incoming = text;
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.get_byte(byte));
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(port.count(), 499);
    EXPECT_EQ(take_all(), text.substr(1));
    // The second batch peaks at 500, below the 8000 of the first, so the mark does not move.
    EXPECT_EQ(port.high_water(), 8000);
}

TEST_F(SerialPortTest, GetByteOnAnEmptyRingGivesFalseAndZero) {
    // Starts as something other than zero, so the zero below must have been written by get_byte.
    std::uint8_t byte = 0x55;
    EXPECT_FALSE(port.get_byte(byte));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(port.rx_available());
}

TEST_F(SerialPortTest, AFullRingLeavesWhatDoesNotFitInTheDevice) {
    // Two bytes more than the ring can hold: 8191 fit, and "LN" has to wait in the device. Waiting
    // there is not a loss, so neither overflow nor bytes_lost may report it.
    device.incoming = std::string(8191, 'x') + "LN";
    EXPECT_EQ(port.count(), 8191);
    EXPECT_EQ(device.incoming, "LN") << "taken only as far as the ring has room";
    EXPECT_TRUE(port.rx_available());
    EXPECT_FALSE(port.overflow());
    EXPECT_EQ(port.bytes_lost(), 0u);
    EXPECT_EQ(port.high_water(), 8191);

    // Room made by a byte taken is filled from the device, in order.
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.get_byte(byte));
    // One byte out leaves 8190, 'L' comes in and makes 8191 again, and 'N' still finds no room.
    EXPECT_EQ(port.count(), 8191);
    EXPECT_EQ(device.incoming, "N");
    EXPECT_EQ(take_all(), std::string(8190, 'x') + "LN");
    EXPECT_EQ(port.bytes_lost(), 0u);
}

TEST_F(SerialPortTest, OverrunsTheDeviceCountsAreLostBytesFromTheOpenOn) {
    device.overrun_count = 5; // from before this open: not this port's loss
    // Opening again makes the port take 5 as its starting point; the fixture's open had seen 0.
    // From then on the loss is the difference, here 8 - 5 = 3.
    ASSERT_TRUE(port.open_port(1, 4800, 'N', 8, 1));
    EXPECT_EQ(port.bytes_lost(), 0u);
    device.overrun_count = 8;
    EXPECT_EQ(port.bytes_lost(), 3u);
}

TEST_F(SerialPortTest, FillRatioIsTheWaitingShareOf8192) {
    device.incoming = std::string(6144, 'x');
    // 6144 / 8192 is exactly 0.75. Dividing by the 8191 bytes the ring can really hold would give
    // slightly more and fail.
    EXPECT_DOUBLE_EQ(port.fill_ratio(), 0.75);
}

TEST_F(SerialPortTest, ResetStatisticsClearsTheCounters) {
    device.incoming = std::string(8192, 'x');
    EXPECT_TRUE(port.rx_available());
    ASSERT_EQ(port.high_water(), 8191);
    // One of the 8192 bytes is still in the device. On an open port count() would fetch it and
    // raise the high-water mark to 1, so the port is closed before the counters are checked.
    port.close_port();
    port.reset_statistics();
    EXPECT_FALSE(port.overflow());
    EXPECT_EQ(port.count(), 0);
    EXPECT_EQ(port.high_water(), 0);
}

TEST_F(SerialPortTest, FlushInputDiscardsEverythingWaiting) {
    // 9000 is 8191 + 809, so emptying the ring once is not enough: the flush has to go back to the
    // device for the rest.
    device.incoming = std::string(9000, 'x'); // more than the ring holds
    port.flush_input();
    EXPECT_FALSE(port.rx_available());
    EXPECT_EQ(device.incoming, "");
    EXPECT_EQ(port.count(), 0);
}

TEST_F(SerialPortTest, ADeviceThatNeverRunsDryDoesNotHoldTheCaller) {
    // Allows one read for each 512 bytes of ring and one more. The fake never comes back short, so
    // the port has to stop because the ring is full, not because the device ran dry.
    const long reads_per_drain = 1 + SerialPort::ring_size / 512;
    device.endless_reads = 100000;
    EXPECT_TRUE(port.rx_available());
    EXPECT_LE(device.reads, reads_per_drain + 1);
    EXPECT_EQ(port.count(), 8191);

    // Taking bytes from a full ring does not go back to the device for each one.
    device.reads = 0;
    std::uint8_t byte = 0;
    for (int index = 0; index < 255; ++index) {
        ASSERT_TRUE(port.get_byte(byte));
    }
    EXPECT_EQ(device.reads, 0);

    // A flush ends although the device still has more.
    device.reads = 0;
    port.flush_input();
    // Reads left over prove that the flush stopped at its own limit. The bound below allows one
    // full drain for each ring's worth in flush_limit, and one more.
    EXPECT_GT(device.endless_reads, 0);
    EXPECT_LE(device.reads,
              (SerialPort::flush_limit / SerialPort::ring_size + 1) * reads_per_drain);
}

TEST_F(SerialPortTest, ALostPortStaysLostUntilItOpensAgainWithTheSameLine) {
    ASSERT_TRUE(port.open_port(2, 9600, 'e', 7, 2));
    device.incoming = "old";
    // Brings "old" into the ring, so that the check after the reopen proves the ring was emptied.
    ASSERT_TRUE(port.rx_available());
    EXPECT_FALSE(port.port_lost());
    EXPECT_TRUE(port.reopen_lost_port()) << "nothing to reopen";
    EXPECT_EQ(device.closes, 1) << "only the open before";

    device.gone_now = true;
    EXPECT_TRUE(port.port_lost());
    device.refuse_open = true; // still unplugged
    // The refused open has cleared the fake's own loss flag, so port_lost() below can be true only
    // through what the port remembers.
    EXPECT_FALSE(port.reopen_lost_port());
    EXPECT_TRUE(port.port_lost());

    device.refuse_open = false;
    // Wipes the recorded settings, so the 9600,E,7,2 found after the reopen must have been kept by
    // the port and sent again.
    device.parameters_seen = {};
    EXPECT_TRUE(port.reopen_lost_port());
    EXPECT_FALSE(port.port_lost());
    EXPECT_EQ(device.opened_port, 2);
    EXPECT_EQ(device.parameters_seen.baud, 9600);
    EXPECT_EQ(device.parameters_seen.parity, 'E');
    EXPECT_EQ(device.parameters_seen.data_bits, 7);
    EXPECT_EQ(device.parameters_seen.stop_bits, 2);
    EXPECT_FALSE(port.rx_available()) << "what came before the loss is no answer";

    device.gone_now = true;
    // Closing ends the loss as well: a port closed on purpose has nothing to reopen.
    port.close_port();
    EXPECT_FALSE(port.port_lost());
}

// The user reads the reason on the screen: first the loss, then, while the device stays
// away, why it would not open again.
TEST_F(SerialPortTest, ALostPortSaysWhyUntilItOpensAgain) {
    ASSERT_TRUE(port.port_health());
    device.gone_now = true;
    const Status lost = port.port_health();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().what, "/dev/ttyS0: the port was lost (the device hung up)");

    device.refuse_open = true;
    const Status reopened = port.reopen_lost_port();
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().what, "/dev/ttyS0: no such device");
    const Status still_lost = port.port_health();
    ASSERT_FALSE(still_lost) << "the device forgot the loss, the port must not";
    // The latest reason replaces the first one, so the hang-up text is gone once a reopen has been
    // refused.
    EXPECT_EQ(still_lost.error().what, "/dev/ttyS0: no such device");

    device.refuse_open = false;
    EXPECT_TRUE(port.reopen_lost_port());
    EXPECT_TRUE(port.port_health());
}

TEST_F(SerialPortTest, SendStringOfNothingLeavesOkAlone) {
    // Both starting values are needed: with one alone, a send that always stored that value would
    // pass.
    for (bool before : {true, false}) {
        bool ok = before;
        port.send_string("", ok);
        EXPECT_EQ(ok, before);
    }
    EXPECT_EQ(device.tried, "");
}

TEST_F(SerialPortTest, SuccessfulSendsNeverSetOk) {
    // A send may clear ok but does not set it, so a caller can chain several sends and test the
    // flag once at the end. The text still goes out although ok was false beforehand.
    bool ok = false;
    port.send_string(" BLANK", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(device.sent, " BLANK");
}

TEST_F(SerialPortTest, ATimedOutByteClearsOkAndTheRestIsStillTried) {
    device.stuck_on = "X";
    bool ok = true;
    port.send_string("AXB", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(device.tried, "AXB");
    EXPECT_EQ(device.sent, "AB");
}

// A device that queues its output, as the POSIX port does: it notes each chunk it is handed
// and each wait until sent.
class QueueingDevice : public FakeDevice {
  public:
    // The log gets the whole chunk as handed over, while sent gets the part accepted. accepts is
    // used up across calls: with 3 left, " BLANK" is logged in full, " BL" is sent, and the result
    // 3 tells the port it was cut short.
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t taken = std::min(count, accepts);
        calls += " chunk " + std::string(reinterpret_cast<const char*>(bytes), count);
        sent.append(reinterpret_cast<const char*>(bytes), taken);
        accepts -= taken;
        return taken;
    }
    bool wait_sent() override {
        calls += " wait";
        return !stalls;
    }

    std::string calls;
    std::size_t accepts = 1000; // then every write times out
    bool stalls = false;        // the line stops before what was handed over has left
};

// send is a plain function pointer, so the lambdas in the table cannot capture and get port and ok
// as arguments. calls must match the device's log exactly.
struct QueueCase {
    const char* what;
    void (*send)(SerialPort& port, bool& ok);
    std::size_t accepts;
    bool stalls;
    const char* calls;
    bool ok;
};

// In " chunk  BLANK" the second space belongs to the text itself. The last row lets the device
// accept nothing and stall, so a needless write or wait for an empty string would show in the log.
const QueueCase queue_cases[] = {
    {"a string goes as one chunk and has left when the call returns",
     [](SerialPort& port, bool& ok) { port.send_string(" BLANK", ok); }, 1000, false,
     " chunk  BLANK wait", true},
    {"a chunk does not wait for the line",
     [](SerialPort& port, bool& ok) { port.send_chunk(":00000001FF", ok); }, 1000, false,
     " chunk :00000001FF", true},
    {"records back to back, then one wait",
     [](SerialPort& port, bool& ok) {
         port.send_chunk(":01", ok);
         port.send_chunk(":02", ok);
         port.finish_sending(ok);
     },
     1000, false, " chunk :01 chunk :02 wait", true},
    {"a chunk cut short by a time-out: no wait for a stuck line",
     [](SerialPort& port, bool& ok) { port.send_string(" BLANK", ok); }, 3, false, " chunk  BLANK",
     false},
    {"a line that stops before the text has left",
     [](SerialPort& port, bool& ok) { port.send_string(" BLANK", ok); }, 1000, true,
     " chunk  BLANK wait", false},
    {"nothing to send: nothing handed over, nothing waited for",
     [](SerialPort& port, bool& ok) { port.send_string("", ok); }, 0, true, "", true},
};

TEST(SerialPortSending, HandsChunksToTheDeviceAndWaitsOnlyWhereTheTextMustHaveLeft) {
    for (const QueueCase& c : queue_cases) {
        SCOPED_TRACE(c.what);
        QueueingDevice device;
        SerialPort port(device);
        ASSERT_TRUE(port.open_port(1, 4800, 'N', 8, 1));
        device.accepts = c.accepts;
        device.stalls = c.stalls;
        bool ok = true;
        c.send(port, ok);
        EXPECT_EQ(device.calls, c.calls);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(device.tried, "") << "handed over byte by byte";
    }
}

TEST(SerialPortSending, AClosedPortHandsNothingOverAndClearsOk) {
    QueueingDevice device;
    SerialPort port(device);
    // Each call gets its own flag: with a shared one, the first call to clear it would hide that
    // the second did not.
    bool chunk_ok = true;
    port.send_chunk(" BLANK", chunk_ok);
    bool wait_ok = true;
    port.finish_sending(wait_ok);
    EXPECT_FALSE(chunk_ok);
    EXPECT_FALSE(wait_ok);
    EXPECT_EQ(device.calls, "");
}

} // namespace

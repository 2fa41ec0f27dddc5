/*
 * Tests the POSIX serial device and its environment lookups against real kernel terminals, with no
 * serial hardware. A pseudo-terminal pair stands in for the cable: the device opens the slave path
 * while the test reads, writes or closes the master, and closing it plays the pulled-out adapter.
 * Fixtures build on one another, adding a second descriptor on the same slave either to inspect
 * its settings or to clog its output queue. That descriptor has to be opened before the device,
 * which then claims the port for itself. The timing tests compare steady-clock readings with lower
 * bounds, so a slow machine does not fail them.
 */
#include "platform/posix_serial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One row of the port-path table. The map plays the environment, so the test neither depends on
// the variables of the machine it runs on nor changes them.
struct PathCase {
    std::optional<std::string> com1_option;
    std::optional<std::string> com2_option;
    std::map<std::string, std::string> environment;
    ComPortPaths expected;
    const char* what;
};

const PathCase path_cases[] = {
    {std::nullopt, std::nullopt, {}, {"/dev/ttyS0", "/dev/ttyS1"}, "defaults"},
    {std::nullopt,
     std::nullopt,
     {{"MORVEX_COM1", "/dev/ttyUSB0"}, {"MORVEX_COM2", "/tmp/sim"}},
     {"/dev/ttyUSB0", "/tmp/sim"},
     "environment over defaults"},
    {"/dev/ttyACM0",
     std::nullopt,
     {{"MORVEX_COM1", "/dev/ttyUSB0"}, {"MORVEX_COM2", "/tmp/sim"}},
     {"/dev/ttyACM0", "/tmp/sim"},
     "option over environment, each port on its own"},
    {std::nullopt, "/dev/pts/7", {}, {"/dev/ttyS0", "/dev/pts/7"}, "option for COM2 only"},
    {std::nullopt,
     std::nullopt,
     {{"MORVEX_COM1", ""}},
     {"/dev/ttyS0", "/dev/ttyS1"},
     "an empty variable counts as unset"},
};

TEST(ComPortPaths, OptionThenEnvironmentThenDefault) {
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(c.what);
        const ComPortPaths paths =
            com_port_paths(c.com1_option, c.com2_option, [&](const char* name) -> const char* {
                // The returned pointer leads into the map of the row, which outlives the call. A
                // name that is missing gives null, as getenv does, while a variable set to ""
                // gives a pointer to an empty string, so the last row really exercises "set but
                // empty" rather than "not set".
                const auto found = c.environment.find(name);
                return found == c.environment.end() ? nullptr : found->second.c_str();
            });
        EXPECT_EQ(paths.com1, c.expected.com1);
        EXPECT_EQ(paths.com2, c.expected.com2);
    }
}

TEST(LinePacing, OnUnlessTheEnvironmentTurnsItOff) {
    // Only the exact lower-case "off" turns pacing off. The "OFF" row pins down that the
    // comparison is case-sensitive, and "" that an empty value leaves the default in place.
    const struct {
        const char* value; // nullptr: not set
        bool paced;
    } cases[] = {{nullptr, true}, {"", true}, {"on", true}, {"OFF", true}, {"off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        // Answers for the one variable and gives null for any other name, so a lookup under a
        // wrong name would read as unset and fail the "off" row.
        EXPECT_EQ(line_pacing_from_environment([&](const char* name) -> const char* {
                      return std::string_view(name) == "MORVEX_LINE_PACE" ? c.value : nullptr;
                  }),
                  c.paced);
    }
}

// A pseudo-terminal pair: the slave path plays the serial port, the test holds the
// master and plays the programmer.
class PseudoTerminal {
  public:
    // The slave cannot be opened until grantpt and unlockpt have succeeded, hence the order.
    // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
    // When a step fails the path stays empty, which is what ready() reports.
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_path_ = ptsname(master_);
        }
    }
    ~PseudoTerminal() { close_master(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return !slave_path_.empty(); }
    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    // May be called more than once: the descriptor is set to -1 after closing, so a test can hang
    // up early and the destructor does not then close a number that may by now belong to another
    // file.
    void close_master() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // A short write counts as a failure. The fatal assertion leaves only this function, not the
    // calling test, and compiles only because the return type is void.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port sent, up to wanted bytes; gives up when nothing comes for a while.
    std::string receive(std::size_t wanted) const {
        std::string taken;
        char buffer[512];
        while (taken.size() < wanted) {
            pollfd entry{master_, POLLIN, 0};
            // The two seconds bound each wait and not the whole call, so a slow but steady sender
            // is read to the end.
            if (poll(&entry, 1, 2000) <= 0) {
                break;
            }
            // Reads whatever is there up to the buffer size, so the result can be longer than
            // wanted. Callers compare the whole string, and surplus bytes that arrive with the
            // wanted ones therefore show up as a mismatch.
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            taken.append(buffer, static_cast<std::size_t>(count));
        }
        return taken;
    }

  private:
    int master_ = -1;
    std::string slave_path_;
};

// What the device delivered, up to wanted bytes, waiting on its descriptor as the
// controller's console would; gives up when nothing comes for a while.
std::string receive(PosixSerialDevice& device, std::size_t wanted) {
    std::string taken;
    std::uint8_t buffer[256];
    while (taken.size() < wanted) {
        const std::size_t count = device.read_available(buffer, sizeof buffer);
        if (count > 0) {
            taken.append(reinterpret_cast<const char*>(buffer), count);
            continue;
        }
        pollfd entry{device.wait_descriptor(), POLLIN, 0};
        // The descriptor is -1 once the device is closed or gone. poll ignores negative
        // descriptors and would merely sleep out the two seconds, so the loop ends here instead.
        if (entry.fd < 0 || poll(&entry, 1, 2000) <= 0) {
            break;
        }
    }
    return taken;
}

std::string every_byte_value() {
    std::string bytes;
    // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would
    // never end.
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

const LineParameters chooser_setting{4800, 'N', 8, 1};
// The fastest line the driver asks for, so that paced writes keep the tests short.
const LineParameters fast_setting{9600, 'N', 8, 1};

std::size_t write_text(PosixSerialDevice& device, const std::string& text) {
    return device.write_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Taken from the steady clock, which a change of the system time does not move; only differences
// between two readings mean anything.
std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The length of a record of 16 data bytes, the stream's usual chunk.
const std::string record_text = ":1000000000112233445566778899AABBCCDDEEFF78";

// The base fixture: port 1 leads to a fresh pseudo-terminal, while port 2 leads to a path meant
// not to exist, so opening it fails.
class PosixSerialTest : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a usable
    // slave path.
    void SetUp() override { ASSERT_TRUE(pty.ready()) << "no pseudo-terminal available"; }

    // Declared before the device because the device's initialiser reads the slave path.
    // Destruction runs the other way round, so the device is closed while the master, if the test
    // has not closed it, is still open.
    PseudoTerminal pty;
    PosixSerialDevice device{pty.slave_path(), "/nonexistent/morvex-com2"};
};

TEST_F(PosixSerialTest, EveryByteValueCrossesUnchangedBothWays) {
    const Status opened = device.open(1, chooser_setting);
    ASSERT_TRUE(opened) << opened.error().what;
    const std::string bytes = every_byte_value(); // XON, XOFF, CR, LF, 0x00, 0xFF among them

    // In each copy XON (0x11) comes before XOFF (0x13), so the last flow-control byte to arrive is
    // an XOFF. With IXON set, the output would now be stopped and the writes below would stall.
    pty.send(bytes + bytes);
    EXPECT_EQ(receive(device, 512), bytes + bytes);

    // After a received XOFF the port must still send: no flow control in the driver.
    for (char byte : bytes) {
        ASSERT_TRUE(device.write_byte(static_cast<std::uint8_t>(byte)));
    }
    EXPECT_EQ(pty.receive(256), bytes);
}

TEST_F(PosixSerialTest, OpensRawWithTheRequestedLine) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    termios settings{};
    ASSERT_EQ(tcgetattr(device.wait_descriptor(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B4800);
    EXPECT_EQ(cfgetispeed(&settings), B4800);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY | ISTRIP | ICRNL), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With VMIN and VTIME both 0, a read returns at once with what is there, even if that is
    // nothing; read_available relies on never blocking.
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
}

struct RateCase {
    int baud;
    speed_t speed;
};

const RateCase rate_cases[] = {{110, B110},   {150, B150},   {300, B300},   {600, B600},
                               {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}};

TEST_F(PosixSerialTest, SetParametersChangesRateAndStopBitsOfTheOpenPort) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    for (const RateCase& c : rate_cases) {
        SCOPED_TRACE(c.baud);
        // Two stop bits differ from the single one the port was opened with, so CSTOPB proves that
        // the new parameters arrived. All rates run on the same open port, which shows that
        // changes can follow one another.
        ASSERT_TRUE(device.set_parameters({c.baud, 'N', 8, 2}));
        termios settings{};
        ASSERT_EQ(tcgetattr(device.wait_descriptor(), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), c.speed);
        EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(settings.c_iflag & IXON, 0u) << "the raw settings must stay";
    }
}

// A pseudo-terminal keeps 8 bits without parity whatever it is asked; such a request is
// an error, and a failed open holds nothing.
TEST_F(PosixSerialTest, ParityOrSevenBitsOnAPseudoTerminalIsAnError) {
    const LineParameters refused[] = {{9600, 'E', 7, 1}, {4800, 'O', 8, 1}, {2400, 'N', 7, 2}};
    for (const LineParameters& parameters : refused) {
        SCOPED_TRACE(testing::Message() << parameters.parity << parameters.data_bits);
        const Status opened = device.open(1, parameters);
        ASSERT_FALSE(opened);
        EXPECT_FALSE(device.is_open());
        EXPECT_EQ(opened.error().code, EINVAL);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(opened.error().what.rfind(pty.slave_path() + ": cannot set ", 0), 0u)
            << opened.error().what;
    }
    const Status opened = device.open(1, chooser_setting);
    ASSERT_TRUE(opened) << opened.error().what;
    // The same refusals on a port that is already open must not cost the port: the acceptable
    // setting after the loop is still taken.
    for (const LineParameters& parameters : refused) {
        EXPECT_FALSE(device.set_parameters(parameters));
    }
    EXPECT_TRUE(device.set_parameters({9600, 'N', 8, 1}));
}

TEST_F(PosixSerialTest, ASecondControllerOnTheSamePortIsRefusedAsBusy) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    PosixSerialDevice second(pty.slave_path(), pty.slave_path());
    // Both controllers live in one process, yet they still conflict: flock belongs to the open
    // file description, and each open makes its own. It also covers a run as root, which TIOCEXCL
    // alone does not keep out.
    const Status refused = second.open(2, chooser_setting);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(refused.error().what, pty.slave_path() + ": port busy (in use by another program)");

    // Once released, the port can be taken again, by the other controller or by this one.
    device.close();
    const Status taken = second.open(2, chooser_setting);
    EXPECT_TRUE(taken) << taken.error().what;
    second.close();
    const Status taken_again = device.open(1, chooser_setting);
    EXPECT_TRUE(taken_again) << taken_again.error().what;
}

// A name in the test directory that no other run is using.
std::string scratch_path(const char* name) {
    return (std::filesystem::path(testing::TempDir()) /
            (std::string(name) + "-" + std::to_string(getpid())))
        .string();
}

TEST(PosixSerialOpen, FailuresNameThePathAndTheReason) {
    const std::string missing = scratch_path("morvex-no-such-port");
    const std::string plain_file = scratch_path("morvex-plain-file");
    {
        std::FILE* file = std::fopen(plain_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }

    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, missing + ": no such device"},
        {plain_file, plain_file + ": not a serial port"},
    };
    for (const auto& c : cases) {
        PosixSerialDevice port(c.path, c.path);
        const Status opened = port.open(1, chooser_setting);
        ASSERT_FALSE(opened);
        EXPECT_FALSE(port.is_open());
        EXPECT_EQ(port.wait_descriptor(), -1);
        EXPECT_EQ(opened.error().what, c.reason);
    }
    std::remove(plain_file.c_str());
}

TEST(PosixSerialOpen, AForbiddenPortSaysWhoMayUseIt) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open any device, so permission cannot be refused";
    }
    const std::string forbidden = scratch_path("morvex-forbidden");
    // Mode 0 governs later opens only; the open that creates the file still gets its write
    // descriptor, so the file can be made and then be closed to its own owner.
    const int file = ::open(forbidden.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0);
    ASSERT_GE(file, 0);
    ::close(file);
    PosixSerialDevice port(forbidden, forbidden);
    const Status opened = port.open(1, chooser_setting);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().what,
              forbidden + ": permission denied (is the user in the dialout group?)");
    std::remove(forbidden.c_str());
}

TEST_F(PosixSerialTest, APortWhoseOtherSideHungUpIsGone) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    pty.close_master();

    std::uint8_t buffer[16];
    // Nothing has told the device about the hang-up yet. This read discovers it, returns 0 as it
    // would for a quiet line, and marks the device gone, which is why gone() is checked only
    // afterwards.
    EXPECT_EQ(device.read_available(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(device.gone());
    EXPECT_EQ(device.health().error().what,
              pty.slave_path() + ": the port was lost (the device hung up)");
    EXPECT_EQ(device.wait_descriptor(), -1) << "a hung-up descriptor would wake every poll";
    EXPECT_EQ(device.read_available(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(device.write_byte('A'));
    EXPECT_EQ(write_text(device, record_text), 0u);
    EXPECT_FALSE(device.wait_sent());
    // Still open in the caller's sense although the descriptor has been released; only close ends
    // that state and clears gone() with it.
    EXPECT_TRUE(device.is_open());

    device.close();
    EXPECT_FALSE(device.is_open());
    EXPECT_FALSE(device.gone());
}

TEST_F(PosixSerialTest, AWriteThatFindsTheOtherSideClosedFailsAndMarksItGone) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    pty.close_master();
    // No read comes first here, so the write itself has to notice the loss.
    EXPECT_FALSE(device.write_byte(0x11));
    EXPECT_TRUE(device.gone());
}

// A link that first leads to one pseudo-terminal and, once that is gone, to another: an
// adapter plugged in again, a simulator restarted on the same link.
TEST_F(PosixSerialTest, ALostPortIsLetGoAndItsPathOpensAgain) {
    const std::string link = testing::TempDir() + "morvex-link-" + std::to_string(getpid());
    // Clears a leftover of an earlier run with the same process id, since create_symlink throws
    // when the name exists.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slave_path(), link);
    PosixSerialDevice linked(link, link);
    const Status opened = linked.open(1, chooser_setting);
    ASSERT_TRUE(opened) << opened.error().what;
    pty.close_master();
    std::uint8_t buffer[16];
    EXPECT_EQ(linked.read_available(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(linked.gone());

    PseudoTerminal again;
    ASSERT_TRUE(again.ready());
    // The device keeps its path unchanged; because the link is followed anew at every open,
    // pointing it elsewhere is enough to lead the next open to the new pseudo-terminal.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(again.slave_path(), link);
    // The dead descriptor was released: nothing holds the port or its lock.
    const Status reopened = linked.open(1, chooser_setting);
    ASSERT_TRUE(reopened) << reopened.error().what;
    EXPECT_FALSE(linked.gone());
    again.send("back");
    EXPECT_EQ(receive(linked, 4), "back");
    EXPECT_TRUE(linked.write_byte('!'));
    EXPECT_EQ(again.receive(1), "!");
    linked.close();
    std::filesystem::remove(link);
}

// The port's settings from before the open, as another program left them.
class PosixSerialSettingsTest : public PosixSerialTest {
  protected:
    void SetUp() override {
        PosixSerialTest::SetUp();
        // Opened before the device, because exclusive use can refuse later opens, and kept as a
        // view of the settings that does not depend on the device's own descriptor.
        slave_ = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        // Canonical input, echo and 1200 baud all differ from the raw 4800 baud that open sets, so
        // restored settings cannot be mistaken for the device's.
        before_.c_lflag |= ICANON | ECHO;
        cfsetospeed(&before_, B1200);
        cfsetispeed(&before_, B1200);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before_), 0);
        // Read back because tcsetattr reports success even if it could carry out only some of the
        // changes; the comparison needs what the kernel really holds.
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override { ::close(slave_); }

    // Compares the four flag words and the output speed; the control characters, VMIN and VTIME
    // among them, are not covered.
    bool settings_as_before() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
               now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
               cfgetospeed(&now) == cfgetospeed(&before_);
    }

    int slave_ = -1;
    termios before_{};
};

TEST_F(PosixSerialSettingsTest, ClosingPutsThePreviousSettingsBackUnlessNewOnesWereSet) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    EXPECT_FALSE(settings_as_before());
    device.close();
    EXPECT_TRUE(settings_as_before());

    // The exit setting stays.
    ASSERT_TRUE(device.open(1, chooser_setting));
    // 9600 baud with two stop bits matches neither the earlier 1200 nor the 4800 of the open, so
    // the values found after close show which setting won.
    ASSERT_TRUE(device.set_parameters({9600, 'N', 8, 2}));
    device.close();
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B9600);
    EXPECT_NE(now.c_cflag & CSTOPB, 0u);
}

TEST_F(PosixSerialSettingsTest, ASignalPutsThePreviousSettingsBack) {
    ASSERT_TRUE(device.open(1, chooser_setting));
    restore_serial_ports_from_signal();
    EXPECT_TRUE(settings_as_before());
    // A closed port is no longer the handler's to touch.
    device.close();
    termios changed = before_;
    // 300 baud is a third value: had close left the port registered with the handler, the second
    // call would bring back 1200.
    cfsetospeed(&changed, B300);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
    restore_serial_ports_from_signal();
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B300);
}

TEST_F(PosixSerialSettingsTest, ASystemConsoleIsRefusedUntouched) {
    struct stat port {};
    ASSERT_EQ(fstat(slave_, &port), 0);
    const std::string consoles = scratch_path("morvex-consoles");
    {
        std::FILE* list = std::fopen(consoles.c_str(), "w");
        ASSERT_NE(list, nullptr);
        // A decoy entry for another device comes first, so the search must go past it. The entry
        // that matches is named ttyS0, unlike the slave path, so only the major:minor number can
        // identify the port.
        std::fprintf(list, "tty0                 -WU (EC p  )    4:7\n");
        std::fprintf(list, "ttyS0                -W- (E  p a)    %u:%u\n", major(port.st_rdev),
                     minor(port.st_rdev));
        std::fclose(list);
    }
    PosixSerialDevice console_port(pty.slave_path(), pty.slave_path(), consoles);
    const Status refused = console_port.open(1, chooser_setting);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(console_port.is_open());
    EXPECT_EQ(refused.error().what,
              pty.slave_path() + ": in use as a system console (" + consoles + ")");
    EXPECT_TRUE(settings_as_before());

    // Not listed: taken as a port.
    PosixSerialDevice free_port(pty.slave_path(), pty.slave_path(), "/nonexistent/consoles");
    const Status taken = free_port.open(1, chooser_setting);
    EXPECT_TRUE(taken) << taken.error().what;
    std::remove(consoles.c_str());
}

TEST_F(PosixSerialTest, ChunksKeepToTheLineRateThatAPseudoTerminalIgnores) {
    const LineParameters two_stop_bits{9600, 'N', 8, 2}; // 11 bits: a record is 49 ms
    ASSERT_TRUE(device.open(1, two_stop_bits));
    const LineEstimate line(two_stop_bits);
    const std::int64_t lead_us = PosixSerialDevice::lead_ms * 1000;
    const std::int64_t start = now_us();
    std::vector<std::int64_t> handed_over;
    for (int index = 0; index < 4; ++index) {
        ASSERT_EQ(write_text(device, record_text), record_text.size());
        handed_over.push_back(now_us() - start);
    }
    ASSERT_TRUE(device.wait_sent());
    const std::int64_t sent = now_us() - start;

    // The pseudo-terminal would have taken all four at once.
    for (std::size_t index = 1; index < handed_over.size(); ++index) {
        SCOPED_TRACE(index);
        // Before record index + 1 goes out, the earlier ones must have crossed but for the lead.
        // At 43 bytes of 11 bits and 9600 baud, the second record leaves no earlier than about 49
        // - 30 = 19 ms, the third 69 ms and the fourth 118 ms. The first has nothing to wait for,
        // so the loop starts at 1.
        EXPECT_GE(handed_over[index], line.time_for_us(record_text.size() * index) - lead_us);
    }
    // wait_sent allows no lead: four records need the full 197 ms or so.
    EXPECT_GE(sent, line.time_for_us(record_text.size() * 4));
    EXPECT_EQ(pty.receive(4 * record_text.size()),
              record_text + record_text + record_text + record_text);
}

TEST_F(PosixSerialTest, ADeviceLostInTheMiddleOfAChunkEndsItThere) {
    ASSERT_TRUE(device.open(1, fast_setting));
    const std::string chunk(480, 'c'); // half a second of the line
    std::thread unplug([&] {
        // Polling no descriptors is just a 50 ms sleep. At 960 bytes a second a piece of 64 bytes
        // lasts about 67 ms, so by then some pieces have been handed over and most of the 480
        // bytes have not.
        poll(nullptr, 0, 50);
        pty.close_master();
    });
    const std::size_t taken = write_text(device, chunk);
    unplug.join();
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, chunk.size());
    EXPECT_TRUE(device.gone());
    EXPECT_FALSE(device.wait_sent());
}

// A second descriptor of the port, opened before the device makes it exclusive. What it
// writes shares the port's output queue, so it fills that queue far faster than the line
// rate that the device keeps to.
class PosixSerialFullOutputTest : public PosixSerialTest {
  protected:
    void SetUp() override {
        PosixSerialTest::SetUp();
        // Non-blocking, so that fill() gets an error from a full queue instead of hanging. The
        // flag belongs to this open alone and does not affect the device's descriptor.
        other_ = ::open(pty.slave_path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other_, 0);
        ASSERT_TRUE(device.open(1, fast_setting));
    }
    void TearDown() override { ::close(other_); }

    /// Writes until the queue takes no more, not even a byte, and stays so for a while
    /// (the kernel moves what it holds on towards the reader in the background); how many
    /// bytes that took. Some ten kilobytes that nobody reads.
    std::size_t fill() {
        const std::string block(4096, 'f');
        std::size_t filled = 0;
        pollfd entry{other_, POLLOUT, 0};
        while (poll(&entry, 1, 100) > 0) {
            // A large write may be refused while a smaller one still fits, so the size is halved
            // from 4096 down to 1 and each size is repeated until it is refused. The outer poll
            // then allows 100 ms for room to appear again.
            for (std::size_t size = block.size(); size > 0; size /= 2) {
                ssize_t taken = 0;
                while ((taken = ::write(other_, block.data(), size)) > 0) {
                    filled += static_cast<std::size_t>(taken);
                }
            }
        }
        return filled;
    }

    int other_ = -1;
};

TEST_F(PosixSerialFullOutputTest, AFullOutputTimesOutAndRecoversOnceTheOtherSideReads) {
    const std::size_t filled = fill();
    ASSERT_GT(filled, 0u);
    const std::int64_t start = now_us();
    EXPECT_EQ(write_text(device, record_text), 0u);
    EXPECT_GE(now_us() - start, PosixSerialDevice::transmit_bound_ms * 1000);
    EXPECT_FALSE(device.write_byte('x'));
    // Running into the time limit is not a loss: the port stays open and usable.
    EXPECT_FALSE(device.gone());

    // Nothing of what timed out went out later.
    EXPECT_EQ(pty.receive(filled), std::string(filled, 'f'));
    EXPECT_EQ(write_text(device, record_text), record_text.size());
    EXPECT_TRUE(device.write_byte('y'));
    EXPECT_EQ(pty.receive(record_text.size() + 1), record_text + "y");
}

TEST_F(PosixSerialFullOutputTest, AChunkThatMeetsAFullOutputGoesOnWhereItStoppedOnceRead) {
    const std::size_t filled = fill();
    // With a limit of 64 bytes a write, 200 bytes go out as at least four pieces. No two bytes are
    // the same, so a piece lost, repeated or out of order changes the text received.
    const std::string chunk = every_byte_value().substr(0, 200); // several writes' worth
    std::string received;
    std::thread reader([&] {
        // The 20 ms let the writer meet the full queue first, and are far below the 250 ms after
        // which it would give up.
        poll(nullptr, 0, 20);
        received = pty.receive(filled + chunk.size());
    });
    EXPECT_EQ(write_text(device, chunk), chunk.size());
    // The reader thread fills the string, so it may be looked at only after the join.
    reader.join();
    EXPECT_EQ(received, std::string(filled, 'f') + chunk);
}

TEST_F(PosixSerialTest, InputFromBeforeTheOpenIsDiscarded) {
    {
        PosixSerialDevice earlier(pty.slave_path(), pty.slave_path());
        ASSERT_TRUE(earlier.open(1, chooser_setting));
        // Sent while the port is open but never read, so the bytes are still waiting when it
        // closes. Had the next open kept them, the text received would begin with "stale".
        pty.send("stale");
        earlier.close();
    }
    ASSERT_TRUE(device.open(1, chooser_setting));
    pty.send("fresh");
    EXPECT_EQ(receive(device, 5), "fresh");
}

TEST_F(PosixSerialTest, PortTwoUsesTheSecondPathAndAnyOtherTheFirst) {
    EXPECT_EQ(device.path_of(2), "/nonexistent/morvex-com2");
    EXPECT_EQ(device.path_of(1), pty.slave_path());
    EXPECT_EQ(device.path_of(3), pty.slave_path());
    const Status second = device.open(2, chooser_setting);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().what, "/nonexistent/morvex-com2: no such device");
    // Also shows that the failed open of port 2 left the device fit to open another port.
    EXPECT_TRUE(device.open(0, chooser_setting));
}

} // namespace

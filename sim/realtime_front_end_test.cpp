#include "sim/realtime_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "sim/builtin_programmer.h"
#include "sim/pseudo_terminal.h"

namespace {

// A port opened the way the controller opens it: raw, no flow control.
class Port {
  public:
    explicit Port(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios settings{};
        if (descriptor_ >= 0 && tcgetattr(descriptor_, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(descriptor_, TCSANOW, &settings);
        }
    }
    ~Port() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    bool is_open() const { return descriptor_ >= 0; }
    void send(std::string_view text) {
        ASSERT_EQ(::write(descriptor_, text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    /// Reads until the text has arrived; gives up after a generous bound so that a
    /// broken simulator fails the test instead of hanging it.
    std::string receive_until(std::string_view wanted) {
        std::string received;
        for (int round = 0; round < 100 && received.find(wanted) == std::string::npos; ++round) {
            pollfd descriptor{descriptor_, POLLIN, 0};
            if (::poll(&descriptor, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
                if (count > 0) {
                    received.append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
        return received;
    }

  private:
    int descriptor_;
};

TEST(RealtimeFrontEnd, ServesAPortKeepsATranscriptAndObeysItsControlFifo) {
    const std::string log_path = ::testing::TempDir() + "/sim_front_end.log";
    const std::string control_path = ::testing::TempDir() + "/sim_front_end.fifo";
    const std::string dump_path = ::testing::TempDir() + "/sim_front_end.dump";
    auto terminal = PseudoTerminal::open();
    ASSERT_TRUE(terminal.ok()) << terminal.error().what;
    ProgrammerModel model;
    RealtimeFrontEnd front_end(model, terminal.value().master(),
                               FrontEndOptions{false, log_path, control_path});
    ASSERT_TRUE(front_end.open().ok());
    std::thread thread([&] { front_end.run(); });
    {
        Port port(terminal.value().slave_path());
        ASSERT_TRUE(port.is_open());
        EXPECT_NE(port.receive_until("RESET").find("RESET"), std::string::npos);
        port.send(" IM CLEVER ");
        EXPECT_NE(port.receive_until("PROG READY\r\n").find("PROG READY\r\n"), std::string::npos);
    }
    {
        // The controller closed its port and opens it again: the programmer is still there.
        Port port(terminal.value().slave_path());
        port.send("LEDSTATUS");
        EXPECT_NE(port.receive_until("\x1A").find("Ardentis"), std::string::npos);
    }
    {
        std::ofstream control(control_path);
        control << "secure 2\ndump " << dump_path << "\nquit\n";
    }
    thread.join();
    std::ifstream dump(dump_path);
    std::string line;
    std::getline(dump, line);
    EXPECT_EQ(line, "device ZT5B10");
    std::getline(dump, line);
    std::getline(dump, line);
    EXPECT_EQ(line, "security-bit-2 yes");

    std::ifstream log(log_path);
    const std::regex format("[0-9]+\\.[0-9]{3} (pc|prog)( [0-9A-F]{2})+");
    int pc_lines = 0;
    while (std::getline(log, line)) {
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        pc_lines += line.find(" pc ") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(pc_lines, 2);
    std::remove(log_path.c_str());
    std::remove(dump_path.c_str());
}

TEST(BuiltinProgrammer, OffersAPortWithAFeederSocketThatTakesAnyType) {
    auto started = BuiltinProgrammer::start();
    ASSERT_TRUE(started.ok()) << started.error().what;
    Port port(started.value()->port_path());
    ASSERT_TRUE(port.is_open());
    port.send(" NORLAKE SCZT3A20 BLANK");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("BLANK CHECK COMPLETE"), std::string::npos);
    port.send(" NORLAKE SCZT3A20 PROGRAM :0100000000FF:00000001FF");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("PROGRAM COMPLETE"), std::string::npos);
    port.send(" NORLAKE SCZT3A20 BLANK");
    EXPECT_NE(port.receive_until("COMPLETE\r\n").find("BLANK CHECK COMPLETE"), std::string::npos)
        << "a fresh part after a completed programming";
}

} // namespace

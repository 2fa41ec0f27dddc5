// The real controller on ports of its own kind: a line that never falls silent, a port
// that is the controller's own terminal, a port left as it was found.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <thread>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

/// A pseudo-terminal as the controller's port, its far side served by a thread that reads
/// and discards whatever the controller sends and, when babbling, writes as fast as the
/// line takes bytes.
class TestLine {
  public:
    explicit TestLine(bool babbling) : babbling_(babbling) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            return;
        }
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        path_ = ::ttyname(slave_);
        far_side_ = std::thread([this] { serve(); });
    }
    ~TestLine() {
        stop_ = true;
        if (far_side_.joinable()) {
            far_side_.join();
        }
        for (int fd : {master_, slave_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    const std::string& path() const { return path_; }
    termios settings() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

  private:
    void serve() {
        // Bytes that form none of the programmer's words.
        std::array<char, 4096> noise{};
        noise.fill('z');
        std::array<char, 4096> discarded{};
        while (!stop_) {
            pollfd line{master_, static_cast<short>(POLLIN | (babbling_ ? POLLOUT : 0)), 0};
            if (::poll(&line, 1, 50) <= 0) {
                continue;
            }
            if ((line.revents & POLLIN) != 0) {
                static_cast<void>(::read(master_, discarded.data(), discarded.size()));
            }
            if ((line.revents & POLLOUT) != 0) {
                static_cast<void>(::write(master_, noise.data(), noise.size()));
            }
        }
    }

    bool babbling_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread far_side_;
};

class MorvexPort : public ControllerSession {
  protected:
    MorvexPort() : ControllerSession("morvex-port") {}
};

TEST_F(MorvexPort, ABabblingLineLeavesTheKeyboardServed) {
    TestLine line(true);
    ASSERT_FALSE(line.path().empty());
    ASSERT_TRUE(start_controller({"--com1", line.path(), "--com2", line.path()}));
    ASSERT_TRUE(pass_steps(terminal, start_up));

    // The noise identifies nothing; the controller waits for its programmer, and a key
    // still offers the way out while the line goes on.
    ASSERT_TRUE(terminal.wait_for_text(14, 3, " No Response from MORVEX ", step_seconds));
    ASSERT_TRUE(press_until(terminal, exit_question, " "));
    terminal.type(exit_question.keys);
    expect_clean_exit(terminal);
}

TEST_F(MorvexPort, TheControllersOwnTerminalIsRefusedAsAPort) {
    TestLine line(false);
    ASSERT_FALSE(line.path().empty());
    ASSERT_TRUE(start_controller({"--com1", "/dev/tty", "--com2", line.path()}));
    ASSERT_TRUE(reach(port_chooser));
    terminal.type("\r");
    ASSERT_TRUE(terminal.wait_for_text(1, 24, "/dev/tty: this is the controller's own terminal",
                                       step_seconds));
    EXPECT_EQ(terminal.text(10, 21, static_cast<int>(port_chooser.shown.size())),
              port_chooser.shown);
    // The keyboard is still the controller's: COM2 is chosen and opens.
    terminal.type("2");
    ASSERT_TRUE(reach(device_chooser));
}

TEST_F(MorvexPort, ASignalPutsThePortsSettingsBack) {
    TestLine line(false);
    ASSERT_FALSE(line.path().empty());
    const termios before = line.settings();
    ASSERT_TRUE(start_controller({"--com1", line.path(), "--com2", line.path()}));
    ASSERT_TRUE(pass_steps(terminal, std::span(start_up).first(1)));
    ASSERT_TRUE(reach(device_chooser)); // the port is open now
    const termios opened = line.settings();
    ASSERT_EQ(cfgetospeed(&opened), B4800);

    terminal.signal(SIGTERM);
    const auto status = terminal.wait_for_exit(step_seconds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    const termios after = line.settings();
    EXPECT_TRUE(same_terminal_modes(after, before));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

} // namespace

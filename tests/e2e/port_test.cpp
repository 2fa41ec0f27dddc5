// The real controller on ports that misbehave: a line that never falls silent, a port
// that is the controller's own terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "tests/e2e/session_steps.h"
#include "tests/e2e/vterm_terminal.h"

namespace {

/// A pseudo-terminal as the controller's port whose far side writes as fast as the line
/// takes bytes, and reads and discards whatever the controller sends.
class BabblingLine {
  public:
    BabblingLine() {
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
        babbler_ = std::thread([this] { babble(); });
    }
    ~BabblingLine() {
        stop_ = true;
        if (babbler_.joinable()) {
            babbler_.join();
        }
        for (int fd : {master_, slave_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    BabblingLine(const BabblingLine&) = delete;
    BabblingLine& operator=(const BabblingLine&) = delete;

    const std::string& path() const { return path_; }

  private:
    void babble() {
        // Bytes that form none of the programmer's words.
        std::array<char, 4096> noise{};
        noise.fill('z');
        std::array<char, 4096> discarded{};
        while (!stop_) {
            pollfd line{master_, POLLIN | POLLOUT, 0};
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

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread babbler_;
};

class MorvexPort : public ControllerSession {
  protected:
    MorvexPort() : ControllerSession("morvex-port") {}
};

TEST_F(MorvexPort, ABabblingLineLeavesTheKeyboardServed) {
    BabblingLine line;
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

} // namespace

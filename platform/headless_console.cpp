#include "platform/headless_console.h"

#include "platform/atomic_file.h"
#include "platform/key_codes.h"
#include "platform/posix_serial.h"
#include "platform/system_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iterator>

namespace {

// The handler's only state: a flag and the write end of a pipe that wakes a wait.
volatile std::sig_atomic_t interrupt_count = 0;
volatile std::sig_atomic_t first_signal = 0; // the signal that asked for the orderly end
int wake_pipe[2] = {-1, -1};

// SIGTERM and SIGHUP ask for the same orderly end as the first SIGINT. A second one of
// any of them ends the process at once, leaving what the terminal console's handler
// leaves: no half-written temporary file, and the ports in the settings they had before.
constexpr int terminating_signals[] = {SIGTERM, SIGHUP};

extern "C" void on_terminating_signal(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    remove_temporary_file_after_signal();
    restore_serial_ports_from_signal();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

extern "C" void on_interrupt(int signal_number) {
    const int saved_errno = errno;
    if (interrupt_count > 0) {
        // The second signal: the user does not want the orderly end.
        on_terminating_signal(signal_number);
    }
    interrupt_count = interrupt_count + 1;
    first_signal = signal_number;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

} // namespace

HeadlessConsole::~HeadlessConsole() {
    if (catching_) {
        ::sigaction(SIGINT, &saved_interrupt_, nullptr);
        for (std::size_t index = 0; index < std::size(terminating_signals); ++index) {
            ::sigaction(terminating_signals[index], &saved_terminating_[index], nullptr);
        }
        ::close(wake_pipe[0]);
        ::close(wake_pipe[1]);
        wake_pipe[0] = wake_pipe[1] = -1;
        interrupt_count = 0;
        first_signal = 0;
    }
}

bool HeadlessConsole::catch_interrupt() {
    if (catching_) {
        return true;
    }
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    interrupt_count = 0;
    first_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGINT, &action, &saved_interrupt_) != 0) {
        ::close(wake_pipe[0]);
        ::close(wake_pipe[1]);
        wake_pipe[0] = wake_pipe[1] = -1;
        return false;
    }
    struct sigaction ending {};
    ending.sa_handler = on_interrupt;
    sigemptyset(&ending.sa_mask);
    for (std::size_t index = 0; index < std::size(terminating_signals); ++index) {
        const int signal_number = terminating_signals[index];
        ::sigaction(signal_number, nullptr, &saved_terminating_[index]);
        // A signal the caller ignores (nohup) stays ignored.
        if (saved_terminating_[index].sa_handler != SIG_IGN) {
            ::sigaction(signal_number, &ending, nullptr);
        }
    }
    catching_ = true;
    return true;
}

bool HeadlessConsole::interrupted() const {
    return catching_ && interrupt_count > 0;
}

int HeadlessConsole::ending_signal() const {
    return interrupted() ? static_cast<int>(first_signal) : 0;
}

void HeadlessConsole::take_interrupt() {
    if (interrupted() && !interrupt_delivered_) {
        interrupt_delivered_ = true;
        keys_.push_back(Key::escape);
    }
}

bool HeadlessConsole::key_pressed() {
    present();
    take_interrupt();
    return !keys_.empty();
}

int HeadlessConsole::read_key() {
    present();
    take_interrupt();
    if (!keys_.empty()) {
        const int code = keys_.front();
        keys_.pop_front();
        return code;
    }
    return answer ? answer() : Key::escape;
}

void HeadlessConsole::queue_keys(std::initializer_list<int> codes) {
    keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void HeadlessConsole::delay_ms(int milliseconds) {
    present();
    // An absolute deadline: a wait woken early by a signal sleeps only what is left.
    const timespec deadline =
        timespec_of(monotonic_ns() + static_cast<std::int64_t>(milliseconds) * 1000000);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::int64_t HeadlessConsole::now_ms() {
    return monotonic_ns() / 1000000;
}

CalendarTime HeadlessConsole::local_time() {
    return local_calendar_time();
}

void HeadlessConsole::tone(int /*frequency_hz*/, int duration_ms) {
    delay_ms(duration_ms);
}

void HeadlessConsole::wait_for_input(int timeout_ms, int descriptor) {
    present();
    if (interrupted() && !interrupt_delivered_) {
        return;
    }
    pollfd waits[2] = {{descriptor, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int count = catching_ ? 2 : 1;
    if (descriptor < 0 && !catching_ && timeout_ms < 0) {
        return; // nothing could ever end this wait
    }
    if (::poll(waits, static_cast<nfds_t>(count), timeout_ms) > 0 && catching_ &&
        (waits[1].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
}

void HeadlessConsole::present() {
    if (at_wait_point) {
        at_wait_point();
    }
}

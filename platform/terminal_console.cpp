#include "platform/terminal_console.h"

#include "platform/atomic_file.h"
#include "platform/posix_serial.h"
#include "platform/system_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// Alternate screen, Alt as ESC in xterm, no autowrap (the renderer never relies on it),
// cursor hidden; the first frame clears the screen.
constexpr std::string_view enter_bytes = "\x1b[?1049h\x1b[?1036h\x1b[?7l\x1b[?25l";
// The scroll-region reset first: a signal may land between the writes of a frame that
// scrolls. The screen is cleared before the alternate screen is left: a terminal without
// one (the Linux console, or tmux and screen with it turned off) would otherwise keep the
// picture under whatever comes next, and both kinds should end the same way.
constexpr std::string_view restore_bytes =
    "\x1b[r\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h\x1b[?1036l\x1b[?1049l";
constexpr std::string_view small_notice =
    "\x1b[0m\x1b[2J\x1b[1;1HPlease enlarge the terminal to 80 x 25";

// SIGINT, SIGTERM and SIGHUP ask for an orderly end: the first one is noted and the
// controller finishes the transfer under way as the abort key would; a second one ends
// the program at once, as the others do.
constexpr std::array orderly_signals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array terminating_signals = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array job_signals = {SIGTSTP, SIGCONT, SIGWINCH};

// What the signal handlers need, set up before they are installed. Handlers only call
// write, tcsetattr, ioctl, sigaction and raise, which are async-signal-safe.
struct SignalShared {
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t ending = 0; // the first orderly signal
    int pipe_write = -1;
    termios saved{};
};
SignalShared shared;

std::array<struct sigaction, terminating_signals.size()> previous_terminating{};
std::array<struct sigaction, orderly_signals.size()> previous_orderly{};
std::array<struct sigaction, job_signals.size()> previous_job{};

void write_quietly(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void restore_terminal_from_handler() {
    if (shared.active == 0) {
        return;
    }
    write_quietly(output_fd, restore_bytes.data(), restore_bytes.size());
    ::tcsetattr(input_fd, TCSANOW, &shared.saved);
}

void wake_main_loop() {
    const char byte = 's';
    const ssize_t ignored = ::write(shared.pipe_write, &byte, 1);
    static_cast<void>(ignored); // a full pipe already wakes the loop
}

void on_terminating_signal(int signal_number) {
    remove_temporary_file_after_signal();
    restore_terminal_from_handler();
    shared.active = 0;
    restore_serial_ports_from_signal();
    // The action is already back to default (SA_RESETHAND); the raised signal is delivered
    // as this handler returns.
    ::raise(signal_number);
}

void on_orderly_signal(int signal_number) {
    if (shared.ending != 0) {
        ::signal(signal_number, SIG_DFL);
        on_terminating_signal(signal_number);
        return;
    }
    const int saved_errno = errno;
    shared.ending = signal_number;
    wake_main_loop();
    errno = saved_errno;
}

void on_job_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        restore_terminal_from_handler();
        ::raise(SIGSTOP); // stops here; SIGCONT resumes and sets `continued`
    } else if (signal_number == SIGCONT) {
        shared.continued = 1;
        wake_main_loop();
    } else {
        shared.resized = 1;
        wake_main_loop();
    }
    errno = saved_errno;
}

/// Installs the action for each signal, keeping what was there before; a signal the
/// caller ignores (SIGHUP under nohup, say) stays ignored.
template <std::size_t count>
void install_unless_ignored(const std::array<int, count>& signals, const struct sigaction& action,
                            std::array<struct sigaction, count>& previous) {
    for (std::size_t index = 0; index < count; ++index) {
        ::sigaction(signals[index], nullptr, &previous[index]);
        if (previous[index].sa_handler != SIG_IGN) {
            ::sigaction(signals[index], &action, nullptr);
        }
    }
}

template <std::size_t count>
void put_back(const std::array<int, count>& signals,
              const std::array<struct sigaction, count>& previous) {
    for (std::size_t index = 0; index < count; ++index) {
        ::sigaction(signals[index], &previous[index], nullptr);
    }
}

void install_handlers() {
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_handler = on_terminating_signal;
    action.sa_flags = SA_RESETHAND;
    install_unless_ignored(terminating_signals, action, previous_terminating);
    action.sa_handler = on_orderly_signal;
    action.sa_flags = SA_RESTART;
    install_unless_ignored(orderly_signals, action, previous_orderly);
    action.sa_handler = on_job_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < job_signals.size(); ++index) {
        ::sigaction(job_signals[index], &action, &previous_job[index]);
    }
}

void remove_handlers() {
    put_back(terminating_signals, previous_terminating);
    put_back(orderly_signals, previous_orderly);
    put_back(job_signals, previous_job);
}

termios raw_mode_of(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // ISIG stays on: Ctrl+C, Ctrl+\ and Ctrl+Z still reach the handlers above.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

int escape_delay_from_environment() {
    const char* text = std::getenv("MORVEX_ESCDELAY");
    if (text == nullptr || *text == '\0') {
        return 50;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 10000) {
        return 50;
    }
    return static_cast<int>(value);
}

SystemError error_of(const char* what) {
    const int code = errno;
    return SystemError{code, std::string(what) + ": " + std::strerror(code)};
}

} // namespace

Result<std::unique_ptr<TerminalConsole>> TerminalConsole::open() {
    if (shared.active != 0) {
        return SystemError{EBUSY, "the terminal is already in use by another console"};
    }
    if (::isatty(input_fd) == 0 || ::isatty(output_fd) == 0) {
        return SystemError{ENOTTY,
                           "standard input and output must be a terminal (80 x 25 or larger)"};
    }
    termios saved{};
    if (::tcgetattr(input_fd, &saved) != 0) {
        return error_of("cannot read the terminal's settings");
    }
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return error_of("cannot create the signal pipe");
    }
    shared.saved = saved;
    shared.pipe_write = pipe_ends[1];
    shared.continued = 0;
    shared.resized = 0;
    std::unique_ptr<TerminalConsole> console(
        new TerminalConsole(escape_delay_from_environment(), saved, pipe_ends[0]));
    // Handlers first, so that no signal can leave the terminal raw.
    install_handlers();
    shared.active = 1;
    if (::tcsetattr(input_fd, TCSAFLUSH, &console->raw_) != 0) {
        SystemError error = error_of("cannot switch the terminal to raw mode");
        shared.active = 0;
        remove_handlers();
        console->restored_ = true;
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        shared.pipe_write = -1;
        return error;
    }
    console->write_all(enter_bytes);
    console->check_size();
    return console;
}

TerminalConsole::TerminalConsole(int escape_delay_ms, const termios& saved, int pipe_read)
    : decoder_(escape_delay_ms), renderer_(renderer_options_from_environment()),
      raw_(raw_mode_of(saved)), pipe_read_(pipe_read) {}

TerminalConsole::~TerminalConsole() {
    restore();
}

void TerminalConsole::restore() {
    if (restored_) {
        return;
    }
    restored_ = true;
    // Restore before the handlers go: a signal in between would otherwise take its
    // default action and leave the terminal raw.
    restore_terminal_from_handler();
    shared.active = 0;
    remove_handlers();
    ::close(pipe_read_);
    ::close(shared.pipe_write);
    shared.pipe_write = -1;
}

void TerminalConsole::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(output_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            pollfd writable{output_fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TerminalConsole::present() {
    if (restored_ || too_small_ || terminal_gone_) {
        return;
    }
    const std::string frame = renderer_.render(screen_);
    if (!frame.empty()) {
        write_all(frame);
    }
}

void TerminalConsole::check_size() {
    winsize size{};
    const bool known =
        ::ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    const bool small = known && (size.ws_col < screen_width || size.ws_row < screen_height);
    if (small) {
        write_all(small_notice);
    }
    if (too_small_ && !small) {
        renderer_.invalidate();
    }
    too_small_ = small;
}

void TerminalConsole::handle_signals() {
    char drained[64];
    while (::read(pipe_read_, drained, sizeof drained) > 0) {
    }
    if (shared.continued != 0) {
        shared.continued = 0;
        // The shell may have changed the modes while we were stopped.
        ::tcsetattr(input_fd, TCSAFLUSH, &raw_);
        shared.active = 1;
        write_all(enter_bytes);
        renderer_.invalidate();
        too_small_ = false;
        check_size();
    }
    if (shared.resized != 0) {
        shared.resized = 0;
        // Terminals reflow or clip on a resize; only a full repaint is certain.
        renderer_.invalidate();
        check_size();
    }
    present();
}

void TerminalConsole::terminal_lost() {
    // Without a terminal there is no keyboard to wait for: end as a hang-up would, in order.
    terminal_gone_ = true;
    if (shared.ending == 0) {
        shared.ending = SIGHUP;
    }
}

void TerminalConsole::end_now() {
    const int signal_number = shared.ending != 0 ? shared.ending : SIGHUP;
    restore();
    restore_serial_ports_from_signal();
    remove_temporary_file_after_signal();
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

int TerminalConsole::ending_signal() const {
    return shared.ending;
}

void TerminalConsole::read_terminal() {
    std::array<char, 256> bytes{};
    const ssize_t count = ::read(input_fd, bytes.data(), bytes.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count <= 0) {
        terminal_lost();
        return;
    }
    const std::int64_t now = now_ms();
    for (ssize_t index = 0; index < count; ++index) {
        decoder_.push(static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(index)]), now);
    }
}

bool TerminalConsole::pump(std::int64_t deadline_ns, int descriptor) {
    // Deadlines are absolute on the monotonic clock and the wait is ppoll's nanoseconds,
    // so a wait ends within the timer slack of its deadline rather than up to a whole
    // millisecond late.
    std::int64_t until = deadline_ns;
    if (!restored_) {
        if (const auto due = decoder_.deadline()) {
            const std::int64_t due_ns = *due * 1000000;
            until = until < 0 ? due_ns : std::min(until, due_ns);
        }
    }
    timespec timeout{};
    if (until >= 0) {
        std::int64_t left = std::max<std::int64_t>(0, until - monotonic_ns());
        // The kernel lets a poll end late by a thousandth of its time-out (a fifth of a
        // percent when niced): wake a hundredth early and wait out the rest with a short
        // time-out, whose slack is only the timer's.
        if (left > 2000000) {
            left -= left / 100;
        }
        timeout = timespec_of(left);
    }
    const timespec* limit = until >= 0 ? &timeout : nullptr;
    if (restored_) {
        // No terminal any more, but time and the descriptor still count.
        pollfd watched{descriptor, POLLIN, 0};
        return ::ppoll(&watched, descriptor >= 0 ? 1 : 0, limit, nullptr) > 0;
    }
    // A terminal that hung up would poll ready for ever.
    std::array<pollfd, 3> watched = {pollfd{terminal_gone_ ? -1 : input_fd, POLLIN, 0},
                                     pollfd{pipe_read_, POLLIN, 0}, pollfd{descriptor, POLLIN, 0}};
    const nfds_t count = descriptor >= 0 ? 3 : 2;
    const int ready = ::ppoll(watched.data(), count, limit, nullptr);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        read_terminal();
    }
    decoder_.on_timeout(now_ms());
    // Every handler that sets a flag also writes to the pipe, so a quiet pipe means there is
    // nothing to handle; key_pressed polls often and should not drain and render twice.
    if (ready > 0 && watched[1].revents != 0) {
        handle_signals();
    }
    // Keys typed at the notice were typed blind: none of them may act on the hidden screen.
    if (too_small_) {
        while (decoder_.has_key()) {
            decoder_.take_key();
        }
    }
    return ready > 0 && descriptor >= 0 && watched[2].revents != 0;
}

bool TerminalConsole::key_pressed() {
    present();
    if (shared.ending != 0) {
        return true;
    }
    if (!decoder_.has_key()) {
        pump(monotonic_ns(), -1);
    }
    return decoder_.has_key();
}

int TerminalConsole::read_key() {
    present();
    while (!decoder_.has_key() && shared.ending == 0) {
        if (restored_) {
            return Key::escape;
        }
        pump(-1, -1);
    }
    if (shared.ending != 0) {
        // Every key is the abort key now. A screen that keeps asking after that many has
        // no answer the program can give: the end comes at once.
        if (++keys_read_while_ending_ > ending_key_limit) {
            end_now();
        }
        return Key::escape;
    }
    return decoder_.take_key();
}

void TerminalConsole::delay_ms(int milliseconds) {
    present();
    const std::int64_t end = monotonic_ns() + std::int64_t{milliseconds} * 1000000;
    while (monotonic_ns() < end) {
        pump(end, -1);
    }
}

void TerminalConsole::wait_for_input(int timeout_ms, int descriptor) {
    present();
    const std::int64_t end =
        timeout_ms < 0 ? -1 : monotonic_ns() + std::int64_t{timeout_ms} * 1000000;
    while (!decoder_.has_key() && shared.ending == 0) {
        if ((end >= 0 && monotonic_ns() >= end) || (restored_ && end < 0 && descriptor < 0)) {
            return; // the time is up, or nothing could ever end this wait
        }
        if (pump(end, descriptor)) {
            return;
        }
    }
}

void TerminalConsole::tone(int /*frequency_hz*/, int duration_ms) {
    present();
    if (shared.ending != 0) {
        return; // a beep at a screen that is going away only delays the end
    }
    if (!restored_) {
        write_all("\a");
    }
    delay_ms(duration_ms);
}

std::int64_t TerminalConsole::now_ms() {
    return monotonic_ns() / 1000000;
}

CalendarTime TerminalConsole::local_time() {
    return local_calendar_time();
}

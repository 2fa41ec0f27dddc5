/*
 * Runs programs under test as child processes, one kind on a pseudo-terminal and one with its
 * output on a pipe. Starting forks a child, which sends its errno back through a close-on-exec
 * pipe if it cannot become the program. From then on output moves only when a caller waits: the
 * terminal feeds what it reads to libvterm, whose callbacks update flags and send replies, while
 * the helper collects plain text. The cell readers show the screen as of the last read, so a test
 * waits first and looks afterwards. The wait status, once set, also marks the process id as no
 * longer usable.
 */
#include "tests/e2e/vterm_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Deadlines use the steady clock, so a change of the system time neither shortens nor lengthens a
// wait.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Encodes one code point in one to four bytes. For example 0x20AC takes the third branch: 0xE0 |
// 0x2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// The cell at a 1-based (column, row).
VTermScreenCell cell_at(VTermScreen* screen, int column, int row) {
    // Zeroed first: a position outside the screen leaves the cell as it is, and cell_text then
    // reads it as a blank.
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

int colour_index(const VTermColor& colour, bool foreground) {
    // The default mark is a flag beside the colour's type, so it has to be tested before the type
    // is.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx;
    }
    return -2; // a direct RGB colour: never what the renderer sends
}

// The program name and its arguments as execv wants them; the strings must outlive it.
std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& arguments) {
    // Holds borrowed pointers only; the casts are there because execv's signature takes non-const
    // strings, which it does not change.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// A forked child that cannot become the program tells the parent why, then ends.
[[noreturn]] void report_errno_and_exit(int report_fd) {
    // Saved first, because the write below may itself change errno.
    const int code = errno;
    static_cast<void>(::write(report_fd, &code, sizeof code));
    ::_exit(127);
}

// The report pipe closes unread when exec succeeds (its write end is close-on-exec), and
// carries the child's errno when exec fails. Closes the read end; 0 once the program runs.
int exec_failure(int report_fd) {
    int code = 0;
    // Blocks until the child execs, reports or exits. The parent must have closed its own write
    // end before this, or the end of the pipe would never come. A missing program, for instance,
    // delivers ENOENT, while a successful exec gives a read of 0 bytes and so the result 0.
    const ssize_t got = ::read(report_fd, &code, sizeof code);
    ::close(report_fd);
    return got == static_cast<ssize_t>(sizeof code) ? code : 0;
}

// A parent that ignores or blocks the interrupt signals (nohup, some CI runners) passes
// that on; the program keeps an ignored signal ignored, so it would outlive the tests that
// end it by signal.
void default_signals() {
    for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGPIPE}) {
        ::signal(signal_number, SIG_DFL);
    }
    // The blocked set survives both fork and exec, so resetting the handlers alone would leave a
    // blocked signal pending for good.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void exec_child(const std::string& program, const VtermTerminal::Options& options,
                             int report_fd) {
    default_signals();
    // Done before execv, so a relative program path is looked up from the working directory, not
    // from the test's own.
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
        report_errno_and_exit(report_fd);
    }
    ::setenv("TERM", "xterm-256color", 1);
    // These follow TERM, so an entry "TERM=..." replaces the value above. putenv keeps the pointer
    // itself, which is fine here since the strings stay in the child's memory until exec.
    for (const std::string& entry : options.environment) {
        ::putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> argv = argument_vector(program, options.arguments);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return.
    report_errno_and_exit(report_fd);
}

} // namespace

VtermTerminal::VtermTerminal() = default;

VtermTerminal::~VtermTerminal() {
    // A set status means the child has been reaped and its id may belong to another process, so no
    // signal is sent. SIGKILL also ends a stopped child, and the wait then leaves no zombie.
    if (child_ > 0 && !status_) {
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    for (int fd : {master_, slave_, pidfd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Still null when start was never called. Freeing the terminal frees its screen too, so
    // screen_ needs no call of its own.
    if (vterm_ != nullptr) {
        vterm_free(vterm_);
    }
}

bool VtermTerminal::start(const std::string& program, const Options& options) {
    columns_ = options.columns;
    rows_ = options.rows;
    // libvterm takes rows before columns, the reverse of this class's order.
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &VtermTerminal::on_output, this);
    screen_ = vterm_obtain_screen(vterm_);
    // When this is off, libvterm has no second buffer and refuses the switch, so alternate_screen_
    // stays false whatever the program sends.
    vterm_screen_enable_altscreen(screen_, options.alternate_screen ? 1 : 0);
    // Static because libvterm keeps the pointer, not a copy. The entries go by position, so the
    // null ones hold the places of events that are not wanted.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &VtermTerminal::on_settermprop, &VtermTerminal::on_bell,
        nullptr, nullptr, nullptr};
    // Set before the reset, so that the properties the reset establishes already reach
    // on_settermprop.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns_);
    size.ws_row = static_cast<unsigned short>(rows_);
    // The size is given at creation, so the program's first query already sees it. The parent
    // keeps the slave open for its whole life: modes and path can be read after the program ended,
    // and the last output is not cut off by a hangup.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &termios_before_);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    child_ = ::fork();
    if (child_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (child_ == 0) {
        ::close(report[0]);
        const int slave = ::dup(slave_); // login_tty closes it; the copy lacks FD_CLOEXEC
        // Starts a new session with the slave as controlling terminal and as standard input,
        // output and error, so a typed Ctrl-C can become SIGINT.
        if (::login_tty(slave) != 0) {
            ::_exit(127);
        }
        exec_child(program, options, report[1]);
    }
    ::close(report[1]);
    if (const int code = exec_failure(report[0]); code != 0) {
        error_ = program + ": " + std::strerror(code);
        // The child exits right after its report; this wait reaps it.
        wait_for_exit(5);
        return false;
    }
    // Readable once the child ends, which lets poll watch for that beside the output. It is -1
    // where the kernel lacks the call, and read_output then relies on its short wake-ups.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
    return true;
}

// Writes until all bytes are taken, since one write may accept only part: of 10 bytes with 4
// accepted, the next round sends the last 6. If a write fails and no output arrives either, it
// gives up with the rest unsent.
void VtermTerminal::type(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The input queue is full: let the program read while we take its output.
            if (!read_output(50)) {
                return;
            }
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

long long VtermTerminal::bytes_read_by_program() const {
    std::ifstream io("/proc/" + std::to_string(child_) + "/io");
    std::string name;
    long long value = -1;
    // Each line is a name and a number, such as "rchar: 1234". Once the child has been reaped its
    // directory is gone, the loop never runs and the result is -1.
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return -1;
}

std::string VtermTerminal::slave_path() const {
    const char* name = ::ttyname(slave_);
    return name != nullptr ? name : "";
}

void VtermTerminal::signal(int signal_number) {
    // After the child is reaped its id may be reused, so the signal is dropped.
    if (child_ > 0 && !status_) {
        ::kill(child_, signal_number);
    }
}

void VtermTerminal::resize(int columns, int rows) {
    // The size lives in three places that must agree: these fields bound text and dump, libvterm
    // sizes its grid, and the kernel's copy is what the program asks for.
    columns_ = columns;
    rows_ = rows;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    vterm_set_size(vterm_, rows, columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

// Feeds libvterm all output that is ready and notes changes of the child's state. True only when
// bytes were read; false can mean a timeout or just the end of the child.
bool VtermTerminal::read_output(int timeout_ms) {
    std::array<pollfd, 2> watched = {pollfd{master_, POLLIN, 0}, pollfd{pidfd_, POLLIN, 0}};
    // The process descriptor stays readable after the end, so once the status is known it is left
    // out; otherwise each poll would return at once and a wait would spin.
    const nfds_t count = pidfd_ >= 0 && !status_ ? 2 : 1;
    // A stop (and, without a process descriptor, the end) of the child wakes no poll: it
    // is noticed at the next short wake-up.
    const int wait = status_ ? timeout_ms : std::min(timeout_ms, 50);
    if (::poll(watched.data(), count, wait) <= 0) {
        reap();
        return false;
    }
    bool got = false;
    std::array<char, 4096> bytes{};
    while (true) {
        // Asked again before each read, because the poll above may have woken for the child alone
        // and a read on the empty master would block.
        pollfd readable{master_, POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0 || (readable.revents & POLLIN) == 0) {
            break;
        }
        const ssize_t count_read = ::read(master_, bytes.data(), bytes.size());
        if (count_read <= 0) {
            break;
        }
        vterm_input_write(vterm_, bytes.data(), static_cast<size_t>(count_read));
        got = true;
    }
    // Comes after the reading, so that output already waiting is on the screen by the time a
    // caller sees the child's end.
    reap();
    return got;
}

void VtermTerminal::reap() {
    if (child_ <= 0 || status_) {
        return;
    }
    int status = 0;
    // Goes on until no change is left to collect; with WNOHANG the call returns 0 then instead of
    // blocking.
    while (::waitpid(child_, &status, WNOHANG | WUNTRACED | WCONTINUED) == child_) {
        if (WIFSTOPPED(status)) {
            stopped_ = true;
        } else if (WIFCONTINUED(status)) {
            stopped_ = false;
        } else {
            // Kept as the raw wait status: exit code 3 is stored as 768 and death by SIGKILL as 9,
            // so callers decode it with the W macros.
            status_ = status;
            stopped_ = false;
            return;
        }
    }
}

bool VtermTerminal::wait_until(const std::function<bool()>& predicate, double seconds) {
    const std::int64_t deadline = now_ms() + static_cast<std::int64_t>(seconds * 1000);
    // Tested before any reading, so a condition that holds already succeeds even with no time
    // left.
    while (!predicate()) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            return false;
        }
        // Taken before the read: when the end is first noticed during this round, another round
        // still runs to pick up the last output.
        const bool had_ended = status_.has_value();
        if (!read_output(static_cast<int>(std::min<std::int64_t>(left, 200))) && had_ended) {
            return predicate(); // the program has gone and said all it will
        }
    }
    return true;
}

bool VtermTerminal::wait_for_text(int column, int row, std::string_view text_wanted,
                                  double seconds) {
    // One cell for each UTF-8 character.
    const auto cells = static_cast<int>(std::count_if(
        text_wanted.begin(), text_wanted.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
    return wait_until([&] { return text(column, row, cells) == text_wanted; }, seconds);
}

std::optional<int> VtermTerminal::wait_for_exit(double seconds) {
    // The result can be ignored, because status_ tells whether the child ended.
    wait_until([this] { return status_.has_value(); }, seconds);
    if (status_) {
        // Takes what the program wrote just before its end, so the screen is final when the status
        // is returned.
        while (read_output(0)) {
        }
    }
    return status_;
}

std::string VtermTerminal::cell_text(int column, int row) const {
    const VTermScreenCell cell = cell_at(screen_, column, row);
    // libvterm marks the right half of a wide character this way; adding nothing keeps the
    // character from counting twice in text.
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
        return "";
    }
    // An unwritten cell becomes a space, so the characters after it keep their columns.
    if (cell.chars[0] == 0) {
        return " ";
    }
    std::string out;
    // Combining marks follow the base character in the same cell; a zero ends the list unless the
    // cell is full.
    for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index) {
        append_utf8(out, cell.chars[index]);
    }
    return out;
}

std::string VtermTerminal::text(int column, int row, int length) const {
    std::string out;
    // Stops at the right edge: column 79 with length 5 on 80 columns reads cells 79 and 80.
    for (int x = column; x < column + length && x <= columns_; ++x) {
        out += cell_text(x, row);
    }
    return out;
}

std::string VtermTerminal::row_text(int row) const {
    std::string out = text(1, row, columns_);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

int VtermTerminal::foreground(int column, int row) const {
    const VTermScreenCell cell = cell_at(screen_, column, row);
    // The flag selects which default mark counts. A direct RGB colour gives -2, so it cannot be
    // mistaken for the default.
    return colour_index(cell.fg, true);
}

int VtermTerminal::background(int column, int row) const {
    const VTermScreenCell cell = cell_at(screen_, column, row);
    return colour_index(cell.bg, false);
}

bool VtermTerminal::blink(int column, int row) const {
    const VTermScreenCell cell = cell_at(screen_, column, row);
    return cell.attrs.blink != 0;
}

std::string VtermTerminal::dump() const {
    if (screen_ == nullptr) {
        return "no program was started in the terminal\n";
    }
    std::string out = alternate_screen_ ? "alternate screen:\n" : "normal screen:\n";
    for (int row = 1; row <= rows_; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d|", row);
        // The closing bar makes trailing blanks visible, which row_text would drop.
        out += label + text(1, row, columns_) + "|\n";
    }
    return out;
}

termios VtermTerminal::termios_now() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

// Runs inside vterm_input_write, so the flags change while output is being read and not between
// waits. Returning 1 tells libvterm that the property was handled.
int VtermTerminal::on_settermprop(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VtermTerminal*>(user);
    if (property == VTERM_PROP_ALTSCREEN) {
        self->alternate_screen_ = value->boolean != 0;
    } else if (property == VTERM_PROP_CURSORVISIBLE) {
        self->cursor_visible_ = value->boolean != 0;
    }
    return 1;
}

int VtermTerminal::on_bell(void* user) {
    ++static_cast<VtermTerminal*>(user)->bells_;
    return 1;
}

// Called by libvterm in the middle of read_output, for instance when the program asks for the
// cursor position and expects the reply on its input.
void VtermTerminal::on_output(const char* bytes, size_t length, void* user) {
    // Answers to the program's queries go back as the terminal's input.
    static_cast<VtermTerminal*>(user)->type(std::string_view(bytes, length));
}

// Goes field by field because a comparison of the whole structure would also take in padding and
// members that are not meant here.
bool same_terminal_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

HelperProcess::~HelperProcess() {
    if (child_ > 0 && !status_) {
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    for (int fd : {output_fd_, pidfd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool HelperProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_directory) {
    // Started again (a simulator restarted in a test): what is known is of the last run.
    for (int* fd : {&output_fd_, &pidfd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // The earlier run must have ended and been waited for: its id is forgotten here without a
    // signal or a wait.
    child_ = -1;
    status_.reset();
    // Cleared so that wait_for_line cannot match a line of the previous run.
    output_.clear();
    int output[2];
    int report[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv = argument_vector(program, arguments);
    child_ = ::fork();
    if (child_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (child_ == 0) {
        default_signals();
        ::dup2(output[1], STDOUT_FILENO); // the copy lacks FD_CLOEXEC
        // When chdir fails execv is skipped, so errno still holds chdir's reason for the report
        // below.
        if (working_directory.empty() || ::chdir(working_directory.c_str()) == 0) {
            ::execv(program.c_str(), argv.data());
        }
        report_errno_and_exit(report[1]);
    }
    ::close(output[1]);
    ::close(report[1]);
    // The parent's write ends are closed by now, so the output ends once the child, and whoever
    // inherited its end, has closed it. finish depends on that.
    output_fd_ = output[0];
    if (const int code = exec_failure(report[0]); code != 0) {
        error_ = program + ": " + std::strerror(code);
        // No process descriptor exists yet, so this wait blocks, but the child is already exiting
        // after its report.
        wait_for_exit(5);
        return false;
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
    return true;
}

// Reads at most one chunk of 4096 bytes. False covers both a timeout and the end of the output;
// callers tell them apart by output_fd_, which is -1 after the end.
bool HelperProcess::read_output(int timeout_ms) {
    if (output_fd_ < 0) {
        return false;
    }
    pollfd readable{output_fd_, POLLIN, 0};
    if (::poll(&readable, 1, timeout_ms) <= 0) {
        return false;
    }
    std::array<char, 4096> bytes{};
    const ssize_t count = ::read(output_fd_, bytes.data(), bytes.size());
    if (count <= 0) {
        ::close(output_fd_); // the program closed its output: nothing more will come
        output_fd_ = -1;
        return false;
    }
    output_.append(bytes.data(), static_cast<std::size_t>(count));
    return true;
}

std::optional<std::string> HelperProcess::wait_for_line(std::string_view prefix, double seconds) {
    const std::int64_t deadline = now_ms() + static_cast<std::int64_t>(seconds * 1000);
    while (true) {
        std::size_t start = 0;
        std::size_t end = 0;
        // Searches from the beginning each time, so lines that came before the call count too, and
        // a second call with the same prefix returns the same first match. A last line without its
        // newline is not considered.
        while ((end = output_.find('\n', start)) != std::string::npos) {
            const std::string_view line = std::string_view(output_).substr(start, end - start);
            if (line.substr(0, prefix.size()) == prefix) {
                // With the prefix "port=" the line "port=4000" gives "4000".
                return std::string(line.substr(prefix.size()));
            }
            start = end + 1;
        }
        const std::int64_t left = deadline - now_ms();
        // Checked after the search, so a line that arrived with the last read is still found.
        if (left <= 0 || output_fd_ < 0) {
            return std::nullopt;
        }
        read_output(static_cast<int>(left));
    }
}

std::optional<int> HelperProcess::finish(double seconds) {
    const std::int64_t deadline = now_ms() + static_cast<std::int64_t>(seconds * 1000);
    // The output is read first because a child blocked on a full pipe would never end.
    while (output_fd_ >= 0) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            return std::nullopt;
        }
        read_output(static_cast<int>(left));
    }
    // Only the time left is passed on: 1200 ms become 1.2 seconds, and a deadline already past
    // becomes 0, a single look.
    return wait_for_exit(static_cast<double>(std::max<std::int64_t>(deadline - now_ms(), 0)) /
                         1000);
}

void HelperProcess::signal(int signal_number) {
    if (child_ > 0 && !status_) {
        ::kill(child_, signal_number);
    }
}

// Does not read the output, so for a program that may fill the pipe finish is the one to call.
// Before any start it returns nothing.
std::optional<int> HelperProcess::wait_for_exit(double seconds) {
    if (child_ <= 0 || status_) {
        return status_;
    }
    if (pidfd_ >= 0) {
        pollfd ended{pidfd_, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(seconds * 1000));
    }
    int status = 0;
    // Without a process descriptor the wait blocks: the caller's deadline is then lost,
    // which is better than a test that never learns how the program ended.
    if (::waitpid(child_, &status, pidfd_ >= 0 ? WNOHANG : 0) == child_) {
        status_ = status;
    }
    return status_;
}

bool wait_for_file(const std::string& path, const std::function<bool()>& predicate,
                   double seconds) {
    const std::int64_t deadline = now_ms() + static_cast<std::int64_t>(seconds * 1000);
    // Non-blocking, so that the loop emptying the event queue ends when no event is left.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) {
        return predicate();
    }
    // Watched before the first look, so that a write between the two is not missed.
    ::inotify_add_watch(watch, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    // The file has to exist by now to be watched; if it does not, no event comes and the next look
    // is at the deadline.
    bool held = predicate();
    while (!held) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            break;
        }
        pollfd changed{watch, POLLIN, 0};
        // The events are read only to discard them; left in the queue, they would make the next
        // poll return at once.
        if (::poll(&changed, 1, static_cast<int>(left)) > 0) {
            std::array<char, 4096> events{};
            while (::read(watch, events.data(), events.size()) > 0) {
            }
        }
        // Looks again after a timeout as well, so a condition that came true without an event is
        // still seen at the deadline.
        held = predicate();
    }
    ::close(watch);
    return held;
}

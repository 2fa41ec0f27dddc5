/*
 * Decides between two parts whether the run goes on, by asking a person on the terminal or by
 * running a shell command. The two factories at the end build the gates, which callers see only as
 * a PartGate. Both gates ask the ending callback between short waits, so a request to end is seen
 * even when no signal broke the wait. A failed read or a failed command leads to stop, not to
 * another part.
 */
#include "platform/part_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view prompt = "Insert the next part: Enter to program, q to stop";

// A signal that the console catches interrupts poll(), but one that lands just before the
// call would not: a bounded wait looks again, so an ending run never waits on a person.
constexpr int look_again_ms = 100;

// Owns the descriptor it is given and uses it for both prompt and answer; a copy would close it
// twice.
class TerminalGate : public PartGate {
  public:
    TerminalGate(int descriptor, EndingCheck ending)
        : descriptor_(descriptor), ending_(std::move(ending)) {}
    ~TerminalGate() override { ::close(descriptor_); }
    TerminalGate(const TerminalGate&) = delete;
    TerminalGate& operator=(const TerminalGate&) = delete;

    GateDecision before_part(int /*next_part*/) override {
        for (;;) {
            write_all(prompt);
            // A fresh string each round: read_line only appends, so a rejected answer would
            // otherwise stay in front of the next one.
            std::string line;
            if (!read_line(line)) {
                write_all("\n"); // the shell's prompt starts on a line of its own
                return GateDecision::stop;
            }
            if (line.empty()) {
                return GateDecision::go_on;
            }
            if (line == "q" || line == "Q") {
                return GateDecision::stop;
            }
        }
    }

  private:
    // A short write goes on with the rest: if 20 of the prompt's 49 bytes are taken, the next
    // round sends 29. Errors other than an interruption drop the text silently.
    void write_all(std::string_view text) const {
        while (!text.empty()) {
            const ssize_t written = ::write(descriptor_, text.data(), text.size());
            if (written <= 0) {
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    /// One line without its end (and without a carriage return before it); false at the
    /// end of input, on an error, or when the run is asked to end.
    bool read_line(std::string& line) const {
        for (;;) {
            // Asked before each poll, so also after a timeout, an interruption or a byte; a
            // half-typed line does not delay the end.
            if (ending_ && ending_()) {
                return false;
            }
            pollfd wait{descriptor_, POLLIN, 0};
            const int ready = ::poll(&wait, 1, look_again_ms);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            char byte = 0;
            const ssize_t count = ::read(descriptor_, &byte, 1);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            if (byte == '\n' || byte == '\r') {
                return true;
            }
            line.push_back(byte);
        }
    }

    int descriptor_;
    EndingCheck ending_;
};

// Runs the command anew for each part. The failure callback hears of a command that failed or
// could not start, not of a stop the ending callback caused.
class CommandGate : public PartGate {
  public:
    CommandGate(std::string command, EndingCheck ending,
                std::function<void(const std::string&)> failure)
        : command_(std::move(command)), ending_(std::move(ending)), failure_(std::move(failure)) {}

    GateDecision before_part(int /*next_part*/) override {
        if (ending_ && ending_()) {
            return GateDecision::stop;
        }
        std::string shell = "/bin/sh";
        std::string flag = "-c";
        char* arguments[] = {shell.data(), flag.data(), command_.data(), nullptr};
        pid_t child = 0;
        // posix_spawn returns the error number itself. A command the shell cannot find is no error
        // here: the shell starts, exits with 127 and is reported below by that status.
        if (const int error =
                ::posix_spawn(&child, "/bin/sh", nullptr, nullptr, arguments, environ);
            error != 0) {
            fail("--between " + command_ + ": cannot start /bin/sh (" + std::strerror(error) + ")");
            return GateDecision::stop;
        }
        const int status = wait_for(child);
        // Looked at before the status: a command cut short by SIGTERM is no failure to report, and
        // one that still exited 0 must not let an ending run go on.
        if (ending_ && ending_()) {
            return GateDecision::stop;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return GateDecision::go_on;
        }
        if (WIFEXITED(status)) {
            fail("--between " + command_ + " exited with status " +
                 std::to_string(WEXITSTATUS(status)) + ": no further part");
        } else if (WIFSIGNALED(status)) {
            fail("--between " + command_ + " was ended by signal " +
                 std::to_string(WTERMSIG(status)) + ": no further part");
        } else {
            fail("--between " + command_ + " could not be waited for: no further part");
        }
        return GateDecision::stop;
    }

  private:
    /// The child's wait status; a run asked to end ends the child too.
    int wait_for(pid_t child) const {
        // This descriptor polls readable when the child exits, which ends the wait below early.
        // Where the call fails, process is -1 and waitpid blocks instead, until the child ends or
        // a signal interrupts it.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        bool terminated = false;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(child, &status, process >= 0 ? WNOHANG : 0);
            if (done == child) {
                if (process >= 0) {
                    ::close(process);
                }
                return status;
            }
            if (done < 0 && errno != EINTR) {
                if (process >= 0) {
                    ::close(process);
                }
                // With all bits set this reads as neither an exit nor a signal, so before_part
                // takes its last branch.
                return -1;
            }
            // SIGTERM is sent once, and the loop keeps waiting so that the child is reaped. Until
            // then its process number cannot pass to another process.
            if (!terminated && ending_ && ending_()) {
                ::kill(child, SIGTERM);
                terminated = true;
            }
            if (process >= 0) {
                pollfd wait{process, POLLIN, 0};
                ::poll(&wait, 1, look_again_ms);
            }
        }
    }

    void fail(const std::string& sentence) const {
        if (failure_) {
            failure_(sentence);
        }
    }

    std::string command_;
    EndingCheck ending_;
    std::function<void(const std::string&)> failure_;
};

} // namespace

std::unique_ptr<PartGate> terminal_gate(EndingCheck ending) {
    // Checked first because /dev/tty can open even when standard input is a pipe or a file.
    if (::isatty(STDIN_FILENO) != 1) {
        return nullptr;
    }
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    return std::make_unique<TerminalGate>(descriptor, std::move(ending));
}

std::unique_ptr<PartGate> command_gate(std::string command, EndingCheck ending,
                                       std::function<void(const std::string&)> failure) {
    return std::make_unique<CommandGate>(std::move(command), std::move(ending), std::move(failure));
}

/*
 * Connects a simulated programmer, or a replay, to a real line descriptor in real time. One poll
 * loop carries bytes from the line to the peer, advances the peer's timers, queues what it
 * produces and writes the queue as it falls due. With pacing, bytes cross one at a time at the
 * speed the baud rate gives; without it, they move in blocks as fast as the descriptor takes them.
 * Commands arrive as text lines on an optional FIFO. open() comes before run(), since it sets up
 * the log and that FIFO; stop() ends the loop through a pipe.
 */
#include "sim/realtime_front_end.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/control_commands.h"
#include "sim/wire_log.h"

namespace {

// A tenth of the 2083 us that ten bits take at 4800 baud, which comes to 208 us.
constexpr std::int64_t fast_byte_time_us = 10'000'000 / 4800 / 10;
// How long the line is left unwatched after a hang-up or an error.
constexpr std::int64_t hang_up_pause_us = 100'000;
// A programmer nobody listens to must not fill the memory: the oldest bytes give way.
constexpr std::size_t pending_limit = 256 * 1024;

SystemError error_of(const std::string& what) {
    const int code = errno;
    return SystemError{code, what + ": " + std::strerror(code)};
}

} // namespace

// The delegated constructor has already moved the options into options_ and computed
// byte_time_us_, so the body must read the members and not the parameter.
RealtimeFrontEnd::RealtimeFrontEnd(ProgrammerModel& model, int line_descriptor,
                                   FrontEndOptions options)
    : RealtimeFrontEnd(&model, nullptr, line_descriptor, std::move(options)) {
    model.settings().byte_time_us = options_.pace ? byte_time_us_ : fast_byte_time_us;
    model.settings().read_byte_by_byte = options_.pace;
}

RealtimeFrontEnd::RealtimeFrontEnd(ReplayModel& replay, int line_descriptor,
                                   FrontEndOptions options)
    : RealtimeFrontEnd(nullptr, &replay, line_descriptor, std::move(options)) {}

// Takes either a model or a replay; the other pointer is null. peer_ may refer into model_peer_,
// which therefore has to be initialised before it. A baud rate below 1 counts as 1 to avoid
// dividing by zero; 9600 baud gives 1041 us for a byte of ten bits.
RealtimeFrontEnd::RealtimeFrontEnd(ProgrammerModel* model, ReplayModel* replay, int line_descriptor,
                                   FrontEndOptions options)
    : model_peer_(model != nullptr ? std::optional<ModelPeer>(std::in_place, *model)
                                   : std::nullopt),
      peer_(model_peer_ ? static_cast<LinePeer&>(*model_peer_) : *replay), model_(model),
      replay_(replay), line_(line_descriptor), options_(std::move(options)),
      byte_time_us_(10'000'000 / std::max(1, options_.baud)),
      start_(std::chrono::steady_clock::now()) {
    // A constructor has no status to return, so a failed pipe is marked with -1 and open() turns
    // that into an error.
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
    }
}

RealtimeFrontEnd::~RealtimeFrontEnd() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    for (const int descriptor : {control_, control_keeper_, wake_[0], wake_[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // A FIFO that was there before open() is left in place.
    if (created_fifo_) {
        ::unlink(options_.control_path.c_str());
    }
}

Status RealtimeFrontEnd::open() {
    if (wake_[0] < 0) {
        return error_of("morvex-sim: wake-up pipe");
    }
    if (!options_.log_path.empty()) {
        log_ = std::fopen(options_.log_path.c_str(), "w");
        if (log_ == nullptr) {
            return error_of(options_.log_path);
        }
    }
    if (options_.control_path.empty()) {
        return Done{};
    }
    const char* path = options_.control_path.c_str();
    struct stat existing {};
    if (::stat(path, &existing) == 0 && !S_ISFIFO(existing.st_mode)) {
        // No system call failed here, so errno is set by hand for error_of() to read.
        errno = EEXIST;
        return error_of(options_.control_path + " (exists and is not a FIFO)");
    }
    if (::mkfifo(path, 0600) == 0) {
        created_fifo_ = true;
    } else if (errno != EEXIST) {
        return error_of(options_.control_path);
    }
    // The read end has to come first: opening a FIFO for writing without blocking fails while it
    // has no reader. The write end held here keeps the FIFO from reporting end of file each time a
    // sender closes it.
    control_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    control_keeper_ = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (control_ < 0 || control_keeper_ < 0) {
        return error_of(options_.control_path);
    }
    return Done{};
}

// The byte is never read back, so a stop() that comes before run() still ends it. A failed write
// on a full pipe does no harm, as the bytes already in it wake the loop.
void RealtimeFrontEnd::stop() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    }
}

// Microseconds since construction, on a clock that changes to the system time do not move.
std::int64_t RealtimeFrontEnd::now_us() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void RealtimeFrontEnd::run() {
    // A silent model is not powered on at the start, while a replay always is.
    if (model_ == nullptr || !model_->silent()) {
        peer_.power_on(now_us());
    }
    take_model_output();
    while (!quit_) {
        write_due_output();
        // While a byte of the controller's crosses, its end is a timer: the descriptor is
        // looked at again when the line is free.
        const bool watch_line = now_us() >= line_resume_us_ && !arriving_;
        // poll() skips a negative descriptor and leaves its revents at 0. POLLOUT is asked for
        // only while a write is blocked; otherwise a writable line would end every wait at once.
        pollfd descriptors[3] = {
            {watch_line ? line_ : -1, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0},
            {control_, POLLIN, 0},
            {wake_[0], POLLIN, 0},
        };
        const int ready = ::poll(descriptors, 3, poll_timeout_ms());
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (descriptors[2].revents & POLLIN) != 0) {
            break;
        }
        const std::int64_t now = now_us();
        // Paced, the line is served on every pass and not just when poll() reports it, because the
        // end of a crossing byte is a matter of time.
        if (options_.pace) {
            carry_line(now);
        } else if (ready > 0 && descriptors[0].revents != 0) {
            blocked_ = blocked_ && (descriptors[0].revents & POLLOUT) == 0;
            read_line();
        }
        if (ready > 0 && (descriptors[1].revents & POLLIN) != 0) {
            read_control();
        }
        peer_.advance(now);
        take_model_output();
        check_replay();
        // After a paced quit, the loop ends at the deadline, or earlier once no byte is crossing
        // and none waits in the descriptor.
        quit_ = quit_ ||
                (settled_us_ && (now >= *settled_us_ || (!arriving_ && waiting_on_line() == 0)));
    }
}

// Waits for the earliest of the timers that apply, or without limit (-1) if there are none. Output
// that is blocked sets no timer, since POLLOUT will report when it can go on.
int RealtimeFrontEnd::poll_timeout_ms() const {
    std::optional<std::int64_t> next = peer_.next_timer_us();
    if (!pending_.empty() && !blocked_) {
        const std::int64_t due = head_due_us();
        next = next ? std::min(*next, due) : due;
    }
    if (now_us() < line_resume_us_) {
        next = next ? std::min(*next, line_resume_us_) : line_resume_us_;
    }
    if (arriving_) {
        next = next ? std::min(*next, arrived_us_) : arrived_us_;
    }
    if (settled_us_) {
        next = next ? std::min(*next, *settled_us_) : *settled_us_;
    }
    if (!next) {
        return -1;
    }
    const std::int64_t wait_us = std::max<std::int64_t>(0, *next - now_us());
    // Rounded up to whole milliseconds: 300 us left becomes 1 ms, where 0 would make the loop spin
    // until the time came. The cap keeps the value within an int, and a wait cut short is just
    // computed again.
    return static_cast<int>(std::min<std::int64_t>((wait_us + 999) / 1000, 60'000));
}

// Needs a non-empty queue. With a byte time of 1041 us, output stamped 5000 us on a line busy
// until 5200 us has its first byte due at 6241 us.
std::int64_t RealtimeFrontEnd::head_due_us() const {
    const std::int64_t at_us = pending_.front().at_us;
    // Paced, a byte reaches the controller when it has crossed, not when it was sent.
    return options_.pace ? std::max(at_us, line_free_us_) + byte_time_us_ : at_us;
}

void RealtimeFrontEnd::take_model_output() {
    for (auto& output : peer_.take_output()) {
        pending_bytes_ += output.bytes.size();
        pending_.push_back({output.at_us, std::move(output.bytes)});
    }
    // Whole entries are dropped from the front, but the last one stays even if it alone exceeds
    // the limit. pending_bytes_ has to match the bytes still queued, so each removal adjusts it.
    while (pending_bytes_ > pending_limit && pending_.size() > 1) {
        pending_bytes_ -= pending_.front().bytes.size();
        pending_.pop_front();
    }
}

void RealtimeFrontEnd::write_due_output() {
    while (!pending_.empty() && !blocked_) {
        Pending& head = pending_.front();
        const std::int64_t now = now_us();
        const std::int64_t due = head_due_us();
        if (due > now) {
            return;
        }
        if (options_.pace) {
            // A late pass catches up: 2500 us after the due time, at 1041 us a byte, 1 + 2 = 3
            // bytes have crossed. The check above keeps the difference from being negative, so the
            // count starts at 1.
            write_paced(due, std::min<std::size_t>(
                                 head.bytes.size(),
                                 static_cast<std::size_t>(1 + (now - due) / byte_time_us_)));
            continue;
        }
        const ssize_t written = ::write(line_, head.bytes.data(), head.bytes.size());
        if (written <= 0) {
            // Full, or nobody at the other end: try again when the descriptor says so.
            blocked_ = written < 0 && errno == EAGAIN;
            if (!blocked_) {
                line_resume_us_ = now + hang_up_pause_us;
            }
            return;
        }
        const auto sent = static_cast<std::size_t>(written);
        log({now, WireDirection::programmer_to_pc, head.bytes.substr(0, sent)});
        // After a partial write the rest stays at the head, and the next turn of the loop tries it
        // again.
        head.bytes.erase(0, sent);
        pending_bytes_ -= sent;
        if (head.bytes.empty()) {
            pending_.pop_front();
        }
    }
}

// due_us is when the first of the count bytes has finished crossing, and count must not exceed the
// size of the head entry.
void RealtimeFrontEnd::write_paced(std::int64_t due_us, std::size_t count) {
    Pending& head = pending_.front();
    // The line does not wait for the controller: what the descriptor does not take (full,
    // or nobody at the other end) is gone.
    const ssize_t written = ::write(line_, head.bytes.data(), count);
    const std::size_t sent = written > 0 ? static_cast<std::size_t>(written) : 0;
    log({due_us, WireDirection::programmer_to_pc, head.bytes.substr(0, sent)});
    // Lost bytes are logged as a number without content, timed from the first one lost. If one of
    // three bytes due from 6241 us is taken, the loss of two is stamped 7282 us.
    if (sent < count) {
        log({due_us + static_cast<std::int64_t>(sent) * byte_time_us_,
             WireDirection::programmer_to_pc,
             {},
             count - sent});
    }
    // The end of the last byte, lost ones included: three bytes due from 6241 us keep the line
    // busy until 8323 us.
    line_free_us_ = due_us + static_cast<std::int64_t>(count - 1) * byte_time_us_;
    head.bytes.erase(0, count);
    pending_bytes_ -= count;
    if (head.bytes.empty()) {
        pending_.pop_front();
    }
}

void RealtimeFrontEnd::read_line() {
    char buffer[4096];
    const ssize_t count = ::read(line_, buffer, sizeof buffer);
    if (count > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        log({now_us(), WireDirection::pc_to_programmer, std::string(bytes)});
        peer_.receive(bytes, now_us());
        return;
    }
    check_hang_up(count);
}

// arriving_ holds a byte already read from the descriptor but still crossing; the peer gets it at
// arrived_us_. At 1041 us a byte, one picked up at 1000 us arrives at 2041 us. If the loop wakes
// only at 3200 us and a second was waiting, that one is delivered in the same call, stamped 3082
// us.
void RealtimeFrontEnd::carry_line(std::int64_t now) {
    if (!arriving_ && now >= line_resume_us_) {
        arriving_ = read_one();
        arrived_us_ = now + byte_time_us_;
    }
    // The run carries the arrival time of its first byte.
    WireRun run{arrived_us_, WireDirection::pc_to_programmer, {}};
    while (arriving_ && arrived_us_ <= now) {
        run.bytes.push_back(*arriving_);
        peer_.receive(static_cast<std::uint8_t>(*arriving_), arrived_us_);
        // A byte already waiting follows the last one back to back.
        arriving_ = read_one();
        arrived_us_ += byte_time_us_;
    }
    log(run);
}

std::optional<char> RealtimeFrontEnd::read_one() {
    char byte = 0;
    const ssize_t count = ::read(line_, &byte, 1);
    if (count == 1) {
        return byte;
    }
    check_hang_up(count);
    return std::nullopt;
}

// Reads errno, so it has to follow the read directly. An empty descriptor or an interrupted call
// is normal; end of file or another error starts the pause.
void RealtimeFrontEnd::check_hang_up(ssize_t result) {
    if (result > 0 || (result < 0 && (errno == EAGAIN || errno == EINTR))) {
        return;
    }
    // Look again a little later instead of spinning on it.
    line_resume_us_ = now_us() + hang_up_pause_us;
}

void RealtimeFrontEnd::read_control() {
    char buffer[1024];
    ssize_t count = 0;
    // Reads until the FIFO is empty. Text without a newline stays in control_text_, so a command
    // may arrive in pieces.
    while ((count = ::read(control_, buffer, sizeof buffer)) > 0) {
        control_text_.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t end = 0;
    // Once a quit is accepted, the lines behind it are not carried out.
    while (!quit_ && !settled_us_ && (end = control_text_.find('\n')) != std::string::npos) {
        const std::string line = control_text_.substr(0, end);
        control_text_.erase(0, end + 1);
        const ControlParse parsed = parse_control_command(line);
        if (!parsed) {
            std::fprintf(stderr, "morvex-sim: %s\n", parsed.error().what.c_str());
            continue;
        }
        // A line can parse without error and still hold no command.
        if (!parsed.value()) {
            continue;
        }
        if (model_ == nullptr && parsed.value()->kind != ControlCommand::Kind::quit) {
            std::fprintf(stderr, "morvex-sim: a replay takes no control command but quit\n");
            continue;
        }
        // For a replay only quit gets this far, so its outcome is fixed.
        const Result<ControlOutcome> outcome =
            model_ != nullptr ? apply_control_command(*model_, *parsed.value(), now_us())
                              : Result<ControlOutcome>(ControlOutcome{true});
        if (!outcome) {
            std::fprintf(stderr, "morvex-sim: %s\n", outcome.error().what.c_str());
            continue;
        }
        if (outcome.value().quit && options_.pace) {
            settle_line();
        } else {
            quit_ = outcome.value().quit;
        }
    }
    if (control_text_.size() > 4096) {
        control_text_.clear(); // a line that never ends is no command
    }
}

// A failed query counts as nothing waiting, so it cannot prolong the settling.
int RealtimeFrontEnd::waiting_on_line() const {
    int waiting = 0;
    return ::ioctl(line_, FIONREAD, &waiting) == 0 ? waiting : 0;
}

void RealtimeFrontEnd::settle_line() {
    // Bounded by what is waiting now: a controller that goes on talking does not hold
    // the simulator.
    settled_us_ = now_us() + (waiting_on_line() + 2) * byte_time_us_;
}

void RealtimeFrontEnd::log(const WireRun& run) {
    const std::string line = format_wire_run(run);
    if (log_ == nullptr || line.empty()) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), log_);
    // Flushed after each run, so the log can be followed live and keeps its lines if the process
    // is killed.
    std::fflush(log_);
}

// Reports the first failure of a replay once and ends the loop.
void RealtimeFrontEnd::check_replay() {
    if (replay_ == nullptr || replay_failed_ || !replay_->failure()) {
        return;
    }
    std::fprintf(stderr, "morvex-sim: %s\n", describe(*replay_->failure()).c_str());
    replay_failed_ = true;
    quit_ = true;
}

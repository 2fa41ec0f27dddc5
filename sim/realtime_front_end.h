#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/system_error.h"
#include "sim/line_peer.h"
#include "sim/programmer_model.h"
#include "sim/replay_model.h"
#include "sim/wire_log.h"

struct FrontEndOptions {
    /// The real line in both directions (10 bits a byte at 4800 baud): the controller's
    /// bytes reach the model one byte time apart, each when it has finished crossing, and
    /// the programmer's go out one byte time apart whether or not the controller reads;
    /// a byte that finds the descriptor full is lost, as a UART overrun loses it, and the
    /// transcript counts it. Unpaced, both go as fast as the descriptor takes them.
    bool pace = false;
    /// The wire transcript, one line per byte run, as sim/wire_log.h writes it.
    std::string log_path;
    /// A FIFO created here and read for control command lines.
    std::string control_path;
    /// The paced line's rate; the controller's 4800 unless a test wants a faster line.
    int baud = 4800;
};

/// Runs a programmer model in real time over a descriptor (the master side of a
/// pseudo-terminal). It sleeps in poll() until a byte arrives, a control line comes, an
/// output is due or the model's next timer runs out, so an idle programmer costs no CPU.
/// Unpaced, a device read still goes out line by line (at ten times the line rate), so
/// that the controller's XOFF holds it; paced, it goes out byte by byte, so that XOFF
/// holds it within a couple of byte times of its arrival.
///
/// Serving a replay instead, the programmer's runs go out as the replay releases them
/// (paced, at the line rate), the control channel takes only "quit", and a byte the
/// transcript does not hold ends run() as soon as the replay has told the failure: its
/// message goes to standard error and replay_failed() holds.
class RealtimeFrontEnd {
  public:
    RealtimeFrontEnd(ProgrammerModel& model, int line_descriptor, FrontEndOptions options);
    RealtimeFrontEnd(ReplayModel& replay, int line_descriptor, FrontEndOptions options);
    RealtimeFrontEnd(const RealtimeFrontEnd&) = delete;
    RealtimeFrontEnd& operator=(const RealtimeFrontEnd&) = delete;
    ~RealtimeFrontEnd();

    /// Opens the transcript and creates the control FIFO.
    Status open();
    /// Powers the programmer on (unless it is off), then serves the line until "quit" or
    /// stop(). Paced, "quit" first lets the bytes that the controller had sent by then
    /// cross, so that the transcript holds everything it sent.
    void run();
    /// Ends run() soon; safe from another thread and from a signal handler.
    void stop();
    /// The replay ended on a byte its transcript does not hold.
    bool replay_failed() const { return replay_failed_; }

  private:
    RealtimeFrontEnd(ProgrammerModel* model, ReplayModel* replay, int line_descriptor,
                     FrontEndOptions options);

    struct Pending {
        std::int64_t at_us;
        std::string bytes;
    };

    std::int64_t now_us() const;
    int poll_timeout_ms() const;
    /// When the oldest pending output may go: its time, or later when paced.
    std::int64_t head_due_us() const;
    void take_model_output();
    void write_due_output();
    /// Paced: writes the head's first count bytes, the first of which has crossed at
    /// due_us; what the descriptor does not take is lost.
    void write_paced(std::int64_t due_us, std::size_t count);
    void read_line();
    /// Paced: hands the model each byte that has finished crossing by now, and takes the
    /// next waiting one onto the line.
    void carry_line(std::int64_t now);
    /// One byte from the descriptor, if one is waiting.
    std::optional<char> read_one();
    /// A read's result that tells of a hang-up leaves the line alone for a while.
    void check_hang_up(ssize_t result);
    void read_control();
    /// Paced "quit": ends the run once what the controller has sent so far has crossed.
    void settle_line();
    /// The controller's bytes waiting in the descriptor.
    int waiting_on_line() const;
    void log(const WireRun& run);
    /// Replaying: tells a failure the replay has come to, and ends the run.
    void check_replay();

    std::optional<ModelPeer> model_peer_;
    LinePeer& peer_;
    ProgrammerModel* model_; // nothing when replaying
    ReplayModel* replay_;    // nothing when serving the model
    bool replay_failed_ = false;
    int line_ = -1;
    FrontEndOptions options_;
    std::int64_t byte_time_us_; // paced: ten bits at the line's rate
    std::chrono::steady_clock::time_point start_;
    std::FILE* log_ = nullptr;
    int control_ = -1;
    int control_keeper_ = -1; // our own writer, so the FIFO never reads as closed
    bool created_fifo_ = false;
    int wake_[2] = {-1, -1};
    bool quit_ = false;
    bool blocked_ = false;            // the descriptor took no more; wait for POLLOUT
    std::int64_t line_resume_us_ = 0; // after a hang-up, when to look at the line again
    std::int64_t line_free_us_ = 0;   // paced: when the next byte may go
    std::optional<char> arriving_;    // paced: the controller's byte now crossing
    std::int64_t arrived_us_ = 0;     // when it has crossed
    std::deque<Pending> pending_;
    std::size_t pending_bytes_ = 0;
    std::string control_text_;
    // Paced "quit": when the line has carried what the controller had sent.
    std::optional<std::int64_t> settled_us_;
};

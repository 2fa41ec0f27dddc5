#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "sim/programmer_model.h"
#include "sim/wire_log.h"

struct FrontEndOptions {
    /// Send at the line rate (10 bits a byte at 4800 baud) instead of as fast as the
    /// descriptor takes the bytes.
    bool pace = false;
    /// The wire transcript, one line per byte run, as sim/wire_log.h writes it.
    std::string log_path;
    /// A FIFO created here and read for control command lines.
    std::string control_path;
};

/// Runs a programmer model in real time over a descriptor (the master side of a
/// pseudo-terminal). It sleeps in poll() until a byte arrives, a control line comes, an
/// output is due or the model's next timer runs out, so an idle programmer costs no CPU.
/// Unpaced, a device read still goes out line by line (at ten times the line rate), so
/// that the controller's XOFF holds it.
class RealtimeFrontEnd {
  public:
    RealtimeFrontEnd(ProgrammerModel& model, int line_descriptor, FrontEndOptions options);
    RealtimeFrontEnd(const RealtimeFrontEnd&) = delete;
    RealtimeFrontEnd& operator=(const RealtimeFrontEnd&) = delete;
    ~RealtimeFrontEnd();

    /// Opens the transcript and creates the control FIFO.
    Status open();
    /// Powers the programmer on (unless it is off), then serves the line until "quit" or stop().
    void run();
    /// Ends run() soon; safe from another thread and from a signal handler.
    void stop();

  private:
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
    void read_line();
    void read_control();
    void log(WireDirection direction, std::string_view bytes);

    ProgrammerModel& model_;
    int line_ = -1;
    FrontEndOptions options_;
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
    std::deque<Pending> pending_;
    std::size_t pending_bytes_ = 0;
    std::string control_text_;
};

#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "bench/bench_line.h"
#include "bench/virtual_clock.h"
#include "sim/replay_model.h"
#include "sim/transcript.h"

/// A recorded transcript as the programmer on the bench's line, in virtual time: the PC's
/// bytes reach the replay when they have crossed the line, and the recorded answers go
/// back through the line (taking their transmit time). The replay starts when it is
/// joined, so the runs recorded before the PC's first byte are timed from then.
class TranscriptProgrammer {
  public:
    TranscriptProgrammer(BenchLine& line, VirtualClock& clock, Transcript transcript,
                         ReplaySettings settings = {});
    TranscriptProgrammer(const TranscriptProgrammer&) = delete;
    TranscriptProgrammer& operator=(const TranscriptProgrammer&) = delete;
    /// Leaves the line without a peer; timers still on the clock then do nothing.
    ~TranscriptProgrammer();

    ReplayModel& replay() { return replay_; }

  private:
    void pump();

    BenchLine& line_;
    VirtualClock& clock_;
    ReplayModel replay_;
    std::set<std::int64_t> scheduled_us_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

/// Discrete-event time for the bench, in microseconds. Events scheduled for the same
/// instant run in the order they were scheduled.
class VirtualClock {
  public:
    std::int64_t now_us() const { return now_us_; }
    std::int64_t now_ms() const { return now_us_ / 1000; }

    void schedule(std::int64_t at_us, std::function<void()> event);
    std::optional<std::int64_t> next_event_us() const;

    /// Runs every event due up to the given time in order, then sets the time there.
    /// Time never goes back.
    void advance_to(std::int64_t at_us);
    /// Runs the next event, moving time to it; false when none is scheduled.
    bool run_next();

  private:
    std::int64_t now_us_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> events_;
};

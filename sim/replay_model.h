#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/line_peer.h"
#include "sim/transcript.h"

struct ReplaySettings {
    /// Each of the programmer's runs goes out as long after the controller's last byte
    /// before it as it did in the recording (the runs before the controller's first byte:
    /// as long after power-on); off, every run goes as soon as the controller has sent
    /// what came before it.
    bool keep_time = true;
    /// After a byte that the transcript does not hold, how long the controller may stay
    /// quiet before the failure is told: what it sends meanwhile shows what it meant.
    std::int64_t quiet_us = 50'000;
};

/// A byte of the controller's that the transcript does not hold at that place.
struct ReplayFailure {
    /// Where the transcript and the controller part: the line (from 1) and the place of
    /// the byte among the line's bytes (from 1); past the end of the transcript, the line
    /// after its last and byte 0.
    int line = 0;
    int byte = 0;
    bool past_end = false;
    /// What the transcript holds from the start of the controller's command (the bytes
    /// it sent since the programmer last spoke, at most a few dozen) to its end.
    std::string expected;
    /// What the controller sent from that same place on.
    std::string sent;
};

/// The message for a failure, one line without its line end:
///   replay: at line 14 byte 2: expected " VERIFY " [20 56 ...] but the controller sent
///   " PROGRAM" [20 50 ...]
/// and past the end "replay: after the end of the transcript (line N) the controller
/// sent ...". Control characters show as C escapes (\r, \n, \x1A).
std::string describe(const ReplayFailure& failure);

/// A programmer that answers as a recorded transcript did. The controller's bytes are
/// matched one by one against the transcript's pc runs in order, whatever the run
/// boundaries; each prog run goes out once the controller has sent every byte recorded
/// before it, timed as ReplaySettings says. "lost" lines are bytes that never arrived, so
/// they send nothing.
///
/// A byte that differs from the transcript's, or comes after its end, ends the replay:
/// nothing more is sent, not even answers already due, and once the controller has been
/// quiet for quiet_us (or has sent a few dozen bytes from there), failure() tells where and
/// what.
class ReplayModel final : public LinePeer {
  public:
    explicit ReplayModel(Transcript transcript, ReplaySettings settings = {});

    /// The replay starts now: the programmer's runs recorded before the controller's first
    /// byte go out timed from now. Until it starts it sends nothing; a byte from the
    /// controller before it starts it at that byte's time. Later power-ons change nothing.
    void power_on(std::int64_t now_us) override;
    using LinePeer::receive;
    void receive(std::uint8_t byte, std::int64_t now_us) override;
    void advance(std::int64_t now_us) override;
    std::optional<std::int64_t> next_timer_us() const override;
    std::vector<ModelOutput> take_output() override;

    /// The failure, once it is told.
    const std::optional<ReplayFailure>& failure() const { return told_; }
    /// Every byte of the transcript has been matched or sent, and nothing went wrong.
    bool finished() const;

  private:
    struct Place {
        std::size_t run = 0;
        std::size_t offset = 0;
    };
    struct Scheduled {
        std::int64_t at_us;
        std::string bytes;
    };

    bool is_pc(std::size_t run) const;
    /// Moves past runs that are not the controller's, and past a finished run.
    void settle_cursor();
    void release(std::int64_t now_us);
    void start_failure(std::uint8_t byte, std::int64_t now_us);
    void note_failing_byte(std::uint8_t byte, std::int64_t now_us);

    Transcript transcript_;
    ReplaySettings settings_;
    Place cursor_;                 // the next byte the controller is expected to send
    std::size_t next_release_ = 0; // the next run to release, if it is the programmer's
    bool started_ = false;
    std::int64_t anchor_us_ = 0;          // when the controller's last matched byte came
    std::int64_t anchor_recorded_us_ = 0; // the recorded time of its run
    std::int64_t last_scheduled_us_ = 0;
    std::deque<Scheduled> scheduled_;
    std::vector<ModelOutput> output_;

    std::optional<ReplayFailure> failing_; // being gathered
    std::int64_t last_failing_byte_us_ = 0;
    std::size_t sent_limit_ = 0;
    std::optional<ReplayFailure> told_;
};

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "sim/wire_log.h"

/// A place in the bench line's transcript; what was recorded after it is "since" it.
struct WireMark {
    std::size_t position = 0;
};

/// The bench line's transcript as runs, in the simulator's log format, with marks, and
/// conditions over it for keys_when, stall_when and transmitter_stuck_when. A PC byte
/// counts from the moment the transmitter took it, a programmer byte from the moment it
/// finished crossing (as the transcript records them).
class WireView {
  public:
    explicit WireView(const BenchLine& line) : line_(line) {}

    /// The present end of the transcript.
    WireMark mark() const { return {line_.transcript().size()}; }

    /// The bytes since the mark in the order they finished crossing, as runs: bytes of one
    /// direction each finishing within one byte time of the one before. A run's time is
    /// when its first byte finished crossing (the simulator's log, on a real line, times
    /// a run when it read or wrote the bytes).
    std::vector<WireRun> runs(WireMark since = {}) const;
    /// runs() as the simulator's --log writes them.
    std::string log(WireMark since = {}) const;
    std::string sent_by_pc(WireMark since = {}) const;
    std::string sent_by_programmer(WireMark since = {}) const;

    /// Holds once the PC has sent that many whole Intel HEX records since the mark (the
    /// end record included, however their checksums read), counted when the last byte of
    /// each was taken. Reads only what is new at each call, so it is cheap to ask often.
    std::function<bool()> records_sent(int count, WireMark since = {}) const;
    /// Holds once the programmer's bytes since the mark contain the text.
    std::function<bool()> programmer_sent(std::string text, WireMark since = {}) const;

  private:
    const BenchLine& line_;
};

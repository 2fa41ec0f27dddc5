#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The wire transcript as text, shared by the simulator's log and the bench: one line per
/// run of bytes in one direction, "<ms> <pc|prog> <hex bytes>". <ms> is the run's time in
/// milliseconds with three decimals (so microseconds, and still a plain number to any
/// reader), each byte is two upper-case hexadecimal digits after one space, and the line
/// ends in LF. A line "<ms> lost <count>" (a decimal count above 0) says that so many of
/// the programmer's bytes, sent from that time on, found the PC's port full and never
/// arrived, as a UART overrun loses them.

enum class WireDirection { pc_to_programmer, programmer_to_pc };

struct WireRun {
    std::int64_t time_us = 0;
    WireDirection direction = WireDirection::pc_to_programmer;
    std::string bytes;
    /// The programmer's bytes that were sent from time_us on and lost; a run that counts
    /// lost bytes is of the programmer's direction and carries none that arrived.
    std::size_t lost = 0;
    bool operator==(const WireRun&) const = default;
};

/// "pc" or "prog".
std::string_view wire_side_name(WireDirection direction);

/// The run's line, LF included: its bytes, or else its count of lost bytes; a run with
/// neither gives "".
std::string format_wire_run(const WireRun& run);

/// One line (its LF or CR LF may be left on). Whole milliseconds ("1234") are read too.
/// Nothing for a line that is no run: a field missing, a time that is not a number, an
/// unknown side, a byte that is not two hexadecimal digits, a lost count that is not a
/// decimal number above 0 or has more after it.
std::optional<WireRun> parse_wire_run(std::string_view line);

/// Every run of a log, in order. Lines that are no run are skipped, and so is a last line
/// without its LF: the writer may still be writing it.
std::vector<WireRun> parse_wire_log(std::string_view text);

/*
 * Moves armed faults from plan to plan and into the state of a single read. merge overlays the
 * armed entries of one plan on another, take_from empties the read entries of a plan into a
 * ReadFaults, and next_babble then draws on that state until its byte budget is gone.
 */
#include "sim/fault_plan.h"

#include <algorithm>
#include <utility>

namespace {

template <typename T> void arm(std::optional<T>& into, const std::optional<T>& from) {
    if (from) {
        into = from;
    }
}

// A moved-from optional stays engaged, so the exchange with nullopt is what disarms the source.
template <typename T> std::optional<T> take(std::optional<T>& from) {
    return std::exchange(from, std::nullopt);
}

} // namespace

void FaultPlan::merge(const FaultPlan& other) {
    arm(at_once, other.at_once);
    arm(in_stream, other.in_stream);
    arm(silent_after_records, other.silent_after_records);
    arm(silent_after_lines, other.silent_after_lines);
    arm(read_stops_after_lines, other.read_stops_after_lines);
    arm(read_stops_at, other.read_stops_at);
    arm(read_report, other.read_report);
    arm(babble, other.babble);
    arm(security_fails, other.security_fails);
}

ReadFaults ReadFaults::take_from(FaultPlan& plan, std::int64_t byte_time_us) {
    ReadFaults faults;
    faults.silent_after_lines = take(plan.silent_after_lines);
    faults.stops_after_lines = take(plan.read_stops_after_lines);
    faults.stops_at = take(plan.read_stops_at);
    faults.report = take(plan.read_report);
    faults.babble = take(plan.babble);
    if (faults.babble) {
        // A duration of 10000 us at 1042 us a byte gives 9 bytes. The lower bound of 1 keeps a
        // byte time of 0 from dividing by zero.
        const std::int64_t count =
            faults.babble->duration_us > 0
                ? faults.babble->duration_us / std::max<std::int64_t>(1, byte_time_us)
                : faults.babble->bytes;
        // Clamping before the narrowing to int turns a negative count into 0 and a huge one into
        // the limit, so neither wraps.
        faults.babble_left =
            static_cast<int>(std::clamp<std::int64_t>(count, 0, FaultPlan::max_babble_bytes));
        faults.babble_state = faults.babble->seed;
    }
    return faults;
}

std::string ReadFaults::next_babble() {
    // A budget of 150 bytes goes out as 64, 64 and 22, then as empty pieces.
    const int count = std::min(babble_left, 64);
    std::string piece;
    for (int index = 0; index < count; ++index) {
        // A fixed generator (not the library's), so a seed gives the same bytes everywhere.
        babble_state = babble_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        piece.push_back(static_cast<char>(babble_state >> 56));
    }
    babble_left -= count;
    return piece;
}

#include "platform/line_estimate.h"

#include <algorithm>

LineEstimate::LineEstimate(const LineParameters& parameters) {
    set_line(parameters);
}

void LineEstimate::set_line(const LineParameters& parameters) {
    const bool parity = parameters.parity == 'E' || parameters.parity == 'O';
    bits_per_byte_ = 1 + parameters.data_bits + (parity ? 1 : 0) + parameters.stop_bits;
    baud_ = parameters.baud > 0 ? parameters.baud : 4800;
}

std::int64_t LineEstimate::time_for_us(std::size_t count) const {
    // Whole bytes first, then the division: at 4800 baud a byte is 2083.33 us, and
    // rounding each byte would drift by a millisecond every few thousand bytes.
    return static_cast<std::int64_t>(count) * bits_per_byte_ * 1'000'000 / baud_;
}

void LineEstimate::handed_over(std::int64_t now_us, std::size_t count) {
    free_at_us_ = std::max(free_at_us_, now_us) + time_for_us(count);
}

std::int64_t LineEstimate::busy_for_us(std::int64_t now_us) const {
    return std::max<std::int64_t>(free_at_us_ - now_us, 0);
}

std::int64_t LineEstimate::wait_us(std::int64_t now_us, std::size_t kernel_queued,
                                   std::int64_t allowed_us) const {
    const std::int64_t left = std::max(busy_for_us(now_us), time_for_us(kernel_queued));
    return std::max<std::int64_t>(left - allowed_us, 0);
}

TransmitWatch::TransmitWatch(std::int64_t now_us, std::size_t held, std::int64_t bound_us)
    : held_(held), bound_us_(bound_us), deadline_us_(now_us + bound_us) {}

bool TransmitWatch::moving(std::int64_t now_us, std::size_t held) {
    if (held < held_) {
        held_ = held;
        deadline_us_ = now_us + bound_us_;
        return true;
    }
    held_ = held; // more handed over is no sign of life from the transmitter
    return now_us < deadline_us_;
}

#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial_device.h"

/// When a serial line will have sent what it was handed, worked out from its own
/// parameters: a start bit, the data bits, a parity bit when there is parity and the stop
/// bits for every byte, at the line's rate. A sender cannot take the kernel's word for it:
/// a pseudo-terminal reports an empty output queue at once, while the line it stands for
/// would still be busy. Pure: the caller says what time it is.
class LineEstimate {
  public:
    explicit LineEstimate(const LineParameters& parameters = {});

    /// The rate and framing of what is handed over from now on; what the line still holds
    /// keeps the time it was given.
    void set_line(const LineParameters& parameters);

    /// How long count bytes take to cross the line.
    std::int64_t time_for_us(std::size_t count) const;
    /// Notes count bytes handed to the transmitter at now_us: they follow whatever it still
    /// has to send, or start at once when it is idle.
    void handed_over(std::int64_t now_us, std::size_t count);
    /// How long after now_us the line will have sent everything; 0 when it is idle.
    std::int64_t busy_for_us(std::int64_t now_us) const;
    /// How long after now_us no more than allowed_us of work is left on the line, taking
    /// the larger of this estimate and the kernel's count of bytes still queued (a line
    /// slower than its settings, a transmitter that stalls); 0 when that is so already.
    std::int64_t wait_us(std::int64_t now_us, std::size_t kernel_queued,
                         std::int64_t allowed_us) const;

  private:
    int bits_per_byte_ = 10;
    int baud_ = 4800;
    std::int64_t free_at_us_ = 0;
};

/// Tells a transmitter that is still taking bytes from one that has stopped: it is
/// stopped once the count of bytes it still holds has not gone down for the bound. Pure:
/// the caller says what time it is.
class TransmitWatch {
  public:
    TransmitWatch(std::int64_t now_us, std::size_t held, std::int64_t bound_us);

    /// Notes what the transmitter holds at now_us; false once nothing has gone for the
    /// bound.
    bool moving(std::int64_t now_us, std::size_t held);
    /// The time by which the count must next go down.
    std::int64_t deadline_us() const { return deadline_us_; }

  private:
    std::size_t held_;
    std::int64_t bound_us_;
    std::int64_t deadline_us_;
};

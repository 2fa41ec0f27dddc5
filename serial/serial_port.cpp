#include "serial/serial_port.h"

#include <algorithm>

// The ring is filled by draining the device whenever the ring is consulted, not by a
// reader thread: the controller is single-threaded and polls the ring where it waits for
// the programmer, the kernel buffers the line in between, and the bench then sees
// exactly the same order of events in virtual time as a real run.

namespace {

// A request between the line's rates runs at the last, fastest one.
int line_rate(int requested) {
    const int fastest = line_rates.back();
    const int clamped = requested > fastest ? fastest : requested <= 0 ? 300 : requested;
    for (int rate : line_rates) {
        if (rate == clamped) {
            return rate;
        }
    }
    return fastest;
}

char line_parity(char parity) {
    if (parity == 'E' || parity == 'e') {
        return 'E';
    }
    if (parity == 'O' || parity == 'o') {
        return 'O';
    }
    return 'N';
}

} // namespace

Status SerialPort::open_port(int port, int baud, char parity, int data_bits, int stop_bits) {
    if (is_open_) {
        close_port();
    }
    port_number_ = port == 2 ? 2 : 1;
    LineParameters parameters;
    parameters.baud = line_rate(baud);
    parameters.parity = line_parity(parity);
    parameters.data_bits = data_bits < 5 || data_bits > 8 ? 8 : data_bits;
    parameters.stop_bits = stop_bits == 2 ? 2 : 1;
    loss_.reset();
    Status opened = device_.open(port_number_, parameters);
    if (!opened) {
        return opened;
    }
    parameters_ = parameters;
    empty_ring();
    is_open_ = true;
    return opened;
}

void SerialPort::empty_ring() {
    head_ = 0;
    tail_ = 0;
    // Nothing is waiting now: a count left over from before would skew fill_ratio and with
    // it the XOFF/XON pacing of a device read.
    count_ = 0;
    overflow_ = false;
    // Losses count from here: what the device lost before was not this line's.
    ring_lost_ = 0;
    device_overruns_at_open_ = device_.overruns();
}

void SerialPort::close_port() {
    if (!is_open_) {
        return;
    }
    device_.close();
    is_open_ = false;
    loss_.reset();
}

void SerialPort::reset_statistics() {
    overflow_ = false;
    count_ = 0;
    high_water_ = 0;
}

void SerialPort::store(std::uint8_t byte) {
    ring_[static_cast<std::size_t>(head_)] = byte;
    const int next = (head_ + 1) % ring_size;
    if (next == tail_) {
        overflow_ = true; // the ring keeps one slot free: this byte is lost
        ++ring_lost_;
        return;
    }
    head_ = next;
    ++count_;
    if (count_ > high_water_) {
        high_water_ = count_;
    }
}

void SerialPort::drain() {
    if (!is_open_) {
        return;
    }
    // No more than the ring has room for: what does not fit waits in the device (the
    // kernel's buffer, and behind it the programmer held by XOFF) instead of being lost
    // here. The room also bounds the call, so a device that never runs dry cannot keep
    // the caller.
    std::uint8_t buffer[512];
    int room = ring_size - 1 - count_;
    while (room > 0) {
        const std::size_t wanted = std::min(sizeof buffer, static_cast<std::size_t>(room));
        const std::size_t taken = device_.read_available(buffer, wanted);
        for (std::size_t index = 0; index < taken; ++index) {
            store(buffer[index]);
        }
        room -= static_cast<int>(taken);
        if (taken < wanted) {
            return;
        }
    }
}

bool SerialPort::peek_byte(std::uint8_t& byte) {
    if (!rx_available()) {
        byte = 0;
        return false;
    }
    byte = ring_[static_cast<std::size_t>(tail_)];
    return true;
}

std::uint64_t SerialPort::bytes_lost() {
    const std::uint64_t device_lost = is_open_ ? device_.overruns() : device_overruns_at_open_;
    return ring_lost_ + (device_lost - device_overruns_at_open_);
}

bool SerialPort::rx_available() {
    drain();
    return head_ != tail_;
}

bool SerialPort::get_byte(std::uint8_t& byte) {
    // The ring is refilled only once it has run dry: a device that never runs dry would
    // otherwise cost a ring's worth of reads for every byte taken.
    if (head_ == tail_) {
        drain();
    }
    if (head_ == tail_) {
        byte = 0;
        return false;
    }
    byte = ring_[static_cast<std::size_t>(tail_)];
    tail_ = (tail_ + 1) % ring_size;
    --count_;
    return true;
}

void SerialPort::put_byte(std::uint8_t byte, bool& ok) {
    if (!is_open_ || !device_.write_byte(byte)) {
        ok = false;
    }
}

void SerialPort::send_chunk(std::string_view text, bool& ok) {
    if (text.empty()) {
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!is_open_ || device_.write_bytes(bytes, text.size()) < text.size()) {
        ok = false;
    }
}

void SerialPort::finish_sending(bool& ok) {
    if (!is_open_ || !device_.wait_sent()) {
        ok = false;
    }
}

void SerialPort::send_string(std::string_view text, bool& ok) {
    bool sent = true;
    send_chunk(text, sent);
    // After a time-out the transmitter is stuck: waiting for it would only add the bound.
    if (sent && !text.empty()) {
        finish_sending(sent);
    }
    ok = ok && sent;
}

void SerialPort::flush_input() {
    // A line that never falls silent (a pseudo-terminal written as fast as it is read)
    // would keep a flush to the end here for ever, and the keyboard with it. On a real
    // line the bound is never reached: it is over half a minute of traffic at 4800 baud.
    std::uint8_t byte = 0;
    for (int discarded = 0; discarded < flush_limit && get_byte(byte); ++discarded) {
    }
}

double SerialPort::fill_ratio() {
    drain();
    return static_cast<double>(count_) / ring_size;
}

Status SerialPort::set_exit_parameters(const LineParameters& parameters) {
    return device_.set_parameters(parameters);
}

Status SerialPort::port_health() {
    // The device forgets the loss when a reopen fails (it is closed then); the port does not.
    if (!loss_ && is_open_) {
        if (Status device = device_.health(); !device) {
            loss_ = device.error();
        }
    }
    if (loss_) {
        return *loss_;
    }
    return Done{};
}

Status SerialPort::reopen_lost_port() {
    if (!port_lost()) {
        return Done{};
    }
    Status reopened = device_.open(port_number_, parameters_);
    if (!reopened) {
        loss_ = reopened.error();
        return reopened;
    }
    empty_ring();
    loss_.reset();
    return reopened;
}

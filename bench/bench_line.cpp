/*
 * Carries bytes between the controller and a simulated programmer over a serial line in virtual
 * time, one byte time each. write_byte takes the controller's bytes and hands them to peer on
 * arrival; send queues the programmer's, which programmer_byte_crossed puts in received_ for
 * read_available. Both directions count their bytes and pass them through cross, where planned
 * faults strike, before they enter transcript_.
 */
#include "bench/bench_line.h"

#include <algorithm>
#include <cerrno>

Status BenchLine::open(int port_number, const LineParameters& parameters) {
    // Bit n stands for port n: COM1 is 1u << 1, so a mask of 6 fails COM1 and COM2. A failed open
    // leaves the line as it was.
    if ((failing_ports & (1u << port_number)) != 0) {
        return SystemError{ENOENT, "COM" + std::to_string(port_number) + ": no such device"};
    }
    open_ = true;
    port_number_ = port_number;
    parameters_ = parameters;
    ++open_count_;
    received_.clear();
    return Done{};
}

void BenchLine::close() {
    open_ = false;
}

std::int64_t BenchLine::byte_time_us() const {
    const int baud = parameters_.baud > 0 ? parameters_.baud : 4800;
    return 10'000'000 / baud;
}

std::size_t BenchLine::read_available(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t taken = 0;
    while (open_ && taken < capacity && !received_.empty()) {
        buffer[taken++] = received_.front();
        received_.pop_front();
    }
    return taken;
}

void BenchLine::pass_time_to(std::int64_t at_us) {
    if (wait_until) {
        wait_until(at_us);
    } else {
        clock_.advance_to(at_us);
    }
}

bool BenchLine::times_out() {
    // With stick_at_ at 3, the third byte still crosses and the fourth times out.
    return transmitter_stuck || (stick_at_ && pc_bytes_ >= *stick_at_) ||
           (transmitter_stuck_when && transmitter_stuck_when());
}

void BenchLine::drop_byte(WireDirection direction, std::size_t nth) {
    const std::size_t crossed =
        direction == WireDirection::pc_to_programmer ? pc_bytes_ : programmer_bytes_;
    // nth counts from now, 1 being the next byte: after 10 bytes it gives index 11, the number
    // cross sees once the counter is raised. Bytes queued by send but not yet arrived are still
    // ahead.
    faults_.push_back({direction, crossed + nth, std::nullopt});
}

void BenchLine::corrupt_byte(WireDirection direction, std::size_t nth, std::uint8_t replacement) {
    const std::size_t crossed =
        direction == WireDirection::pc_to_programmer ? pc_bytes_ : programmer_bytes_;
    faults_.push_back({direction, crossed + nth, replacement});
}

bool BenchLine::cross(WireDirection direction, std::size_t index, std::uint8_t& byte) {
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (fault->direction != direction || fault->index != index) {
            continue;
        }
        const auto replacement = fault->replacement;
        faults_.erase(fault);
        if (!replacement) {
            return false;
        }
        byte = *replacement;
        return true;
    }
    return true;
}

bool BenchLine::write_byte(std::uint8_t byte) {
    if (!open_) {
        return false;
    }
    // The transmitter takes the next byte once the previous one has crossed the line, as
    // the serial backend waits for the line; the caller waits for it here.
    pass_time_to(std::max(pc_line_free_us_, clock_.now_us()));
    // Tested after the wait, so the condition sees the moment the transmitter is free; a refused
    // byte is neither counted nor recorded.
    if (times_out()) {
        pass_time_to(clock_.now_us() + transmit_timeout_us);
        return false;
    }
    const std::int64_t arrival = clock_.now_us() + byte_time_us();
    pc_line_free_us_ = arrival;
    // A dropped byte still takes its line time and returns true, so the caller learns nothing of
    // the loss.
    if (!cross(WireDirection::pc_to_programmer, ++pc_bytes_, byte)) {
        return true;
    }
    // Entered now with its arrival time, so a programmer byte that crosses in the meantime stands
    // later in transcript_ though its time is earlier.
    transcript_.push_back({arrival, WireDirection::pc_to_programmer, byte});
    clock_.schedule(arrival, [this, byte, arrival] {
        if (peer) {
            peer(byte, arrival);
        }
    });
    return true;
}

std::size_t BenchLine::write_bytes(const std::uint8_t* bytes, std::size_t count) {
    send_calls_ += (send_calls_.empty() ? "chunk " : " chunk ") + std::to_string(count);
    return SerialDevice::write_bytes(bytes, count);
}

bool BenchLine::wait_sent() {
    send_calls_ += send_calls_.empty() ? "wait" : " wait";
    return SerialDevice::wait_sent();
}

Status BenchLine::set_parameters(const LineParameters& parameters) {
    parameters_ = parameters;
    return Done{};
}

void BenchLine::send(std::string_view bytes, std::int64_t not_before_us) {
    // Bytes follow each other without gaps: with the line free from 5000 us, two bytes at 4800
    // baud arrive at 7083 and 9166.
    std::int64_t start = std::max({not_before_us, programmer_line_free_us_, clock_.now_us()});
    for (char character : bytes) {
        const auto byte = static_cast<std::uint8_t>(character);
        const std::int64_t arrival = start + byte_time_us();
        start = arrival;
        clock_.schedule(arrival, [this, byte, arrival] { programmer_byte_crossed(byte, arrival); });
    }
    programmer_line_free_us_ = start;
}

void BenchLine::programmer_byte_crossed(std::uint8_t byte, std::int64_t arrival) {
    if (!cross(WireDirection::programmer_to_pc, ++programmer_bytes_, byte)) {
        return;
    }
    transcript_.push_back({arrival, WireDirection::programmer_to_pc, byte});
    // A closed port loses the byte, though the transcript keeps it.
    if (open_) {
        received_.push_back(byte);
    }
}

std::string BenchLine::sent_one_way(WireDirection direction, std::size_t from) const {
    std::string text;
    // from is a position among the entries of both directions, not a count of bytes sent one way.
    for (std::size_t index = from; index < transcript_.size(); ++index) {
        if (transcript_[index].direction == direction) {
            text.push_back(static_cast<char>(transcript_[index].byte));
        }
    }
    return text;
}

#include "bench/bench_line.h"

#include <algorithm>

Status BenchLine::open(int port_number, const LineParameters& parameters) {
    if ((failing_ports & (1u << port_number)) != 0) {
        last_error_ = "COM" + std::to_string(port_number) + ": no such device";
        return SystemError{2, last_error_};
    }
    open_ = true;
    port_number_ = port_number;
    parameters_ = parameters;
    ++open_count_;
    last_error_.clear();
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

bool BenchLine::write_byte(std::uint8_t byte) {
    if (!open_ || transmitter_stuck) {
        return false;
    }
    // The transmitter takes the next byte once the previous one has crossed the line, as
    // the serial backend waits for the line; the caller waits for it here.
    if (pc_line_free_us_ > clock_.now_us()) {
        clock_.advance_to(pc_line_free_us_);
    }
    const std::int64_t arrival = clock_.now_us() + byte_time_us();
    pc_line_free_us_ = arrival;
    transcript_.push_back({arrival, WireDirection::pc_to_programmer, byte});
    clock_.schedule(arrival, [this, byte, arrival] {
        if (peer) {
            peer(byte, arrival);
        }
    });
    return true;
}

Status BenchLine::set_parameters(const LineParameters& parameters) {
    parameters_ = parameters;
    return Done{};
}

void BenchLine::send(std::string_view bytes, std::int64_t not_before_us) {
    std::int64_t start = std::max({not_before_us, programmer_line_free_us_, clock_.now_us()});
    for (char character : bytes) {
        const auto byte = static_cast<std::uint8_t>(character);
        const std::int64_t arrival = start + byte_time_us();
        start = arrival;
        clock_.schedule(arrival, [this, byte, arrival] {
            transcript_.push_back({arrival, WireDirection::programmer_to_pc, byte});
            if (open_) {
                received_.push_back(byte);
            }
        });
    }
    programmer_line_free_us_ = start;
}

std::string BenchLine::sent_by_pc() const {
    std::string text;
    for (const auto& entry : transcript_) {
        if (entry.direction == WireDirection::pc_to_programmer) {
            text.push_back(static_cast<char>(entry.byte));
        }
    }
    return text;
}

std::string BenchLine::sent_by_programmer() const {
    std::string text;
    for (const auto& entry : transcript_) {
        if (entry.direction == WireDirection::programmer_to_pc) {
            text.push_back(static_cast<char>(entry.byte));
        }
    }
    return text;
}

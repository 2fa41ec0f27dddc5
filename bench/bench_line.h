#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/virtual_clock.h"
#include "platform/serial_device.h"

enum class WireDirection { pc_to_programmer, programmer_to_pc };

struct WireByte {
    std::int64_t time_us; // when the byte finished crossing the line
    WireDirection direction;
    std::uint8_t byte;
};

/// The bench's serial line in virtual time: each byte takes its transmit time (10 bits
/// at the line rate) in either direction. Bytes from the PC are handed to the peer (the
/// simulated programmer) when they have crossed; the peer answers with send().
class BenchLine : public SerialDevice {
  public:
    explicit BenchLine(VirtualClock& clock) : clock_(clock) {}

    Status open(int port_number, const LineParameters& parameters) override;
    void close() override;
    bool is_open() const override { return open_; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override;
    bool write_byte(std::uint8_t byte) override;
    Status set_parameters(const LineParameters& parameters) override;
    int wait_descriptor() const override { return -1; }
    std::string last_error() const override { return last_error_; }

    /// Queues bytes from the programmer, starting no earlier than the given time and
    /// after whatever it is still sending.
    void send(std::string_view bytes, std::int64_t not_before_us);
    void send(std::string_view bytes) { send(bytes, clock_.now_us()); }

    /// Receives every byte from the PC with the time it arrived.
    std::function<void(std::uint8_t byte, std::int64_t time_us)> peer;

    /// Ports that fail to open (bit n for COM n).
    unsigned failing_ports = 0;
    /// When set, the transmitter never becomes ready: every write times out.
    bool transmitter_stuck = false;

    std::int64_t byte_time_us() const;
    const std::vector<WireByte>& transcript() const { return transcript_; }
    /// The bytes that went one way, as text.
    std::string sent_by_pc() const;
    std::string sent_by_programmer() const;
    const LineParameters& parameters() const { return parameters_; }
    int opened_port() const { return port_number_; }
    int open_count() const { return open_count_; }

  private:
    VirtualClock& clock_;
    bool open_ = false;
    int port_number_ = 0;
    int open_count_ = 0;
    LineParameters parameters_{};
    std::string last_error_;
    std::deque<std::uint8_t> received_; // arrived at the PC, not yet read
    std::int64_t pc_line_free_us_ = 0;  // when the PC's transmitter can take a byte
    std::int64_t programmer_line_free_us_ = 0;
    std::vector<WireByte> transcript_;
};

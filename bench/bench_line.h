#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/virtual_clock.h"
#include "platform/serial_device.h"
#include "sim/wire_log.h"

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
    /// Waits (through wait_until) until the previous byte has crossed, then hands the
    /// byte to the line, or times out as the faults below say.
    bool write_byte(std::uint8_t byte) override;
    /// Byte by byte through write_byte, so virtual time passes exactly as for single
    /// bytes; noted in send_calls().
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override;
    /// Nothing to wait for (write_byte holds at most the byte still crossing); noted in
    /// send_calls().
    bool wait_sent() override;
    Status set_parameters(const LineParameters& parameters) override;
    int wait_descriptor() const override { return -1; }
    /// What a test sets in reported_overruns: a UART that says it lost bytes.
    std::uint64_t overruns() override { return reported_overruns; }

    /// Queues bytes from the programmer, starting no earlier than the given time and
    /// after whatever it is still sending.
    void send(std::string_view bytes, std::int64_t not_before_us);
    void send(std::string_view bytes) { send(bytes, clock_.now_us()); }

    /// Receives every byte from the PC with the time it arrived.
    std::function<void(std::uint8_t byte, std::int64_t time_us)> peer;

    /// How the PC lets virtual time pass inside write_byte, called at every write (with
    /// the present time when the transmitter is free). The bench routes it through its
    /// console, so that key triggers, stalls and the time limit apply while the controller
    /// sends. Unset, the clock is advanced directly.
    std::function<void(std::int64_t at_us)> wait_until;

    // Faults. A write that times out takes nothing and waits transmit_timeout_us first.

    /// The count of lost received bytes the port reports (a real UART's overrun counter).
    std::uint64_t reported_overruns = 0;
    /// Ports that fail to open (bit n for COM n), with "COMn: no such device".
    unsigned failing_ports = 0;
    /// When set, the transmitter never becomes ready: every write times out.
    bool transmitter_stuck = false;
    /// Every write times out while this holds; asked at each write, once the byte before
    /// has crossed.
    std::function<bool()> transmitter_stuck_when;
    /// How long a write waits before it times out (the real port's bound is 250 ms);
    /// 0 times out at once.
    std::int64_t transmit_timeout_us = 0;
    /// The transmitter takes this many more bytes, then every write times out.
    void stick_transmitter_after(std::size_t bytes) { stick_at_ = pc_bytes_ + bytes; }
    /// The nth byte from now in that direction (1: the next the PC writes, or the next
    /// from the programmer to finish crossing) is lost on the line: the far end never
    /// sees it and the transcript leaves it out. For the PC the write still succeeds.
    void drop_byte(WireDirection direction, std::size_t nth);
    /// The nth byte from now in that direction arrives as the replacement; the transcript
    /// shows what arrived.
    void corrupt_byte(WireDirection direction, std::size_t nth, std::uint8_t replacement);

    std::int64_t byte_time_us() const;
    /// What crossed, in the order it was recorded: a PC byte when the transmitter took it
    /// (with the time it will have crossed), a programmer byte when it has crossed.
    const std::vector<WireByte>& transcript() const { return transcript_; }
    /// The bytes that went one way, as text, from that place in the transcript on.
    std::string sent_one_way(WireDirection direction, std::size_t from = 0) const;
    std::string sent_by_pc() const { return sent_one_way(WireDirection::pc_to_programmer); }
    std::string sent_by_programmer() const { return sent_one_way(WireDirection::programmer_to_pc); }
    /// How the PC handed its bytes over, in order: "chunk N" for each chunk of N bytes and
    /// "wait" for each wait until sent, joined by spaces. Single bytes are not noted.
    const std::string& send_calls() const { return send_calls_; }
    const LineParameters& parameters() const { return parameters_; }
    int opened_port() const { return port_number_; }
    int open_count() const { return open_count_; }

  private:
    struct Fault {
        WireDirection direction;
        std::size_t index; // counted over the line's life in that direction, from 1
        std::optional<std::uint8_t> replacement; // nothing: the byte is lost
    };

    void pass_time_to(std::int64_t at_us);
    bool times_out();
    /// Applies the fault that falls on this byte; false when the byte is lost.
    bool cross(WireDirection direction, std::size_t index, std::uint8_t& byte);
    void programmer_byte_crossed(std::uint8_t byte, std::int64_t arrival);

    VirtualClock& clock_;
    bool open_ = false;
    int port_number_ = 0;
    int open_count_ = 0;
    LineParameters parameters_{};
    std::deque<std::uint8_t> received_; // arrived at the PC, not yet read
    std::int64_t pc_line_free_us_ = 0;  // when the PC's transmitter can take a byte
    std::int64_t programmer_line_free_us_ = 0;
    std::vector<WireByte> transcript_;
    std::size_t pc_bytes_ = 0;         // taken by the PC's transmitter
    std::size_t programmer_bytes_ = 0; // finished crossing from the programmer
    std::optional<std::size_t> stick_at_;
    std::vector<Fault> faults_;
    std::string send_calls_;
};

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/serial_device.h"

/// The controller's connection to the programmer: one serial port with an 8 KiB
/// receive ring over a device backend.
class SerialPort {
  public:
    static constexpr int ring_size = 8192;
    /// The most bytes one flush_input discards.
    static constexpr int flush_limit = 2 * ring_size;

    explicit SerialPort(SerialDevice& device) : device_(device) {}

    /// Opens port 1 or 2 (any other value means 1) with the line parameters; closes an
    /// open port first. Rates above 9600 run at 9600, 0 or below at 300, others not in the
    /// table 110..9600 at 9600; parity other than E/e or O/o means none; data bits outside
    /// 5..8 mean 8; stop bits other than 2 mean 1. Empties the ring and clears overflow
    /// (high_water stays). When the device cannot be opened, the error names the port and
    /// the reason, for the user.
    Status open_port(int port, int baud, char parity, int data_bits, int stop_bits);
    /// Drops the modem lines and releases the device. Does nothing when closed.
    void close_port();
    /// Clears overflow, count and high_water.
    void reset_statistics();
    bool rx_available();
    /// Takes the oldest waiting byte; false and 0 when none is waiting. Reads the device
    /// only when the ring is empty.
    bool get_byte(std::uint8_t& byte);
    /// The oldest waiting byte, left waiting; false and 0 when none is.
    bool peek_byte(std::uint8_t& byte);
    /// Bytes received and lost since the port was opened: dropped by a full ring (which
    /// the driver avoids by taking from the device only what fits) or counted as overruns
    /// by the device itself. An operation that sees this grow has lost data.
    std::uint64_t bytes_lost();
    /// Sends one byte within the transmit bound; on time-out clears ok (never sets it).
    void put_byte(std::uint8_t byte, bool& ok);
    /// Hands the text to the device as one chunk and returns while it may still be
    /// crossing (the device keeps at most about a chunk ahead of the line), so that the
    /// next chunk follows without a gap. A time-out clears ok; a device that takes a byte at
    /// a time still tries the rest of the text, one that queues drops it.
    void send_chunk(std::string_view text, bool& ok);
    /// Returns once everything handed over has left the PC, within the transmit bound; a
    /// transmitter that stopped clears ok.
    void finish_sending(bool& ok);
    /// send_chunk, then finish_sending when the chunk went out: a wait that follows the text
    /// starts once it has left.
    void send_string(std::string_view text, bool& ok);
    /// Discards every waiting byte, but at most flush_limit of them, so that a device that
    /// never runs dry cannot hold the caller.
    void flush_input();
    /// count / 8192.
    double fill_ratio();

    /// Leaves the open port in the given parameters (exit-time setting).
    Status set_exit_parameters(const LineParameters& parameters);

    /// Done unless the open port's device is gone (hung up, failed) and has not been opened
    /// again; then the error that says why, for the user: the loss, or why the last
    /// reopen_lost_port failed.
    Status port_health();
    /// Whether port_health() holds a loss.
    bool port_lost() { return !port_health().ok(); }
    /// Opens a lost port again, on the same path with the same line parameters, with an
    /// empty ring. Done when the port is not lost (any more); the reason, which
    /// port_health() then also gives, when the device is still not there.
    Status reopen_lost_port();

    bool is_open() const { return is_open_; }
    int port_number() const { return port_number_; }
    int count() {
        drain();
        return count_;
    }
    int high_water() const { return high_water_; }
    bool overflow() const { return overflow_; }
    int wait_descriptor() const { return device_.wait_descriptor(); }
    SerialDevice& device() { return device_; }

  private:
    void drain();
    void store(std::uint8_t byte);
    void empty_ring();

    SerialDevice& device_;
    std::array<std::uint8_t, ring_size> ring_{};
    std::uint64_t ring_lost_ = 0;
    std::uint64_t device_overruns_at_open_ = 0;
    int head_ = 0;
    int tail_ = 0;
    int count_ = 0;
    int high_water_ = 0;
    bool overflow_ = false;
    bool is_open_ = false;
    std::optional<SystemError> loss_; // kept when the device forgets it (a failed reopen)
    int port_number_ = 1;
    LineParameters parameters_{};
};

#pragma once

#include <cstdint>

#include "platform/serial_device.h"

/// A serial device that counts the bytes crossing it both ways, around another one. Every
/// call goes to the inner device as it came: a write or wait left to the defaults here
/// would send a chunk byte by byte and never wait for the line.
class CountingSerialDevice : public SerialDevice {
  public:
    explicit CountingSerialDevice(SerialDevice& inner) : inner_(inner) {}

    Status open(int port_number, const LineParameters& parameters) override {
        return inner_.open(port_number, parameters);
    }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t count = inner_.read_available(buffer, capacity);
        received_ += static_cast<std::int64_t>(count);
        return count;
    }
    bool write_byte(std::uint8_t byte) override {
        const bool sent = inner_.write_byte(byte);
        sent_ += sent ? 1 : 0;
        return sent;
    }
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t taken = inner_.write_bytes(bytes, count);
        sent_ += static_cast<std::int64_t>(taken);
        return taken;
    }
    bool wait_sent() override { return inner_.wait_sent(); }
    Status set_parameters(const LineParameters& parameters) override {
        return inner_.set_parameters(parameters);
    }
    Status health() const override { return inner_.health(); }
    std::uint64_t overruns() override { return inner_.overruns(); }
    int wait_descriptor() const override { return inner_.wait_descriptor(); }

    std::int64_t bytes_sent() const { return sent_; }
    std::int64_t bytes_received() const { return received_; }

  private:
    SerialDevice& inner_;
    std::int64_t sent_ = 0;
    std::int64_t received_ = 0;
};

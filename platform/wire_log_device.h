#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial_device.h"

/// Which way a run of bytes crossed the line, seen from the PC.
enum class WireSide { sent, received };

/// A serial device that tells a listener of every run of bytes crossing it, around another
/// one: each write the inner device took (only the part it took) and each read that
/// brought bytes, as one run, when it happened. Every call goes to the inner device as it
/// came, so that a write is never split into bytes nor a wait left out.
class WireLogDevice : public SerialDevice {
  public:
    using Listener = std::function<void(WireSide side, std::string_view bytes)>;

    WireLogDevice(SerialDevice& inner, Listener listener)
        : inner_(inner), listener_(std::move(listener)) {}

    Status open(int port_number, const LineParameters& parameters) override {
        return inner_.open(port_number, parameters);
    }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t count = inner_.read_available(buffer, capacity);
        tell(WireSide::received, buffer, count);
        return count;
    }
    bool write_byte(std::uint8_t byte) override {
        const bool sent = inner_.write_byte(byte);
        tell(WireSide::sent, &byte, sent ? 1 : 0);
        return sent;
    }
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t taken = inner_.write_bytes(bytes, count);
        tell(WireSide::sent, bytes, taken);
        return taken;
    }
    bool wait_sent() override { return inner_.wait_sent(); }
    Status set_parameters(const LineParameters& parameters) override {
        return inner_.set_parameters(parameters);
    }
    Status health() const override { return inner_.health(); }
    std::uint64_t overruns() override { return inner_.overruns(); }
    int wait_descriptor() const override { return inner_.wait_descriptor(); }

  private:
    void tell(WireSide side, const std::uint8_t* bytes, std::size_t count) const {
        if (count > 0 && listener_) {
            listener_(side, std::string_view(reinterpret_cast<const char*>(bytes), count));
        }
    }

    SerialDevice& inner_;
    Listener listener_;
};

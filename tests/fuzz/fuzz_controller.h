#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "buffers/code_buffer.h"
#include "core/controller.h"
#include "platform/console.h"
#include "platform/serial_device.h"

// A controller for fuzz targets: a console whose waits return at once and whose keyboard
// always has a key, and a serial device that is never open.

/// A console whose time passes only by its own delays and tones; the keyboard is the
/// target's.
class VirtualTimeConsole : public Console {
  public:
    TextScreen& screen() override { return screen_; }
    void delay_ms(int milliseconds) override { now_ += milliseconds; }
    std::int64_t now_ms() override { return now_; }
    CalendarTime local_time() override { return {}; }
    void tone(int /*frequency_hz*/, int duration_ms) override { now_ += duration_ms; }
    void present() override {}

  private:
    TextScreen screen_;
    std::int64_t now_ = 0;
};

class FuzzConsole : public VirtualTimeConsole {
  public:
    bool key_pressed() override { return true; }
    int read_key() override { return 13; }
    void wait_for_input(int /*timeout_ms*/, int /*descriptor*/) override {}
};

class ClosedSerialDevice : public SerialDevice {
  public:
    Status open(int /*port_number*/, const LineParameters& /*parameters*/) override {
        return SystemError{19, "no port in a fuzz run"};
    }
    void close() override {}
    bool is_open() const override { return false; }
    std::size_t read_available(std::uint8_t* /*buffer*/, std::size_t /*capacity*/) override {
        return 0;
    }
    bool write_byte(std::uint8_t /*byte*/) override { return false; }
    Status set_parameters(const LineParameters& /*parameters*/) override { return Done{}; }
    int wait_descriptor() const override { return -1; }
};

/// The programmer's output, handed over all at once or a byte for every few bytes the
/// PC sends (so that a stream gets under way before the programmer speaks).
class ProgrammerOutput : public SerialDevice {
  public:
    ProgrammerOutput(std::string_view bytes, int pc_bytes_per_byte)
        : bytes_(bytes), stride_(pc_bytes_per_byte), released_(stride_ == 0 ? bytes.size() : 0) {}
    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, released_, bytes_.size()});
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes_.data()), count, buffer);
        bytes_.remove_prefix(count);
        released_ -= count;
        return count;
    }
    bool write_byte(std::uint8_t) override {
        if (stride_ != 0 && ++written_ % stride_ == 0) {
            ++released_;
        }
        return true;
    }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    int wait_descriptor() const override { return -1; }

  private:
    std::string_view bytes_;
    int stride_;
    std::size_t released_;
    int written_ = 0;
};

struct FuzzController {
    FuzzConsole console;
    ClosedSerialDevice serial;
    Controller ctl{console, serial};
};

inline bool is_upper_hex(char character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

/// Every location holds two hexadecimal digits or "..": anything else is a fault.
inline void check_locations(const Controller& ctl) {
    for (const Location& location : ctl.code_buffer.locations) {
        if (!(location == undefined_location ||
              (is_upper_hex(location[0]) && is_upper_hex(location[1])))) {
            std::abort();
        }
    }
    for (const Location& entry : ctl.encryption_buffer.entries) {
        if (!is_upper_hex(entry[0]) || !is_upper_hex(entry[1])) {
            std::abort();
        }
    }
}

/// The link status stays inside its enumeration.
inline void check_link_status(const Controller& ctl) {
    if (static_cast<int>(ctl.state.link_status) > static_cast<int>(LinkStatus::pc_comms_error)) {
        std::abort();
    }
}

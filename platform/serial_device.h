#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system_error.h"

/// The rates a line can run at, in the order of the rate field (bits 7..5) of a serial
/// initialisation byte.
inline constexpr std::array<int, 8> line_rates = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

/// The line parameters of a port.
struct LineParameters {
    int baud = 4800;
    char parity = 'N'; // 'N', 'E' or 'O'
    int data_bits = 8;
    int stop_bits = 1;
};

/// One serial device under the driver: the real POSIX port, the bench's simulated line,
/// or the built-in simulated programmer. All calls return at once except the writes and
/// wait_sent, which wait at most a bound for the transmitter.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;

    /// Opens COM port 1 or 2 with the given parameters; on failure the error names the
    /// port and the reason, for the user.
    virtual Status open(int port_number, const LineParameters& parameters) = 0;
    /// Drops the modem lines and releases the device. Harmless when closed.
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    /// Moves up to capacity received bytes into buffer; returns how many (0 when none
    /// are waiting or the device is gone).
    virtual std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) = 0;
    /// Sends one byte, waiting a bounded time for the transmitter; false on time-out or
    /// when the device is gone.
    virtual bool write_byte(std::uint8_t byte) = 0;
    /// Sends the bytes in order and returns how many the transmitter took: fewer than count
    /// after a time-out or when the device is gone. This default hands them to write_byte
    /// one by one, as a UART takes them, and tries every byte even after one timed out. A
    /// device that queues output (PosixSerialDevice) takes the chunk in few system calls,
    /// keeps only a little ahead of the line, and gives up the rest of the chunk once its
    /// transmitter has taken nothing for the bound.
    virtual std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) {
        std::size_t taken = 0;
        for (std::size_t index = 0; index < count; ++index) {
            taken += write_byte(bytes[index]) ? 1 : 0;
        }
        return taken;
    }
    /// Returns once everything written has left the PC, waiting a bounded time; false when
    /// the transmitter stopped taking bytes or the device is gone. A device whose
    /// write_byte returns only once the byte before has crossed holds no more than one byte:
    /// this default does not wait for it.
    virtual bool wait_sent() { return true; }

    /// Sets the line parameters of the open port without closing it (used at exit).
    virtual Status set_parameters(const LineParameters& parameters) = 0;

    /// Done while the device works, and while it is closed. Once the open device went away
    /// (an adapter pulled out, the far side of a pseudo-terminal closed) the error that
    /// names the port and the loss, for the user: the device was released and only open
    /// takes it up again. Cleared by open and close.
    virtual Status health() const { return Done{}; }
    /// Whether health() holds a loss.
    bool gone() const { return !health().ok(); }

    /// Received bytes the device or its driver lost (hardware or buffer overruns) since it
    /// came into being; 0 where the device cannot tell.
    virtual std::uint64_t overruns() { return 0; }

    /// A descriptor to poll for incoming data, or -1 when there is none to poll.
    virtual int wait_descriptor() const = 0;
};

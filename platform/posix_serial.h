#pragma once

#include <termios.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/line_estimate.h"
#include "platform/serial_device.h"

/// The device paths that stand for COM1 and COM2.
struct ComPortPaths {
    std::string com1;
    std::string com2;
};

/// Looks up an environment variable as getenv does: null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

/// Resolves each port on its own: the command-line option (--com1/--com2) when given, else
/// MORVEX_COM1/MORVEX_COM2 when set and not empty, else /dev/ttyS0 and /dev/ttyS1.
ComPortPaths com_port_paths(const std::optional<std::string>& com1_option,
                            const std::optional<std::string>& com2_option,
                            const EnvironmentLookup& lookup);

/// False when MORVEX_LINE_PACE is "off": the port is then paced by its output queue alone
/// (for a pseudo-terminal to a simulator that takes bytes at once: tests, quick
/// demonstrations); otherwise, and by default, also by the line rate.
bool line_pacing_from_environment(const EnvironmentLookup& lookup);

/// Puts every open POSIX serial port back in the settings it had before it was opened and
/// gives up its exclusive use. Only async-signal-safe calls: for the handlers of the signals
/// that end the program.
void restore_serial_ports_from_signal();

/// A POSIX serial port (a tty, a USB adapter or a pseudo-terminal) as the driver's device.
///
/// open refuses the controller's own terminal and the system's consoles, takes the port for
/// exclusive use (TIOCEXCL and flock), sets it raw with no flow control in either direction,
/// so that every byte value crosses unchanged, applies the line parameters and raises DTR
/// and RTS where the device has modem lines. A device that hangs up or fails while open
/// (adapter pulled out, the far side of a pseudo-terminal closed) counts as gone: it is
/// released at once, nothing more arrives, writes fail, it offers no descriptor to wait on,
/// and health() says that the port was lost; open takes the same path up again.
///
/// Output is paced by the port's own estimate of its line (LineEstimate) as well as by the
/// kernel's output queue, whichever says the line is busier: a pseudo-terminal takes
/// everything at once and reports an empty queue, yet the sender must keep to the rate
/// the line was set to. Writes hand the kernel whole chunks once little is left for the
/// line to send, so that the line never idles between the chunks of a stream and yet a
/// sender that stops (ESC, a report from the far side) finds at most about one chunk
/// still to cross.
///
/// The settings the port had before open come back when it is closed, unless
/// set_parameters gave it new ones since (the exit setting), and when the program ends on
/// a signal (restore_serial_ports_from_signal).
class PosixSerialDevice : public SerialDevice {
  public:
    /// The longest a write or wait_sent waits for the transmitter to take a byte.
    static constexpr int transmit_bound_ms = 250;
    /// How much of the line's work may still be queued when the next chunk is handed over:
    /// enough to cover a loaded machine's delay in waking the sender, little against the
    /// 90 ms a 43-byte record takes at 4800 baud.
    static constexpr int lead_ms = 30;
    /// The most bytes one system call hands over, however long the chunk.
    static constexpr std::size_t write_limit = 64;

    /// consoles_list is the kernel's list of the system consoles, one per line ending in
    /// the device's major:minor number.
    PosixSerialDevice(std::string com1_path, std::string com2_path,
                      std::string consoles_list = "/proc/consoles");
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    /// Opens the path of COM2 for port 2 and of COM1 for any other value, closing an open
    /// port first. Input that arrived before the open is discarded. On failure nothing is
    /// held and the error names the path and the reason.
    Status open(int port_number, const LineParameters& parameters) override;
    /// Drops DTR and RTS where there are modem lines, gives up the exclusive use and
    /// closes; the other line settings stay as they are.
    void close() override;
    /// True from a successful open until close, also while the device is gone.
    bool is_open() const override { return descriptor_ >= 0 || gone_; }

    /// Never blocks; 0 when nothing is waiting or the device is gone.
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override;
    /// write_bytes of the one byte.
    bool write_byte(std::uint8_t byte) override;
    /// Hands the bytes over in pieces of at most write_limit, each once no more than
    /// lead_ms of work is left on the line. Gives up the rest when the transmitter takes
    /// nothing for transmit_bound_ms (the kernel's queue does not go down, or the output
    /// stays full), and when the device is gone; returns how many were handed over.
    std::size_t write_bytes(const std::uint8_t* bytes, std::size_t count) override;
    /// Sleeps until the line is estimated to have sent everything and the kernel's queue
    /// is empty; false when that queue has not gone down for transmit_bound_ms, when closed
    /// or when the device is gone.
    bool wait_sent() override;

    /// Applies new line parameters to the open port once the output queued so far has been
    /// sent; close then leaves them in place. A setting the device does not take (a
    /// pseudo-terminal takes neither parity nor 7-bit words) is an error.
    Status set_parameters(const LineParameters& parameters) override;

    /// The kernel's count of received bytes lost to UART and buffer overruns (TIOCGICOUNT);
    /// 0 for a device that keeps no such count, such as a pseudo-terminal.
    std::uint64_t overruns() override;

    /// The open descriptor; -1 when closed or gone.
    int wait_descriptor() const override;

    /// "PATH: the port was lost (REASON)" once the open device went away.
    Status health() const override;
    /// Whether sending keeps to the line rate worked out from the parameters as well as to
    /// the kernel's output queue (the default; see line_pacing_from_environment).
    void pace_by_line_rate(bool on) { pace_by_line_rate_ = on; }
    /// The path that port_number (1 or 2; any other value means 1) opens.
    const std::string& path_of(int port_number) const;

  private:
    static Status fail_open(int descriptor, SystemError error);
    Status refuse_terminal_in_use(int descriptor, const std::string& path) const;
    void lose(int code, const char* reason);
    void release();
    /// Sleeps until no more than allowed_us of work is left on the line; false when the
    /// kernel's queue stopped going down.
    bool wait_for_line(std::int64_t allowed_us);
    /// Hands over one piece, waiting while the output is full; how many bytes it took.
    std::size_t write_piece(const std::uint8_t* bytes, std::size_t count);
    std::size_t kernel_queued() const;

    std::string com1_path_;
    std::string com2_path_;
    std::string consoles_list_;
    std::string path_;
    SystemError loss_; // what health() reports while gone_
    int descriptor_ = -1;
    termios previous_{}; // the port's settings before open
    int restore_slot_ = -1;
    bool has_modem_lines_ = false;
    bool gone_ = false;
    bool keep_settings_ = false;
    std::uint64_t last_overruns_ = 0;
    LineEstimate line_;
    bool pace_by_line_rate_ = true;
};

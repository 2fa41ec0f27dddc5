#include "platform/posix_serial.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

ComPortPaths com_port_paths(const std::optional<std::string>& com1_option,
                            const std::optional<std::string>& com2_option,
                            const EnvironmentLookup& lookup) {
    auto resolve = [&](const std::optional<std::string>& option, const char* variable,
                       const char* fallback) -> std::string {
        if (option) {
            return *option;
        }
        const char* value = lookup ? lookup(variable) : nullptr;
        // "MORVEX_COM1= morvex" is how a shell user unsets it for one run.
        if (value != nullptr && *value != '\0') {
            return value;
        }
        return fallback;
    };
    return {resolve(com1_option, "MORVEX_COM1", "/dev/ttyS0"),
            resolve(com2_option, "MORVEX_COM2", "/dev/ttyS1")};
}

namespace {

// The terminal's code for each of line_rates, in the same order.
constexpr std::array<speed_t, line_rates.size()> speed_codes = {B110,  B150,  B300,  B600,
                                                                B1200, B2400, B4800, B9600};

// The driver only asks for line_rates; anything else is taken as the fastest.
speed_t speed_code(int baud) {
    for (std::size_t index = 0; index < line_rates.size(); ++index) {
        if (line_rates[index] == baud) {
            return speed_codes[index];
        }
    }
    return speed_codes.back();
}

tcflag_t size_flags(int data_bits) {
    switch (data_bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

std::string settings_text(const LineParameters& parameters) {
    return std::to_string(parameters.baud) + "," + parameters.parity + "," +
           std::to_string(parameters.data_bits) + "," + std::to_string(parameters.stop_bits);
}

SystemError error_for(const std::string& path, int code) {
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {code, path + ": no such device"};
    case EACCES:
    case EPERM:
        return {code, path + ": permission denied (is the user in the dialout group?)"};
    case EBUSY:
    case EWOULDBLOCK:
        return {code, path + ": port busy (in use by another program)"};
    case ENOTTY:
        return {code, path + ": not a serial port"};
    default:
        return {code, path + ": " + std::strerror(code)};
    }
}

// Raw both ways and no flow control at all: the controller paces the programmer with XON
// and XOFF itself, so 0x11 and 0x13 are data, and so are 0x0D, 0x0A and 0xFF.
void make_raw(termios& settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

void apply_line(termios& settings, const LineParameters& parameters) {
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= size_flags(parameters.data_bits);
    if (parameters.parity == 'E' || parameters.parity == 'O') {
        settings.c_cflag |= PARENB;
    }
    if (parameters.parity == 'O') {
        settings.c_cflag |= PARODD;
    }
    if (parameters.stop_bits == 2) {
        settings.c_cflag |= CSTOPB;
    }
    cfsetispeed(&settings, speed_code(parameters.baud));
    cfsetospeed(&settings, speed_code(parameters.baud));
}

// tcsetattr succeeds when it could make any of the changes, and a pseudo-terminal quietly
// keeps 8 bits without parity, so the settings are read back to see what the port took.
bool line_taken(const termios& wanted, const termios& taken) {
    tcflag_t mask = CSIZE | PARENB | CSTOPB;
    if ((wanted.c_cflag & PARENB) != 0) {
        mask |= PARODD;
    }
    return (wanted.c_cflag & mask) == (taken.c_cflag & mask) &&
           cfgetospeed(&wanted) == cfgetospeed(&taken);
}

Status configure(int descriptor, const std::string& path, const LineParameters& parameters,
                 bool raw) {
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) {
        return error_for(path, errno);
    }
    if (raw) {
        make_raw(settings);
    }
    apply_line(settings, parameters);
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        const int code = errno;
        return SystemError{code, path + ": cannot set " + settings_text(parameters) + " (" +
                                     std::strerror(code) + ")"};
    }
    termios taken{};
    if (tcgetattr(descriptor, &taken) != 0) {
        return error_for(path, errno);
    }
    if (!line_taken(settings, taken)) {
        return SystemError{EINVAL, path + ": cannot set " + settings_text(parameters) + " (" +
                                       std::strerror(EINVAL) + ")"};
    }
    return Done{};
}

bool hang_up_in(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

PosixSerialDevice::PosixSerialDevice(std::string com1_path, std::string com2_path)
    : com1_path_(std::move(com1_path)), com2_path_(std::move(com2_path)) {}

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

const std::string& PosixSerialDevice::path_of(int port_number) const {
    return port_number == 2 ? com2_path_ : com1_path_;
}

Status PosixSerialDevice::fail_open(int descriptor, SystemError error) {
    if (descriptor >= 0) {
        ::close(descriptor); // also releases the flock taken on it
    }
    last_error_ = error.what;
    return error;
}

Status PosixSerialDevice::open(int port_number, const LineParameters& parameters) {
    close();
    const std::string& path = path_of(port_number);
    // Without O_NONBLOCK the open of a real port waits for carrier.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return fail_open(-1, error_for(path, errno));
    }
    if (!isatty(descriptor)) {
        return fail_open(descriptor, error_for(path, ENOTTY));
    }
    // TIOCEXCL does not stop root, so the lock is what refuses a second controller there.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return fail_open(descriptor, error_for(path, errno));
    }
    if (ioctl(descriptor, TIOCEXCL) != 0) {
        return fail_open(descriptor, error_for(path, errno));
    }
    Status configured = configure(descriptor, path, parameters, true);
    if (!configured) {
        ioctl(descriptor, TIOCNXCL);
        return fail_open(descriptor, configured.error());
    }
    // A freshly opened port has heard nothing yet: what the kernel kept from before the open
    // answers no command of ours.
    tcflush(descriptor, TCIFLUSH);
    int lines = 0;
    // A pseudo-terminal has no modem lines (ENOTTY); nothing to raise then.
    has_modem_lines_ = ioctl(descriptor, TIOCMGET, &lines) == 0;
    if (has_modem_lines_) {
        const int raise = TIOCM_DTR | TIOCM_RTS;
        ioctl(descriptor, TIOCMBIS, &raise);
    }
    descriptor_ = descriptor;
    path_ = path;
    gone_ = false;
    last_error_.clear();
    return Done{};
}

void PosixSerialDevice::close() {
    if (descriptor_ < 0) {
        return;
    }
    // On a gone device these fail with EIO; there is nothing left to tell.
    if (has_modem_lines_) {
        const int drop = TIOCM_DTR | TIOCM_RTS;
        ioctl(descriptor_, TIOCMBIC, &drop);
    }
    // The exclusive flag outlives this descriptor while a pseudo-terminal's other side
    // stays open, and would refuse our own next open of the same port.
    ioctl(descriptor_, TIOCNXCL);
    flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
    has_modem_lines_ = false;
    gone_ = false;
}

void PosixSerialDevice::mark_gone_if_hung_up() {
    // With VMIN 0 a read of nothing is normal on a tty, so only poll can tell a hang-up.
    pollfd entry{descriptor_, POLLIN, 0};
    if (poll(&entry, 1, 0) > 0 && hang_up_in(entry.revents)) {
        gone_ = true;
    }
}

std::size_t PosixSerialDevice::read_available(std::uint8_t* buffer, std::size_t capacity) {
    if (descriptor_ < 0 || gone_ || capacity == 0) {
        return 0;
    }
    const ssize_t taken = ::read(descriptor_, buffer, capacity);
    if (taken > 0) {
        return static_cast<std::size_t>(taken);
    }
    if (taken < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        gone_ = true; // EIO: the adapter was pulled out
        return 0;
    }
    mark_gone_if_hung_up();
    return 0;
}

bool PosixSerialDevice::write_byte(std::uint8_t byte) {
    if (descriptor_ < 0 || gone_) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(transmit_bound_ms);
    // A byte goes out only once the line has taken the one before, as a UART's
    // transmitter-empty flag paces the sender: the waits that follow a command then start
    // when its text has left, not when the kernel queued it. (A pseudo-terminal passes
    // bytes on at once and always reports an empty queue.)
    int queued = 0;
    while (ioctl(descriptor_, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        poll(nullptr, 0, 1);
    }
    while (true) {
        const ssize_t written = ::write(descriptor_, &byte, 1);
        if (written == 1) {
            return true;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            gone_ = true;
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{descriptor_, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        // A hung-up descriptor polls ready at once; waiting on it again would spin.
        if (ready > 0 && hang_up_in(entry.revents)) {
            gone_ = true;
            return false;
        }
    }
}

Status PosixSerialDevice::set_parameters(const LineParameters& parameters) {
    if (descriptor_ < 0) {
        return SystemError{EBADF, "serial port: not open"};
    }
    return configure(descriptor_, path_, parameters, false);
}

int PosixSerialDevice::wait_descriptor() const {
    return gone_ ? -1 : descriptor_;
}

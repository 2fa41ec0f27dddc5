#include "platform/posix_serial.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

bool line_pacing_from_environment(const EnvironmentLookup& lookup) {
    const char* value = lookup("MORVEX_LINE_PACE");
    return value == nullptr || std::string_view(value) != "off";
}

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
    // New settings on an open port wait until what is still being sent has left: a real
    // UART would otherwise send the tail of it (the end of "GOODBYE") at the new rate.
    if (tcsetattr(descriptor, raw ? TCSANOW : TCSADRAIN, &settings) != 0) {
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

constexpr std::int64_t us_per_ms = 1000;

std::int64_t monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounded up: a wait that ends a little early would only cost another round.
int whole_ms(std::int64_t duration_us) {
    return static_cast<int>((duration_us + us_per_ms - 1) / us_per_ms);
}

// The whole wait in one call, not in steps: each step is a chance for a loaded machine to
// wake the sender late.
void sleep_us(std::int64_t duration_us) {
    if (duration_us > 0) {
        poll(nullptr, 0, whole_ms(duration_us));
    }
}

bool hang_up_in(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The open ports that a signal handler puts back. A slot is filled before its descriptor
// is published and withdrawn before the descriptor is closed, so a handler never uses a
// half-written slot or someone else's descriptor.
struct RestoreSlot {
    volatile sig_atomic_t descriptor = -1;
    termios settings{};
};
std::array<RestoreSlot, 4> restore_slots;

int claim_restore_slot(int descriptor, const termios& settings) {
    for (std::size_t index = 0; index < restore_slots.size(); ++index) {
        RestoreSlot& slot = restore_slots[index];
        if (slot.descriptor < 0) {
            slot.settings = settings;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.descriptor = descriptor;
            return static_cast<int>(index);
        }
    }
    return -1;
}

void withdraw_restore_slot(int& index) {
    if (index >= 0) {
        restore_slots[static_cast<std::size_t>(index)].descriptor = -1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        index = -1;
    }
}

// Whether the device is the controlling terminal (/dev/tty) or the terminal on one of the
// standard descriptors: the terminal the controller itself runs in.
bool own_terminal(dev_t device) {
    if (device == makedev(5, 0)) {
        return true;
    }
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        struct stat standard {};
        if (isatty(descriptor) != 0 && fstat(descriptor, &standard) == 0 &&
            S_ISCHR(standard.st_mode) && standard.st_rdev == device) {
            return true;
        }
    }
    return false;
}

// Lines such as "ttyS0  -W- (EC p a)    4:64": the device number ends each line.
bool listed_console(const std::string& consoles_list, dev_t device) {
    if (device == makedev(5, 1)) {
        return true; // /dev/console itself
    }
    std::ifstream list(consoles_list);
    std::string line;
    while (std::getline(list, line)) {
        const std::size_t last = line.find_last_of(" \t");
        unsigned major_number = 0;
        unsigned minor_number = 0;
        const std::string number = last == std::string::npos ? line : line.substr(last + 1);
        if (std::sscanf(number.c_str(), "%u:%u", &major_number, &minor_number) == 2 &&
            makedev(major_number, minor_number) == device) {
            return true;
        }
    }
    return false;
}

} // namespace

void restore_serial_ports_from_signal() {
    for (RestoreSlot& slot : restore_slots) {
        const int descriptor = slot.descriptor;
        if (descriptor >= 0) {
            ioctl(descriptor, TIOCNXCL);
            tcsetattr(descriptor, TCSANOW, &slot.settings);
        }
    }
}

PosixSerialDevice::PosixSerialDevice(std::string com1_path, std::string com2_path,
                                     std::string consoles_list)
    : com1_path_(std::move(com1_path)), com2_path_(std::move(com2_path)),
      consoles_list_(std::move(consoles_list)) {}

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
    // Refused before anything is changed: raw mode would take the keyboard from the user
    // or the console from the system.
    if (Status refused = refuse_terminal_in_use(descriptor, path); !refused) {
        return fail_open(descriptor, refused.error());
    }
    // TIOCEXCL does not stop root, so the lock is what refuses a second controller there.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return fail_open(descriptor, error_for(path, errno));
    }
    if (ioctl(descriptor, TIOCEXCL) != 0) {
        return fail_open(descriptor, error_for(path, errno));
    }
    termios previous{};
    if (tcgetattr(descriptor, &previous) != 0) {
        ioctl(descriptor, TIOCNXCL);
        return fail_open(descriptor, error_for(path, errno));
    }
    Status configured = configure(descriptor, path, parameters, true);
    if (!configured) {
        tcsetattr(descriptor, TCSANOW, &previous); // the part of the change the port took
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
    previous_ = previous;
    line_ = LineEstimate(parameters);
    restore_slot_ = claim_restore_slot(descriptor, previous);
    keep_settings_ = false;
    path_ = path;
    gone_ = false;
    return Done{};
}

Status PosixSerialDevice::refuse_terminal_in_use(int descriptor, const std::string& path) const {
    struct stat port {};
    if (fstat(descriptor, &port) != 0) {
        return error_for(path, errno);
    }
    if (own_terminal(port.st_rdev)) {
        return SystemError{EBUSY, path + ": this is the controller's own terminal"};
    }
    if (listed_console(consoles_list_, port.st_rdev)) {
        return SystemError{EBUSY, path + ": in use as a system console (" + consoles_list_ + ")"};
    }
    return Done{};
}

void PosixSerialDevice::release() {
    withdraw_restore_slot(restore_slot_);
    // On a gone device these fail with EIO; there is nothing left to tell.
    if (has_modem_lines_) {
        const int drop = TIOCM_DTR | TIOCM_RTS;
        ioctl(descriptor_, TIOCMBIC, &drop);
    }
    if (!keep_settings_) {
        tcsetattr(descriptor_, TCSADRAIN, &previous_);
    }
    // The exclusive flag outlives this descriptor while a pseudo-terminal's other side
    // stays open, and would refuse our own next open of the same port.
    ioctl(descriptor_, TIOCNXCL);
    flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
    has_modem_lines_ = false;
}

void PosixSerialDevice::close() {
    if (descriptor_ >= 0) {
        release();
    }
    gone_ = false;
}

void PosixSerialDevice::lose(int code, const char* reason) {
    // A dead descriptor never comes back, even when the device does (an adapter plugged in
    // again, a simulator restarted on the same link): let go of it so that open can take
    // the path up afresh.
    release();
    gone_ = true;
    loss_ = SystemError{code, path_ + ": the port was lost (" + reason + ")"};
}

Status PosixSerialDevice::health() const {
    if (gone_) {
        return loss_;
    }
    return Done{};
}

std::size_t PosixSerialDevice::read_available(std::uint8_t* buffer, std::size_t capacity) {
    if (descriptor_ < 0 || gone_ || capacity == 0) {
        return 0;
    }
    // With VMIN 0 a read of nothing is normal on a tty, so only poll can tell a hang-up;
    // asking poll first keeps the common case of a quiet line (the ring is looked at for
    // every byte of a transfer) at one system call.
    pollfd entry{descriptor_, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) {
        return 0;
    }
    const ssize_t taken = ::read(descriptor_, buffer, capacity);
    if (taken > 0) {
        return static_cast<std::size_t>(taken);
    }
    if (taken < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        const int code = errno; // EIO: the adapter was pulled out
        lose(code, std::strerror(code));
        return 0;
    }
    if (hang_up_in(entry.revents)) {
        lose(EIO, "the device hung up");
    }
    return 0;
}

bool PosixSerialDevice::write_byte(std::uint8_t byte) {
    return write_bytes(&byte, 1) == 1;
}

std::size_t PosixSerialDevice::write_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && descriptor_ >= 0 && !gone_) {
        if (!wait_for_line(lead_ms * us_per_ms)) {
            break;
        }
        const std::size_t piece = write_piece(bytes + taken, std::min(count - taken, write_limit));
        if (piece == 0) {
            break;
        }
        taken += piece;
    }
    return taken;
}

bool PosixSerialDevice::wait_sent() {
    return wait_for_line(0);
}

bool PosixSerialDevice::wait_for_line(std::int64_t allowed_us) {
    std::optional<TransmitWatch> watch;
    while (descriptor_ >= 0 && !gone_) {
        // Until the estimate has run down there is nothing to ask the kernel: it cannot
        // make the wait shorter.
        const std::int64_t estimated = line_.wait_us(monotonic_us(), 0, allowed_us);
        if (estimated > 0) {
            sleep_us(estimated);
            continue;
        }
        const std::int64_t now = monotonic_us();
        const std::size_t queued = kernel_queued();
        const std::int64_t wait = line_.wait_us(now, queued, allowed_us);
        if (wait == 0) {
            return true;
        }
        if (!watch) {
            watch.emplace(now, queued, transmit_bound_ms * us_per_ms);
        } else if (!watch->moving(now, queued)) {
            return false;
        }
        sleep_us(std::min(wait, watch->deadline_us() - now));
    }
    return false;
}

std::size_t PosixSerialDevice::write_piece(const std::uint8_t* bytes, std::size_t count) {
    const std::int64_t deadline = monotonic_us() + transmit_bound_ms * us_per_ms;
    while (true) {
        const ssize_t written = ::write(descriptor_, bytes, count);
        if (written > 0) {
            if (pace_by_line_rate_) {
                line_.handed_over(monotonic_us(), static_cast<std::size_t>(written));
            }
            return static_cast<std::size_t>(written);
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int code = errno;
            lose(code, std::strerror(code));
            return 0;
        }
        const std::int64_t left = deadline - monotonic_us();
        if (left <= 0) {
            return 0;
        }
        pollfd entry{descriptor_, POLLOUT, 0};
        const int ready = poll(&entry, 1, whole_ms(left));
        // A hung-up descriptor polls ready at once; waiting on it again would spin.
        if (ready > 0 && hang_up_in(entry.revents)) {
            lose(EIO, "the device hung up");
            return 0;
        }
    }
}

std::size_t PosixSerialDevice::kernel_queued() const {
    int queued = 0;
    // A device that cannot tell leaves the judgement to the estimate alone.
    if (ioctl(descriptor_, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

Status PosixSerialDevice::set_parameters(const LineParameters& parameters) {
    if (descriptor_ < 0) {
        return SystemError{EBADF, "serial port: not open"};
    }
    Status configured = configure(descriptor_, path_, parameters, false);
    keep_settings_ = keep_settings_ || configured.ok();
    if (configured) {
        line_.set_line(parameters);
    }
    return configured;
}

std::uint64_t PosixSerialDevice::overruns() {
    if (descriptor_ < 0) {
        return last_overruns_;
    }
    serial_icounter_struct counters{};
    if (ioctl(descriptor_, TIOCGICOUNT, &counters) == 0) {
        last_overruns_ = static_cast<std::uint64_t>(counters.overrun) +
                         static_cast<std::uint64_t>(counters.buf_overrun);
    }
    return last_overruns_;
}

int PosixSerialDevice::wait_descriptor() const {
    return descriptor_;
}

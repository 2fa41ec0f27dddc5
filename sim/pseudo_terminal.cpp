/*
 * Opens a pseudo-terminal pair and owns both descriptors until the object is destroyed or moved
 * from, with -1 marking one that is not held. open() builds the pair in a local object, so a step
 * that fails can simply return: the destructor closes what was opened so far.
 */
#include "sim/pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// errno is copied first, because building the message may change it.
SystemError error_of(const char* what) {
    const int code = errno;
    return SystemError{code, std::string("pseudo-terminal: ") + what + ": " + std::strerror(code)};
}

} // namespace

// Both descriptors start at -1 from their initialisers, so the close() inside the assignment has
// nothing to close.
PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept {
    *this = std::move(other);
}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        close();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::exchange(other.slave_, -1);
        slave_path_ = std::move(other.slave_path_);
    }
    return *this;
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

void PseudoTerminal::close() {
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
    master_ = -1;
    slave_ = -1;
}

Result<PseudoTerminal> PseudoTerminal::open() {
    PseudoTerminal terminal;
    terminal.master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal.master_ < 0) {
        return error_of("cannot be created");
    }
    // The slave can be opened only after it has been granted and unlocked.
    if (grantpt(terminal.master_) != 0 || unlockpt(terminal.master_) != 0) {
        return error_of("cannot be unlocked");
    }
    char name[128] = {};
    if (ptsname_r(terminal.master_, name, sizeof name) != 0) {
        return error_of("has no slave name");
    }
    terminal.slave_path_ = name;
    terminal.slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.slave_ < 0) {
        return error_of("slave cannot be opened");
    }
    termios settings{};
    if (tcgetattr(terminal.slave_, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(terminal.slave_, TCSANOW, &settings);
    }
    return terminal;
}

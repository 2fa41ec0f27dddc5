#include "platform/line_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

SystemError error_of(const std::string& path, std::string_view doing, int code) {
    return SystemError{code, path + ": cannot " + std::string(doing) + ": " + std::strerror(code)};
}

/// Closes the descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

Status FileLineLog::append(std::string_view header, std::string_view line) {
    Descriptor file{::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        return error_of(path_, "open it", errno);
    }
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) {
        return error_of(path_, "examine it", errno);
    }
    std::string text;
    if (before.st_size == 0) {
        text = header;
    }
    text += line;
    ssize_t written = -1;
    do {
        written = operations_.write(file.fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(text.size())) {
        const int code = written < 0 ? errno : ENOSPC;
        if (written > 0) {
            // A part of the line went in: take it out again, so the file holds whole lines.
            (void)::ftruncate(file.fd, before.st_size);
        }
        return error_of(path_, "write to it", code);
    }
    if (operations_.fsync(file.fd) != 0) {
        const int code = errno;
        // The line is reported as not logged, so it must not stay to be found later.
        (void)::ftruncate(file.fd, before.st_size);
        return error_of(path_, "flush it to the disk", code);
    }
    const int descriptor = file.fd;
    file.fd = -1;
    if (::close(descriptor) != 0) {
        return error_of(path_, "close it", errno);
    }
    return Done{};
}

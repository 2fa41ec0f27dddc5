#include "platform/line_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

SystemError error_of(const std::string& path, std::string_view doing, int code) {
    return SystemError{code, path + ": cannot " + std::string(doing) + ": " + std::strerror(code)};
}

SystemError other_header(const std::string& path) {
    return SystemError{EPROTO, path + ": cannot append to it: its header differs"};
}

/// Closes the descriptor when it goes (which also gives up its lock).
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

Status lock(const std::string& path, int descriptor) {
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return error_of(path, "lock it", errno);
        }
    }
    return Done{};
}

/// Whether the file of `size` bytes starts with the header (an empty one always does).
Result<bool> begins_with(const std::string& path, int descriptor, off_t size,
                         std::string_view header) {
    if (size == 0) {
        return true;
    }
    if (size < static_cast<off_t>(header.size())) {
        return false;
    }
    std::string start(header.size(), '\0');
    std::size_t done = 0;
    while (done < start.size()) {
        const ssize_t count =
            ::pread(descriptor, start.data() + done, start.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return error_of(path, "read it", errno);
        }
        if (count == 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return start == header;
}

} // namespace

Status FileLineLog::append(std::string_view header, std::string_view line) {
    // Read and write: the header of a file that holds lines is read back under the lock.
    Descriptor file{::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        return error_of(path_, "open it", errno);
    }
    if (Status locked = lock(path_, file.fd); !locked) {
        return locked;
    }
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) {
        return error_of(path_, "examine it", errno);
    }
    const Result<bool> ours = begins_with(path_, file.fd, before.st_size, header);
    if (!ours) {
        return ours.error();
    }
    if (!ours.value()) {
        return other_header(path_);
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
            // A part of the line went in after the last whole line; nobody else writes
            // while the lock is held, so cutting back to that end cuts only this part.
            (void)::ftruncate(file.fd, before.st_size);
        }
        return error_of(path_, "write to it", code);
    }
    if (operations_.fsync(file.fd) != 0) {
        return error_of(path_, "flush it to the disk", errno);
    }
    const int descriptor = file.fd;
    file.fd = -1;
    if (::close(descriptor) != 0) {
        return error_of(path_, "close it", errno);
    }
    return Done{};
}

Status FileLineLog::check(std::string_view header) const {
    Descriptor file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return errno == ENOENT ? Status(Done{}) : Status(error_of(path_, "open it", errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        return error_of(path_, "examine it", errno);
    }
    const Result<bool> ours = begins_with(path_, file.fd, status.st_size, header);
    if (!ours) {
        return ours.error();
    }
    return ours.value() ? Status(Done{}) : Status(other_header(path_));
}

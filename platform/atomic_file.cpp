#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The test seam's budget of bytes that may still be written; empty when no failure is due.
std::optional<std::size_t> injected_budget;

SystemError error_of(int code, const std::string& thing, const char* doing) {
    return SystemError{code, thing + ": " + doing + ": " + std::strerror(code)};
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for: a symbolic link is replaced by what it points at, so that
// renaming over it replaces the file and not the link.
std::string target_of(const std::string& path) {
    struct stat link_status {};
    if (lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return resolved;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// write(2) with the test seam in front of it.
ssize_t write_some(int descriptor, const char* data, std::size_t size) {
    if (injected_budget) {
        if (*injected_budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        size = std::min(size, *injected_budget);
    }
    const ssize_t written = ::write(descriptor, data, size);
    if (written > 0 && injected_budget) {
        *injected_budget -= static_cast<std::size_t>(written);
    }
    return written;
}

bool write_all(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write_some(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

struct TemporaryFile {
    std::string path;
    int descriptor = -1;
};

// A fresh name beside the target, created exclusively so that nothing else is clobbered;
// the mode 0666 lets the umask decide a new file's permissions as it would for any file.
Result<TemporaryFile> create_temporary(const std::string& target) {
    const std::string base = target + ".tmp" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        TemporaryFile file{base + std::to_string(attempt), -1};
        file.descriptor = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.descriptor >= 0) {
            return file;
        }
        if (errno != EEXIST) {
            return error_of(errno, directory_of(target), "cannot create a file there");
        }
    }
    return error_of(EEXIST, directory_of(target), "no free temporary name");
}

void sync_directory(const std::string& directory) {
    // Makes the rename itself durable; the new contents are already safe on disk, so a
    // directory that refuses this is no reason to report the save as failed.
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

Status fill_and_replace(TemporaryFile& file, const std::string& target, const std::string& text) {
    struct stat old_status {};
    if (::stat(target.c_str(), &old_status) == 0) {
        if (!S_ISREG(old_status.st_mode)) {
            return error_of(EISDIR, target, "not a regular file");
        }
        ::fchmod(file.descriptor, old_status.st_mode & 07777);
    }
    if (!write_all(file.descriptor, text)) {
        return error_of(errno, target, "cannot write");
    }
    if (::fsync(file.descriptor) != 0) {
        return error_of(errno, target, "cannot flush to disk");
    }
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    if (::close(descriptor) != 0) {
        return error_of(errno, target, "cannot close");
    }
    if (::rename(file.path.c_str(), target.c_str()) != 0) {
        return error_of(errno, target, "cannot replace");
    }
    sync_directory(directory_of(target));
    return Done{};
}

} // namespace

Status write_text_file(const std::string& path, const std::vector<std::string>& lines) {
    if (path.empty()) {
        return error_of(ENOENT, "(no name)", "cannot write");
    }
    const std::string target = target_of(path);
    auto created = create_temporary(target);
    if (!created) {
        return created.error();
    }
    TemporaryFile& file = created.value();
    Status status = fill_and_replace(file, target, text_of(lines));
    if (!status) {
        if (file.descriptor >= 0) {
            ::close(file.descriptor);
        }
        ::unlink(file.path.c_str());
    }
    return status;
}

InjectedWriteFailure::InjectedWriteFailure(std::size_t bytes_before_failure) {
    injected_budget = bytes_before_failure;
}

InjectedWriteFailure::~InjectedWriteFailure() {
    injected_budget.reset();
}

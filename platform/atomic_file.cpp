#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/file_names.h"

namespace {

SystemError error_of(int code, const std::string& thing, const char* doing) {
    return SystemError{code, thing + ": " + doing + ": " + std::strerror(code)};
}

// The temporary file of the save in progress, for the signal handler: it may read only
// plain memory and a sig_atomic_t, so the path is kept as characters, and `active` is set
// only while the file exists under that name and is ours.
struct PendingTemporary {
    char path[PATH_MAX + 32] = {};
    volatile sig_atomic_t active = 0;
};
PendingTemporary pending;

void note_pending_path(const std::string& path) {
    pending.active = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const std::size_t length = std::min(path.size(), sizeof pending.path - 1);
    std::memcpy(pending.path, path.data(), length);
    pending.path[length] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void set_pending_active(bool active) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.active = active ? 1 : 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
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

Status write_all(FileOperations& operations, int descriptor, const std::string& target,
                 std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            operations.write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return error_of(written == 0 ? EIO : errno, target, "cannot write");
        }
        done += static_cast<std::size_t>(written);
    }
    return Done{};
}

// Writes, flushes and closes; the descriptor is closed whatever happens.
Status fill(FileOperations& operations, int descriptor, const std::string& target,
            std::string_view bytes) {
    Status status = write_all(operations, descriptor, target, bytes);
    if (status.ok() && operations.fsync(descriptor) != 0) {
        status = error_of(errno, target, "cannot flush to disk");
    }
    if (::close(descriptor) != 0 && status.ok()) {
        status = error_of(errno, target, "cannot close");
    }
    return status;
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
        note_pending_path(file.path);
        file.descriptor = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.descriptor >= 0) {
            set_pending_active(true);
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

// The replacement takes the old file's mode, and its owner and group where the process
// may give them (a plain write would not change them either).
void take_over_attributes(int descriptor, const struct stat& old_status) {
    ::fchmod(descriptor, old_status.st_mode & 07777);
    struct stat new_status {};
    if (::fstat(descriptor, &new_status) == 0 &&
        (new_status.st_uid != old_status.st_uid || new_status.st_gid != old_status.st_gid)) {
        static_cast<void>(::fchown(descriptor, old_status.st_uid, old_status.st_gid));
    }
}

Status replace_with_temporary(FileOperations& operations, TemporaryFile& file,
                              const std::string& target, const struct stat* old_status,
                              std::string_view bytes) {
    if (old_status != nullptr) {
        take_over_attributes(file.descriptor, *old_status);
    }
    Status status = fill(operations, file.descriptor, target, bytes);
    if (status.ok() && ::rename(file.path.c_str(), target.c_str()) != 0) {
        status = error_of(errno, target, "cannot replace");
    }
    if (!status.ok()) {
        ::unlink(file.path.c_str());
    }
    set_pending_active(false);
    if (status.ok()) {
        sync_directory(directory_of(target));
    }
    return status;
}

// The fallback where no temporary file can be made: what a plain write does. The type
// is checked on the descriptor before anything is truncated.
Status write_in_place(FileOperations& operations, const std::string& target,
                      std::string_view bytes) {
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return error_of(errno, target, "cannot open for writing");
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return error_of(EINVAL, target, "not a regular file");
    }
    if (::ftruncate(descriptor, 0) != 0) {
        const int code = errno;
        ::close(descriptor);
        return error_of(code, target, "cannot truncate");
    }
    return fill(operations, descriptor, target, bytes);
}

// What a plain write would refuse: anything but a regular file, a file the process may
// not write, and a new file in a folder that does not exist.
// `stat_error` is what stat(2) of the target failed with, 0 when it exists.
Status check_allowed(FileOperations& operations, const std::string& target, int stat_error,
                     const struct stat& old_status) {
    if (stat_error != 0) {
        if (stat_error != ENOENT) {
            return error_of(stat_error, target, "cannot write");
        }
        struct stat folder_status {};
        const std::string folder = directory_of(target);
        if (::stat(folder.c_str(), &folder_status) != 0) {
            return error_of(errno, folder, "cannot create a file there");
        }
        return Done{};
    }
    if (!S_ISREG(old_status.st_mode)) {
        return error_of(S_ISDIR(old_status.st_mode) ? EISDIR : EINVAL, target,
                        "not a regular file");
    }
    if (!operations.may_write(target)) {
        return error_of(EACCES, target, "cannot write");
    }
    return Done{};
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

} // namespace

bool FileOperations::may_write(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

ssize_t FileOperations::write(int descriptor, const char* data, std::size_t size) {
    return ::write(descriptor, data, size);
}

int FileOperations::fsync(int descriptor) {
    return ::fsync(descriptor);
}

FileOperations& system_file_operations() {
    static FileOperations real;
    return real;
}

Status write_whole_file(const std::string& path, std::string_view bytes,
                        FileOperations& operations) {
    if (path.empty()) {
        return error_of(ENOENT, "(no name)", "cannot write");
    }
    const std::string target = target_of(path);
    struct stat old_status {};
    const bool exists = ::stat(target.c_str(), &old_status) == 0;
    const int stat_error = exists ? 0 : errno;
    if (Status allowed = check_allowed(operations, target, stat_error, old_status); !allowed) {
        return allowed;
    }
    const std::string folder = directory_of(target);
    if (operations.may_write(folder)) {
        auto created = create_temporary(target);
        if (created) {
            return replace_with_temporary(operations, created.value(), target,
                                          exists ? &old_status : nullptr, bytes);
        }
        // Only a folder that refuses new entries makes a write in place the better choice;
        // after any other failure (no room, say) a write in place could lose the old file.
        const int code = created.error().code;
        if (!exists || (code != EACCES && code != EPERM)) {
            return created.error();
        }
    } else if (!exists) {
        return error_of(EACCES, folder, "cannot create a file there");
    }
    return write_in_place(operations, target, bytes);
}

Status write_text_file(const std::string& path, const std::vector<std::string>& lines,
                       FileOperations& operations) {
    return write_whole_file(path, text_of(lines), operations);
}

void remove_temporary_file_after_signal() {
    if (pending.active != 0) {
        ::unlink(pending.path);
        pending.active = 0;
    }
}

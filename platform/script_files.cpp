/*
 * Gives a script's input a name under /proc/self/fd, so that readers which take names reach the
 * very file held open here. open_as_written holds the regular file at an exact path, while copy_of
 * drains a stream into an anonymous memory file; both give a HeldFile, which owns the descriptor
 * and closes it in its destructor. Output lines are joined into one text and go through write_all,
 * which also fills the memory copy. Failures come back as values built by error_for.
 */
#include "platform/script_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::size_t largest_standard_input = 64 * 1024 * 1024;

// With no reason given, the system's text for the code fills in, as in "a.hex: No such file or
// directory".
SystemError error_for(int code, std::string_view name, std::string_view reason = {}) {
    std::string what(name);
    what += ": ";
    what += reason.empty() ? std::strerror(code) : std::string(reason);
    return SystemError{code, what};
}

Status write_all(int descriptor, std::string_view bytes, std::string_view shown) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 sets no errno, so EIO is reported; retrying it instead could loop for ever.
        if (count <= 0) {
            return error_for(count < 0 ? errno : EIO, shown, "cannot write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return Done{};
}

} // namespace

HeldFile::HeldFile(int descriptor)
    : descriptor_(descriptor), path_("/proc/self/fd/" + std::to_string(descriptor)) {}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    // The emptied source must not close the descriptor in its destructor, since the number now
    // belongs to this object.
    other.descriptor_ = -1;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    // Without this check a self-move would close the descriptor and then mark it as gone.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.descriptor_;
        path_ = std::move(other.path_);
        other.descriptor_ = -1;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

Result<HeldFile> HeldFile::open_as_written(std::string_view name) {
    if (name.empty()) {
        return error_for(ENOENT, name, "no file name");
    }
    // Without blocking: a FIFO with no writer would otherwise hold the open for ever.
    const std::string path(name);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return error_for(errno, name);
    }
    // Owned from here on, so the failing return below closes the descriptor too.
    HeldFile held(descriptor);
    struct stat information {};
    // A folder also opens read-only, so the type has to be checked. Asking the descriptor rather
    // than the path judges the file that is really held.
    if (::fstat(descriptor, &information) != 0 || !S_ISREG(information.st_mode)) {
        return error_for(EINVAL, name, "not a regular file");
    }
    return held;
}

Result<HeldFile> HeldFile::copy_of(int descriptor, std::string_view shown,
                                   std::size_t largest_size) {
    const int memory = ::memfd_create("morvex-input", MFD_CLOEXEC);
    if (memory < 0) {
        return error_for(errno, shown, "cannot keep a copy");
    }
    HeldFile held(memory);
    char buffer[64 * 1024];
    std::size_t total = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return error_for(errno, shown, "cannot read");
        }
        if (count == 0) {
            return held;
        }
        total += static_cast<std::size_t>(count);
        // Checked before the chunk is written, so the copy never outgrows the limit; a stream of
        // exactly largest_size bytes still passes.
        if (total > largest_size) {
            return error_for(EFBIG, shown, "too large");
        }
        const Status copied =
            write_all(memory, std::string_view(buffer, static_cast<std::size_t>(count)), shown);
        if (!copied.ok()) {
            return copied.error();
        }
    }
}

Result<HeldFile> HeldFile::copy_of_standard_input() {
    return copy_of(STDIN_FILENO, "standard input", largest_standard_input);
}

Result<std::string> absolute_path_as_written(std::string_view name) {
    if (name.empty()) {
        return error_for(ENOENT, name, "no file name");
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(name), error);
    if (error) {
        return error_for(error.value(), name);
    }
    // Works on the text alone: "/a/../b" becomes "/b" even where "a" is a symbolic link.
    return absolute.lexically_normal().string();
}

Status write_text_lines(int descriptor, const std::vector<std::string>& lines,
                        std::string_view shown) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return write_all(descriptor, text, shown);
}

Status write_text_to_standard_output(const std::vector<std::string>& lines) {
    return write_text_lines(STDOUT_FILENO, lines, "standard output");
}

#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

/// For tests: the real calls, except that a path in `refused` (or ending in "/" and one of
/// them) may not be written, the writes fail with ENOSPC once `budget` bytes have gone (no
/// budget: never), `during_write` runs at the first write, and fsync fails with
/// `fsync_error` when that is set. Every fsync notes the size of its file in `synced_sizes`.
struct ScriptedFileOperations : FileOperations {
    std::set<std::string> refused;
    std::optional<std::size_t> budget;
    std::function<void()> during_write;
    std::optional<int> fsync_error;
    std::vector<off_t> synced_sizes;

    int fsync(int descriptor) override {
        struct stat status {};
        synced_sizes.push_back(::fstat(descriptor, &status) == 0 ? status.st_size : -1);
        if (fsync_error) {
            errno = *fsync_error;
            return -1;
        }
        return FileOperations::fsync(descriptor);
    }

    bool may_write(const std::string& path) override {
        return !is_refused(path) && FileOperations::may_write(path);
    }
    ssize_t write(int descriptor, const char* data, std::size_t size) override {
        if (during_write) {
            std::exchange(during_write, nullptr)();
        }
        if (budget) {
            if (*budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            size = std::min(size, *budget);
            *budget -= size;
        }
        return FileOperations::write(descriptor, data, size);
    }

  private:
    bool is_refused(const std::string& path) const {
        return std::any_of(refused.begin(), refused.end(), [&path](const std::string& name) {
            return path == name || path.ends_with("/" + name);
        });
    }
};

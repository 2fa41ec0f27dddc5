#pragma once

// The fuzz targets that read a file share one scratch file for the whole run, unlinked at
// once so that no run leaves it behind; the code under test reaches it through the
// process's descriptor link (/proc/self/fd/N).

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

inline int scratch_descriptor() {
    static const int descriptor = [] {
        char pattern[] = "/tmp/morvex-fuzz-XXXXXX";
        const int created = ::mkstemp(pattern);
        if (created < 0) {
            std::abort();
        }
        ::unlink(pattern);
        return created;
    }();
    return descriptor;
}

/// The scratch file's contents become the bytes.
inline void rewrite_scratch(std::string_view bytes) {
    const int descriptor = scratch_descriptor();
    if (::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

/// The scratch file's name for code that opens files by name.
inline const std::string& scratch_path() {
    static const std::string path = "/proc/self/fd/" + std::to_string(scratch_descriptor());
    return path;
}

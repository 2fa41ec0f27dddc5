#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/system_error.h"

/// Writes the lines as a text file at path, each ended with CR LF, without ever leaving a
/// half-written file under that name: the text goes to a temporary file in the same
/// directory, is flushed to the disk, and only then replaces the target in one rename.
/// On any failure the temporary file is removed and whatever stood at path before (a
/// file, or nothing) is left exactly as it was. A file that is replaced keeps its
/// permission bits; a new one gets the usual 0666 less the umask. A symbolic link at
/// path is followed, so the file it names is replaced and the link stays.
Status write_text_file(const std::string& path, const std::vector<std::string>& lines);

/// Test seam: while an object of this type lives, write_text_file's writes fail with
/// ENOSPC (disk full) once the given number of bytes has been written, as a full disk
/// would make them fail part-way. Single-threaded use only; not for product code.
class InjectedWriteFailure {
  public:
    explicit InjectedWriteFailure(std::size_t bytes_before_failure);
    ~InjectedWriteFailure();
    InjectedWriteFailure(const InjectedWriteFailure&) = delete;
    InjectedWriteFailure& operator=(const InjectedWriteFailure&) = delete;
};

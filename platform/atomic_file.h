#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

/// The system calls that decide and carry out a save or a log line, behind one interface
/// so that a test can refuse a permission (the tests run as root, whom access(2) never
/// refuses), fail a write part-way as a full disk would, or fail the flush to the disk.
/// The base class makes the real calls.
class FileOperations {
  public:
    virtual ~FileOperations() = default;
    /// access(2) with W_OK: whether this process may write the file, or create entries
    /// in the folder, at path.
    virtual bool may_write(const std::string& path);
    /// write(2).
    virtual ssize_t write(int descriptor, const char* data, std::size_t size);
    /// fsync(2).
    virtual int fsync(int descriptor);
};

/// The real calls; stateless.
FileOperations& system_file_operations();

/// Writes the bytes as the whole file at path, honouring permissions as a plain write
/// would, and never leaving a half-written file under that name where it can help it:
/// - a file the process may not write, or anything but a regular file, is refused and
///   left untouched;
/// - otherwise the bytes go to a temporary file beside the target (NAME.tmpPID-N), are
///   flushed to the disk, and replace the target in one rename; a replaced file keeps its
///   permission bits and, where the process may set them, its owner and group; a new one
///   gets 0666 less the umask;
/// - where the folder refuses a temporary file (its permissions) but the file itself is
///   writable, the file is written in place (a failure part-way then leaves it partly
///   written); any other failure to create the temporary file is reported.
/// On a failure before the rename, the temporary file is removed and the target is as
/// it was. A symbolic link at path is followed, so the file it names is replaced and the
/// link stays.
Status write_whole_file(const std::string& path, std::string_view bytes,
                        FileOperations& operations = system_file_operations());

/// write_whole_file of the lines as a text file, each ended with CR LF.
Status write_text_file(const std::string& path, const std::vector<std::string>& lines,
                       FileOperations& operations = system_file_operations());

/// For the terminating-signal handler, async-signal-safe: removes the temporary file of a
/// save that is in progress (being written or flushed), so that a killed save leaves the
/// old file alone and no temporary file beside it.
void remove_temporary_file_after_signal();

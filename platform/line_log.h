#pragma once

#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/system_error.h"

/// A log file that only ever grows by whole lines, so that a reader (or a crash) never
/// finds half a line in it, and that several processes may append to at once.
class LineLog {
  public:
    virtual ~LineLog() = default;
    /// Appends the line (which ends in its line end), preceded by the header when the file
    /// is new or empty, and flushes it to the disk. A file that already holds lines must
    /// begin with this header: one of another layout is refused and left as it is. On
    /// failure the error names the file and the reason; a line the disk did not take
    /// whole is not left in part (a failed flush may leave it whole, and says so).
    virtual Status append(std::string_view header, std::string_view line) = 0;
};

/// The log at a path, shared by every process that names it. The file is opened for
/// every line (so a folder that goes away, or comes back, is noticed at once) in append
/// mode and held under an exclusive advisory lock (flock) while its header is looked at,
/// the line (with the header, when the file is empty) goes in with one write, and it is
/// flushed with one fsync; then it is closed. Other writers wait for the lock, so two
/// that start on an empty file do not both write the header, and a short write is cut
/// back to where the file ended before it, which under the lock is the end of another
/// writer's whole line. A failed flush is reported and cuts nothing: the line stays, as
/// the lines of others after it may. New files get 0666 less the umask. The writes and
/// the flush go through the operations, which must outlive the log.
class FileLineLog final : public LineLog {
  public:
    explicit FileLineLog(std::string path, FileOperations& operations = system_file_operations())
        : path_(std::move(path)), operations_(operations) {}
    Status append(std::string_view header, std::string_view line) override;
    /// Whether lines can go in under this header: a missing or empty file, or one that
    /// begins with the header, passes; the reasons append would refuse fail. Creates
    /// nothing.
    Status check(std::string_view header) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    FileOperations& operations_;
};

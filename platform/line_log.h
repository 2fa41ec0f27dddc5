#pragma once

#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/system_error.h"

/// A log file that only ever grows by whole lines, so that a reader (or a crash) never
/// finds half a line in it.
class LineLog {
  public:
    virtual ~LineLog() = default;
    /// Appends the line (which ends in its line end), preceded by the header when the file
    /// is new or empty, and flushes it to the disk. On failure nothing of it stays in the
    /// file and the error names the file and the reason.
    virtual Status append(std::string_view header, std::string_view line) = 0;
};

/// The log at a path. The file is opened for every line (so a folder that goes away, or
/// comes back, is noticed at once), written with one write in append mode, flushed with
/// one fsync and closed again; a short write, or a line whose flush failed, is cut back
/// off. New files get 0666 less the umask. The writes and the flush go through the
/// operations, which must outlive the log.
class FileLineLog final : public LineLog {
  public:
    explicit FileLineLog(std::string path, FileOperations& operations = system_file_operations())
        : path_(std::move(path)), operations_(operations) {}
    Status append(std::string_view header, std::string_view line) override;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    FileOperations& operations_;
};

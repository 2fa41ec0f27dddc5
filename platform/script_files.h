#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

// Files as a script names them. A script's name is a POSIX path taken exactly as written:
// no case folding, and '\' is a character of the name, not a separator. The readers of
// file_names.h take DOS-style names, so a file is held open here and handed to them as a
// name that resolves to exactly that open file.

/// A regular file (or a copy of a stream in memory) held open until the object goes.
class HeldFile {
  public:
    /// The regular file at exactly this path. A missing file, anything but a regular file
    /// and a file that does not open fail without blocking; the error names the path.
    static Result<HeldFile> open_as_written(std::string_view name);

    /// Everything read from the descriptor up to its end (or at most `largest_size` bytes,
    /// else it fails), held as a file in memory; `shown` names the stream in errors. Blocks
    /// until the stream ends, as a pipe's reader does.
    static Result<HeldFile> copy_of(int descriptor, std::string_view shown,
                                    std::size_t largest_size);
    /// copy_of the standard input, at most 64 MiB.
    static Result<HeldFile> copy_of_standard_input();

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    /// A name under which the DOS-style readers open exactly this file, while it is held.
    const std::string& path() const { return path_; }

  private:
    explicit HeldFile(int descriptor);

    int descriptor_ = -1;
    std::string path_;
};

/// The absolute, lexically normalised form of a path taken as written (the file need not
/// exist): the name a new file is written under.
Result<std::string> absolute_path_as_written(std::string_view name);

/// Writes the lines, each ended with CR LF, to the descriptor, retrying short writes;
/// `shown` names the stream in the error.
Status write_text_lines(int descriptor, const std::vector<std::string>& lines,
                        std::string_view shown);
/// write_text_lines to the standard output.
Status write_text_to_standard_output(const std::vector<std::string>& lines);

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

// DOS-style file names on a POSIX file system. The controller upper-cases the names it is
// given, so every name is resolved case-insensitively, one path component at a time, an
// entry spelt exactly as asked winning over one that differs only in case. '/' separates
// components and '\' is accepted as a separator too. Only regular files are ever read: a
// directory, FIFO or device behaves as a file that does not open, so nothing can block.

/// The separator the controller writes into the names it shows.
inline constexpr char path_separator = '/';

/// '/' or '\'.
constexpr bool is_path_separator(char character) {
    return character == '/' || character == '\\';
}

/// The longest text line the readers keep; the rest of a longer line is skipped.
inline constexpr std::size_t max_text_line = 255;

/// The end-of-file mark of DOS text files (Ctrl-Z): nothing after it is read.
inline constexpr char end_of_file_mark = 0x1A;

/// The path of the existing entry that the name stands for. Fails with ENOENT when a
/// component matches no entry (exactly or ignoring case); several entries that differ only
/// in case give the exact one, else the first in byte order. "." and ".." are kept as
/// they are; an empty name does not resolve.
Result<std::string> resolve_existing(std::string_view name);

/// As resolve_existing for every component but the last, which keeps the name's own
/// spelling when no entry matches it: the path under which a new file would be created.
Result<std::string> resolve_for_creation(std::string_view name);

/// The absolute path of a name (resolved as for creation, made absolute against the
/// working directory and lexically normalised); the file need not exist.
Result<std::string> absolute_path(std::string_view name);

/// Succeeds when the name resolves to a regular file that can be opened for reading.
Status check_readable_file(std::string_view name);

/// The first `limit` bytes (fewer when the file is shorter) of the regular file that the
/// name resolves to. Anything but a regular file, a file that does not open for reading,
/// and a file larger than `largest_size` bytes fail at once, without blocking.
Result<std::string> read_file_head(std::string_view name, std::size_t limit,
                                   std::size_t largest_size);

/// Case-insensitive match of a DOS wildcard: '*' any run of characters, '?' any one.
bool wildcard_match(std::string_view pattern, std::string_view name);

/// The names of the directory entries of every kind (files, directories, others) that match
/// the pattern's last component (for example
/// "*.HEX" or "LAB/*.ENC", the directory part resolved as above), without the directory
/// part, in name order (ignoring case, ties in byte order).
Result<std::vector<std::string>> find_files(std::string_view pattern);

/// A text file read one line at a time in bounded memory. Lines end at LF, with or without
/// CR before it; a line longer than max_text_line characters is cut to that length and the
/// rest of it skipped; the file ends at its physical end or at the first end-of-file mark.
class TextFileReader {
  public:
    /// Opens the regular file that the name resolves to. A name that does not resolve, or
    /// resolves to anything but a regular file, fails without blocking.
    static Result<TextFileReader> open(std::string_view name);

    TextFileReader(TextFileReader&& other) noexcept;
    TextFileReader& operator=(TextFileReader&& other) noexcept;
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;
    ~TextFileReader();

    /// The next line into `line`: true when there was one, false at the end of the text.
    /// A failing read reports the system error; the reader then stays at its end.
    Result<bool> read_line(std::string& line);

    /// Releases the file; later reads find the end. Harmless when already closed.
    void close();

  private:
    TextFileReader(int descriptor, std::string name);
    Status fill_buffer();

    static constexpr std::size_t buffer_size = 64 * 1024;

    int descriptor_ = -1;
    std::string name_;
    std::unique_ptr<char[]> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

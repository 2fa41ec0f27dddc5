/*
 * Turns names in any case and with either separator into paths of real directory entries, and
 * reads regular files through them. One walk from left to right, each component matched inside the
 * directory found so far, serves existing names, new names and absolute paths. Both readers and
 * the readability check open through one helper that resolves, checks the type and hands back a
 * descriptor its caller must close. Failures travel back as error values that carry the name as it
 * was given.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// Folds A to Z alone, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, match only themselves.
char lower_ascii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// The sizes are compared first because std::equal reads as many characters from the right as the
// left one has.
bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
}

// The byte-order tie-break gives names that differ only in case a fixed place: A.HEX comes before
// a.hex whatever order the directory gave them in.
bool name_order(const std::string& left, const std::string& right) {
    const auto folded = std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char a, char b) { return lower_ascii(a) < lower_ascii(b); });
    // A false folded means either that right sorts first or that the names are equal but for case;
    // just the second goes on to the byte comparison.
    if (folded || !equal_ignoring_case(left, right)) {
        return folded;
    }
    return left < right;
}

// Keeps the code for callers that test it; the text is the name and then the given reason, or the
// system's own words when there is none.
SystemError error_for(int code, std::string_view name, std::string_view reason = {}) {
    std::string what(name);
    what += ": ";
    what += reason.empty() ? std::strerror(code) : std::string(reason);
    return SystemError{code, what};
}

// Empty pieces vanish, so "/a//b/" gives a and b. The leading separator is lost with them, and the
// caller must look at the name itself to tell whether it was absolute.
std::vector<std::string> split_components(std::string_view name) {
    std::vector<std::string> components;
    std::string current;
    for (char character : name) {
        if (is_path_separator(character)) {
            if (!current.empty()) {
                components.push_back(current);
            }
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.empty()) {
        components.push_back(current);
    }
    return components;
}

// An empty directory stands for the working directory and the root already ends in its slash, so
// "" and "a" give "a", and "/" and "a" give "/a".
std::string join(const std::string& directory, const std::string& entry) {
    if (directory.empty()) {
        return entry;
    }
    return directory.back() == '/' ? directory + entry : directory + "/" + entry;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as an entry.
bool entry_exists(const std::string& path) {
    struct stat information {};
    return ::lstat(path.c_str(), &information) == 0;
}

/// The names in a directory; an unreadable directory lists nothing.
std::vector<std::string> directory_entries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(directory.empty() ? "." : directory.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    return names;
}

// Trying the exact spelling first lets it win and saves reading the directory. It also works in a
// directory that may be searched but not listed, where a name in the wrong case finds nothing.
std::optional<std::string> match_in_directory(const std::string& directory,
                                              const std::string& component) {
    const std::string exact = join(directory, component);
    if (component == "." || component == ".." || entry_exists(exact)) {
        return exact;
    }
    std::optional<std::string> best;
    for (const auto& entry : directory_entries(directory)) {
        // readdir promises no order, so the smallest entry is kept to make the choice repeatable:
        // with Prog.hex and pROG.hex present, PROG.HEX gives Prog.hex.
        if (equal_ignoring_case(entry, component) && (!best || entry < *best)) {
            best = entry;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return join(directory, *best);
}

// Concerns the final component alone; the ones before it must match an entry in either mode.
enum class LastComponent { must_exist, may_be_new };

// Each round extends the path by the entry's real spelling. With Lab present but no new.hex in it,
// LAB/NEW.HEX becomes Lab in the first round; the second returns Lab/NEW.HEX for creation and
// fails with ENOENT otherwise.
Result<std::string> resolve(std::string_view name, LastComponent last) {
    const auto components = split_components(name);
    if (components.empty()) {
        // A name made of separators alone is the root; it has no components, yet it is not empty.
        if (!name.empty() && is_path_separator(name.front())) {
            return std::string("/");
        }
        return error_for(ENOENT, name, "no file name");
    }
    // At least one component exists here, so the name is not empty and front() is valid.
    std::string path = is_path_separator(name.front()) ? "/" : "";
    for (std::size_t index = 0; index < components.size(); ++index) {
        const auto found = match_in_directory(path, components[index]);
        if (found) {
            path = *found;
            continue;
        }
        if (index + 1 == components.size() && last == LastComponent::may_be_new) {
            return join(path, components[index]);
        }
        return error_for(ENOENT, name);
    }
    return path;
}

// stat follows links, so a link to a regular file passes and one without a target does not.
bool is_regular_file(const std::string& path) {
    struct stat information {};
    return ::stat(path.c_str(), &information) == 0 && S_ISREG(information.st_mode);
}

/// Opens without blocking: a FIFO with no writer would otherwise hold the open forever,
/// and the type is checked again on the descriptor in case the entry changed meanwhile.
Result<int> open_regular_file(std::string_view name) {
    auto resolved = resolve_existing(name);
    if (!resolved) {
        return resolved.error();
    }
    const std::string& path = resolved.value();
    // Testing before the open means that a device or FIFO found under the name is not opened at
    // all.
    if (!is_regular_file(path)) {
        return error_for(EINVAL, name, "not a regular file");
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return error_for(errno, name);
    }
    struct stat information {};
    if (::fstat(descriptor, &information) != 0 || !S_ISREG(information.st_mode)) {
        ::close(descriptor);
        return error_for(EINVAL, name, "not a regular file");
    }
    return descriptor;
}

} // namespace

Result<std::string> resolve_existing(std::string_view name) {
    return resolve(name, LastComponent::must_exist);
}

Result<std::string> resolve_for_creation(std::string_view name) {
    return resolve(name, LastComponent::may_be_new);
}

Result<std::string> absolute_path(std::string_view name) {
    auto resolved = resolve_for_creation(name);
    if (!resolved) {
        return resolved.error();
    }
    // The overload with an error code reports a failure as a value instead of throwing.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(resolved.value(), error);
    if (error) {
        return error_for(error.value(), name);
    }
    return absolute.lexically_normal().string();
}

// Makes a real open, so that permissions count as well as the type, and closes it at once; a later
// open can still fail.
Status check_readable_file(std::string_view name) {
    auto descriptor = open_regular_file(name);
    if (!descriptor) {
        return descriptor.error();
    }
    ::close(descriptor.value());
    return Done{};
}

// The size test concerns the whole file, not the part read: with limit 265 and largest size 1000,
// a file of 301 bytes gives its first 265, while one of 1001 fails with EFBIG.
Result<std::string> read_file_head(std::string_view name, std::size_t limit,
                                   std::size_t largest_size) {
    auto opened = open_regular_file(name);
    if (!opened) {
        return opened.error();
    }
    const int descriptor = opened.value();
    struct stat information {};
    if (::fstat(descriptor, &information) != 0) {
        // Saved first, because close may change errno; the read failure below does the same.
        const int code = errno;
        ::close(descriptor);
        return error_for(code, name);
    }
    if (static_cast<unsigned long long>(information.st_size) > largest_size) {
        ::close(descriptor);
        return error_for(EFBIG, name, "too large");
    }
    std::string bytes(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        // A read may return fewer bytes than asked for, so the loop goes on behind what it has
        // until the limit or the end of the file.
        const ssize_t count = ::read(descriptor, bytes.data() + done, limit - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int code = errno;
            ::close(descriptor);
            return error_for(code, name, "cannot read");
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    bytes.resize(done);
    return bytes;
}

// star is the place of the latest star and resume the point in the name where its run ends. A
// mismatch lengthens that run by one and retries the pattern behind the star. For *.HEX and
// a.b.hex, the dot after a matches but H against b fails, so the run grows until it covers a.b and
// the rest fits.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Iterative matching with one back-track point: linear in practice, never exponential.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        // A star first: it also matches a name's own "*", but only as a star can it
        // stretch over what follows.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower_ascii(pattern[p]) == lower_ascii(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up: stars left over match an empty run, while anything else still wants a
    // character.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Wildcards count in the last component alone; a star in the directory part is an ordinary
// character. Without a separator the directory stays empty, which lists the working directory.
Result<std::vector<std::string>> find_files(std::string_view pattern) {
    const auto last_separator = pattern.find_last_of("/\\");
    std::string directory;
    std::string_view file_pattern = pattern;
    if (last_separator != std::string_view::npos) {
        const auto directory_part = pattern.substr(0, last_separator + 1);
        file_pattern = pattern.substr(last_separator + 1);
        auto resolved = resolve_existing(directory_part);
        if (!resolved) {
            return resolved.error();
        }
        directory = resolved.value();
    }
    std::vector<std::string> names;
    for (auto& entry : directory_entries(directory)) {
        // Every kind of entry is listed, directories included, as the DOS search listed
        // every attribute; only reading is restricted to regular files.
        if (wildcard_match(file_pattern, entry)) {
            names.push_back(std::move(entry));
        }
    }
    std::sort(names.begin(), names.end(), name_order);
    return names;
}

TextFileReader::TextFileReader(int descriptor, std::string name)
    : descriptor_(descriptor), name_(std::move(name)),
      buffer_(std::make_unique<char[]>(buffer_size)) {}

// The source is left with descriptor -1, so that one reader alone closes the file. The offsets
// move along with the buffer, and reading goes on at the same character.
TextFileReader::TextFileReader(TextFileReader&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)), start_(other.start_), end_(other.end_),
      at_end_(other.at_end_) {}

TextFileReader& TextFileReader::operator=(TextFileReader&& other) noexcept {
    if (this != &other) {
        // Must come before the descriptor is overwritten, or the file held until now would stay
        // open.
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        name_ = std::move(other.name_);
        buffer_ = std::move(other.buffer_);
        start_ = other.start_;
        end_ = other.end_;
        at_end_ = other.at_end_;
    }
    return *this;
}

TextFileReader::~TextFileReader() {
    close();
}

// Setting at_end_ keeps read_line away from the closed descriptor; text still in the buffer is
// given up.
void TextFileReader::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    at_end_ = true;
}

Result<TextFileReader> TextFileReader::open(std::string_view name) {
    auto descriptor = open_regular_file(name);
    if (!descriptor) {
        return descriptor.error();
    }
    return TextFileReader(descriptor.value(), std::string(name));
}

// Discards the buffer, so it may be called only once start_ has reached end_. After success, end_
// is 0 just at the physical end of the file.
Status TextFileReader::fill_buffer() {
    start_ = 0;
    end_ = 0;
    while (true) {
        const ssize_t count = ::read(descriptor_, buffer_.get(), buffer_size);
        if (count >= 0) {
            end_ = static_cast<std::size_t>(count);
            return Done{};
        }
        if (errno != EINTR) {
            return error_for(errno, name_);
        }
    }
}

// A line may span several fills, as line keeps its text while the buffer is replaced. any records
// that a character was seen, so an unended last line counts, whereas the end right after a line
// end gives false.
Result<bool> TextFileReader::read_line(std::string& line) {
    line.clear();
    bool any = false;
    bool cut = false;
    while (!at_end_) {
        if (start_ == end_) {
            const Status filled = fill_buffer();
            if (!filled) {
                close();
                return filled.error();
            }
            if (end_ == 0) {
                at_end_ = true;
                break;
            }
        }
        while (start_ < end_) {
            const char character = buffer_[start_++];
            if (character == '\n') {
                // In a cut line the last kept character comes from the middle of the text, so a CR
                // there is not part of the line end.
                if (!cut && !line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            if (character == end_of_file_mark) {
                // Stops later calls too, even with bytes left in the buffer; text in front of the
                // mark is still returned as the last line.
                at_end_ = true;
                break;
            }
            any = true;
            if (line.size() < max_text_line) {
                line += character;
            } else {
                cut = true;
            }
        }
    }
    if (!cut && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

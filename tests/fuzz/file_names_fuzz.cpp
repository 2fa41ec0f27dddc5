// Any name a user may type into a file dialogue: wildcard matching ignores case, a name
// without wildcards matches itself, and a pattern of many stars stays fast (a matcher
// that backtracks without bound shows here as a time-out); the name completion and the
// shortened path of the status line keep their shape; a text file of any content reads
// back as lines that keep within the reader's bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "buffers/hex_file_reader.h"
#include "platform/ascii_text.h"
#include "platform/file_names.h"
#include "scratch_file.h"

namespace {

std::string upper(std::string_view text) {
    return ascii_upper_case(std::string(text));
}

void check_matching(std::string_view pattern, std::string_view name) {
    const bool match = wildcard_match(pattern, name);
    if (wildcard_match(upper(pattern), upper(name)) != match) {
        __builtin_trap();
    }
    if (pattern.find_first_of("*?") == std::string_view::npos &&
        !wildcard_match(pattern, pattern)) {
        __builtin_trap();
    }
    if (!wildcard_match("*", name)) {
        __builtin_trap();
    }
}

void check_name_helpers(std::string_view name) {
    for (const std::string_view extension : {".HEX", ".ENC"}) {
        const std::string normalised = normalised_file_name(name, extension);
        if (normalised != upper(normalised) || normalised == extension ||
            normalised_file_name(normalised, extension) != normalised) {
            __builtin_trap();
        }
    }
    const std::string shortened = shorten_path(name);
    if (name.find_first_of("/\\") == std::string_view::npos
            ? shortened != name
            : !shortened.starts_with("...") || shortened.size() > name.size() + 4) {
        __builtin_trap();
    }
}

void check_text_file(std::string_view content) {
    rewrite_scratch(content);
    auto reader = TextFileReader::open(scratch_path());
    if (!reader) {
        __builtin_trap();
    }
    std::string line;
    std::size_t lines = 0;
    while (true) {
        auto more = reader.value().read_line(line);
        if (!more) {
            __builtin_trap();
        }
        if (!more.value()) {
            break;
        }
        if (line.size() > max_text_line || line.find('\n') != std::string::npos ||
            line.find(end_of_file_mark) != std::string::npos || ++lines > content.size()) {
            __builtin_trap();
        }
    }
}

} // namespace

// The input up to its first NUL is the pattern, the rest the name; the whole input is
// also the content of a text file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view pattern = input.substr(0, split);
    const std::string_view name = input.substr(std::min(split + 1, input.size()));
    check_matching(pattern, name);
    check_name_helpers(name);
    check_text_file(input);
    return 0;
}

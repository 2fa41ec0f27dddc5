// Any words on the command line: the options either parse or give a usage error that names
// the offending word; what parsed says the same when written out again and parsed anew,
// and the words left for the controller are the input's own, in their order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_options.h"

namespace {

// The words of the input, separated by NUL bytes, as the kernel hands them over.
std::vector<std::string> words_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t index = 0; index < size; ++index) {
        if (data[index] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[index]);
        }
    }
    return words;
}

std::vector<std::string> written_out(const CommandOptions& options) {
    std::vector<std::string> words;
    if (options.com1_path) {
        words.push_back("--com1=" + *options.com1_path);
    }
    if (options.com2_path) {
        words.push_back("--com2");
        words.push_back(*options.com2_path);
    }
    if (options.wire_log_path) {
        words.push_back("--wire-log=" + *options.wire_log_path);
    }
    for (const auto& [flag, name] :
         {std::pair{options.simulate, "--simulate"}, std::pair{options.help, "--help"},
          std::pair{options.version, "--version"}}) {
        if (flag) {
            words.emplace_back(name);
        }
    }
    words.emplace_back("--");
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    return words;
}

bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t next = 0;
    for (const std::string& word : whole) {
        if (next < part.size() && part[next] == word) {
            ++next;
        }
    }
    return next == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = words_of(data, size);
    const Result<CommandOptions> parsed = parse_command_options(words);
    if (!parsed) {
        bool names_a_word = false;
        // A refusal names a word as typed, or the option of a "--name=value" word.
        for (const std::string& word : words) {
            const auto equals = word.find('=');
            const std::string name =
                word.rfind("--", 0) == 0 && equals != std::string::npos && equals > 2
                    ? word.substr(0, equals)
                    : word;
            names_a_word = names_a_word || parsed.error().what.find(word) != std::string::npos ||
                           parsed.error().what.find(name) != std::string::npos;
        }
        if (!names_a_word) {
            __builtin_trap();
        }
        return 0;
    }
    const CommandOptions& options = parsed.value();
    const bool options_ended = std::find(words.begin(), words.end(), "--") != words.end();
    for (const std::string& argument : options.arguments) {
        if (!options_ended && argument.starts_with("--")) {
            __builtin_trap(); // an option left for the DOS-style reader
        }
    }
    if (!is_subsequence(options.arguments, words)) {
        __builtin_trap();
    }
    const Result<CommandOptions> reparsed = parse_command_options(written_out(options));
    if (!reparsed) {
        __builtin_trap();
    }
    const CommandOptions& again = reparsed.value();
    if (again.com1_path != options.com1_path || again.com2_path != options.com2_path ||
        again.wire_log_path != options.wire_log_path || again.simulate != options.simulate ||
        again.help != options.help || again.version != options.version ||
        again.arguments != options.arguments) {
        __builtin_trap();
    }
    return 0;
}

#include "batch/batch_options.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <charconv>

namespace {

struct OperationName {
    BatchOperation operation;
    std::string_view name;
    std::string_view file_argument; // empty: the subcommand takes no file
};

constexpr OperationName operation_names[] = {
    {BatchOperation::blank, "blank", ""},
    {BatchOperation::program, "program", "FILE"},
    {BatchOperation::verify, "verify", "FILE"},
    {BatchOperation::read, "read", "OUTFILE"},
    {BatchOperation::auto_sequence, "auto", "FILE"},
};

const OperationName& entry_of(BatchOperation operation) {
    return *std::find_if(std::begin(operation_names), std::end(operation_names),
                         [&](const OperationName& entry) { return entry.operation == operation; });
}

/// Splits "--name=value" into its two halves; a word without "=" has no value yet.
struct Word {
    std::string name;
    std::optional<std::string> value;
};

Word split(const std::string& word) {
    const auto equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) {
        return {word, std::nullopt};
    }
    return {word.substr(0, equals), word.substr(equals + 1)};
}

class Parser {
  public:
    Parser(const std::vector<std::string>& words, BatchOptions& options)
        : words_(words), options_(options) {}

    void run() {
        for (index_ = 1; index_ < words_.size() && options_.error.empty(); ++index_) {
            take(words_[index_]);
        }
    }

  private:
    std::optional<std::string> value_of(const Word& word) {
        if (word.value) {
            return word.value;
        }
        if (index_ + 1 >= words_.size()) {
            options_.error = word.name + " needs a value";
            return std::nullopt;
        }
        return words_[++index_];
    }

    bool take_valued(const Word& word) {
        struct Valued {
            std::string_view name;
            std::optional<std::string> BatchOptions::*field;
        };
        static constexpr Valued valued[] = {
            {"--port", &BatchOptions::port_path},
            {"--com1", &BatchOptions::com1_path},
            {"--com2", &BatchOptions::com2_path},
            {"--device", &BatchOptions::device},
            {"--encryption-table", &BatchOptions::encryption_table},
            {"--simulate-rom", &BatchOptions::simulate_rom},
        };
        for (const auto& option : valued) {
            if (word.name == option.name) {
                if (auto value = value_of(word)) {
                    options_.*option.field = *value;
                }
                return true;
            }
        }
        return false;
    }

    bool take_flag(const Word& word) {
        struct Flag {
            std::string_view name;
            bool BatchOptions::*field;
        };
        static constexpr Flag flags[] = {
            {"--simulate", &BatchOptions::simulate}, {"--json", &BatchOptions::json},
            {"--quiet", &BatchOptions::quiet},       {"--foreign", &BatchOptions::foreign},
            {"--help", &BatchOptions::help},         {"--header", &BatchOptions::header},
        };
        for (const auto& flag : flags) {
            if (word.name == flag.name) {
                if (word.value) {
                    options_.error = word.name + " takes no value";
                } else {
                    options_.*flag.field = true;
                }
                return true;
            }
        }
        return false;
    }

    void take_verify(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return;
        }
        if (*value == "all" || *value == "defined") {
            options_.verify_all_locations = *value == "all";
        } else {
            options_.error = "--verify takes all or defined, not " + *value;
        }
    }

    void take_encryption(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return;
        }
        if (*value == "on" || *value == "off") {
            options_.encryption_enabled = *value == "on";
        } else {
            options_.error = "--encryption takes on or off, not " + *value;
        }
    }

    void take_count(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return;
        }
        int count = 0;
        const auto [end, error] =
            std::from_chars(value->data(), value->data() + value->size(), count);
        if (error != std::errc() || end != value->data() + value->size() || count < 1) {
            options_.error = "--count takes a whole number of passes, 1 or more, not " + *value;
        } else {
            options_.count = count;
        }
    }

    void take_secure(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return;
        }
        if (*value == "rom") {
            options_.secure = SecureChoice::rom;
        } else if (*value == "encryption") {
            options_.secure = SecureChoice::encryption;
        } else {
            options_.error = "--secure takes rom or encryption, not " + *value;
        }
    }

    bool take_auto_option(const Word& word) {
        if (word.name != "--count" && word.name != "--secure") {
            return false;
        }
        if (options_.operation != BatchOperation::auto_sequence) {
            options_.error = word.name + " belongs to morvex auto";
        } else if (word.name == "--count") {
            take_count(word);
        } else {
            take_secure(word);
        }
        return true;
    }

    void take(const std::string& text) {
        const Word word = split(text);
        if (take_valued(word) || take_flag(word) || take_auto_option(word)) {
            return;
        }
        if (word.name == "--verify") {
            take_verify(word);
        } else if (word.name == "--encryption") {
            take_encryption(word);
        } else if (text.rfind("--", 0) == 0) {
            options_.error = "unknown option " + word.name;
        } else {
            take_file(text);
        }
    }

    void take_file(const std::string& text) {
        const auto& entry = entry_of(options_.operation);
        if (entry.file_argument.empty()) {
            options_.error = "morvex " + std::string(entry.name) + " takes no file (" + text + ")";
        } else if (file_taken_) {
            options_.error = "one file only (" + text + ")";
        } else {
            options_.file = text;
            file_taken_ = true;
        }
    }

    const std::vector<std::string>& words_;
    BatchOptions& options_;
    std::size_t index_ = 1;
    bool file_taken_ = false;
};

} // namespace

std::optional<BatchOperation> batch_operation_named(std::string_view word) {
    for (const auto& entry : operation_names) {
        if (entry.name == word) {
            return entry.operation;
        }
    }
    return std::nullopt;
}

std::string_view batch_operation_name(BatchOperation operation) {
    return entry_of(operation).name;
}

BatchOptions parse_batch_options(const std::vector<std::string>& words) {
    BatchOptions options;
    const auto operation = words.empty() ? std::nullopt : batch_operation_named(words.front());
    if (!operation) {
        options.error = "no subcommand";
        return options;
    }
    options.operation = *operation;
    Parser(words, options).run();
    if (options.device) {
        options.device = ascii_upper_case(*options.device);
    }
    if (options.simulate_rom && !options.simulate) {
        options.error = "--simulate-rom needs --simulate";
    }
    if (options.header && options.operation != BatchOperation::read && options.error.empty()) {
        options.error = "--header belongs to morvex read";
    }
    const auto& entry = entry_of(options.operation);
    if (options.error.empty() && !options.help && !entry.file_argument.empty() &&
        options.file.empty()) {
        options.error =
            "morvex " + std::string(entry.name) + " needs " + std::string(entry.file_argument);
    }
    return options;
}

std::string batch_usage_text(BatchOperation operation) {
    const auto& entry = entry_of(operation);
    std::string text = "usage: morvex " + std::string(entry.name);
    if (!entry.file_argument.empty()) {
        text += " " + std::string(entry.file_argument);
    }
    if (operation == BatchOperation::auto_sequence) {
        text += " [--count N] [--secure rom|encryption]";
    }
    if (operation == BatchOperation::read) {
        text += " [--header]";
    }
    text += " [options]\n"
            "\n"
            "  --port PATH              the programmer's port (or --com1 PATH, --com2 PATH)\n"
            "  --device NAME            the device type, e.g. ZT6B20 (else the configuration's)\n"
            "  --verify all|defined     which locations a verify sends (else the configuration's)\n"
            "  --encryption on|off      encryption mode for this run (else the configuration's)\n"
            "  --encryption-table FILE  an .ENC table for encrypted verify and read\n"
            "  --foreign                program a part of another brand when the programmer asks\n"
            "  --simulate               use the built-in simulated programmer\n"
            "  --simulate-rom FILE      with --simulate: the part holds this Intel HEX image\n"
            "  --json                   one JSON object a device on standard output\n"
            "  --quiet                  no progress line\n"
            "  --header                 read: the screen's save header above the records\n"
            "\n"
            "Exit status: 0 done, 1 the device failed, 2 usage, 3 file error, 4 port error,\n"
            "5 the programmer is silent or the line failed,\n"
            "130, 143, 129 ended by SIGINT, SIGTERM, SIGHUP (the transfer is ended first).\n";
    return text;
}

/*
 * Turns the words of a batch subcommand into BatchOptions, and supplies the subcommand names,
 * near-miss suggestions and usage text around that. Tables carry much of the work: one maps
 * operations to names and file arguments, two map option names to the members they fill.
 * parse_batch_options first settles the operation and a request for help, then lets Parser fill
 * the options word by word, and afterwards checks the combinations that no single word can show.
 * wants_json runs the same Parser on options of its own.
 */
#include "batch/batch_options.h"
#include "operations/serial_options.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

namespace {

struct OperationName {
    BatchOperation operation;
    std::string_view name;
    std::string_view file_argument; // empty: the subcommand takes no file
};

// A new BatchOperation needs a row here: entry_of dereferences its search result without testing
// for the end, and lookup by name, suggestions and the missing-file check read the same rows. The
// order matters too, since subcommand_near gives a tie to the earlier row.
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
    // Unset means that the value may follow as the next word; --station= gives a value that is set
    // but empty.
    std::optional<std::string> value;
};

// Only the first = of a word starting with -- divides it, so --station=a=b gives --station and
// a=b. A file named a=b.hex stays whole, and so does -p=x, which then matches no short name and is
// refused as unknown.
Word split(const std::string& word) {
    const auto equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) {
        return {word, std::nullopt};
    }
    return {word.substr(0, equals), word.substr(equals + 1)};
}

Error usage_error(std::string what) {
    return Error{EINVAL, std::move(what)};
}

// field is a pointer to a member of BatchOptions, so one routine stores each of these options, and
// a new one needs only a member and a row to be read. The text is stored unchecked; later steps
// judge it.
struct Valued {
    std::string_view name;
    std::optional<std::string> BatchOptions::*field;
    std::string_view short_name = {};
};

constexpr Valued valued_options[] = {
    {"--port", &BatchOptions::port_path, "-p"},
    {"--com1", &BatchOptions::com1_path},
    {"--com2", &BatchOptions::com2_path},
    {"--device", &BatchOptions::device, "-d"},
    {"--encryption-table", &BatchOptions::encryption_table},
    {"--simulate-rom", &BatchOptions::simulate_rom},
    {"--production-log", &BatchOptions::production_log},
    {"--station", &BatchOptions::station},
    {"--wire-log", &BatchOptions::wire_log_path},
    {"--production-db", &BatchOptions::production_db},
    {"--serial-at", &BatchOptions::serial_at},
    {"--serial-format", &BatchOptions::serial_format},
    {"--serial-start", &BatchOptions::serial_start},
    {"--serial-step", &BatchOptions::serial_step},
    {"--serial-series", &BatchOptions::serial_series},
};

struct Flag {
    std::string_view name;
    bool BatchOptions::*field;
    std::string_view short_name = {};
};

constexpr Flag flag_options[] = {
    {"--simulate", &BatchOptions::simulate}, {"--json", &BatchOptions::json},
    {"--quiet", &BatchOptions::quiet, "-q"}, {"--foreign", &BatchOptions::foreign},
    {"--help", &BatchOptions::help, "-h"},   {"--verbose", &BatchOptions::verbose, "-v"},
    {"--header", &BatchOptions::header},
};

// An empty short_name marks a row without a short form. Without the test for it, an empty word on
// the command line would match the first such row.
bool named(const Word& word, std::string_view name, std::string_view short_name) {
    return word.name == name || (!short_name.empty() && word.name == short_name);
}

/// The row of the table that the word names, or null.
template <typename Row, std::size_t size>
const Row* row_named(const Row (&table)[size], const Word& word) {
    const Row* row = std::find_if(std::begin(table), std::end(table), [&](const Row& entry) {
        return named(word, entry.name, entry.short_name);
    });
    return row == std::end(table) ? nullptr : row;
}

// A name added here also needs a branch in take_auto_option, which treats what is left as
// --stop-after-failures.
bool is_auto_option(const Word& word) {
    return word.name == "--count" || word.name == "--secure" || word.name == "--between" ||
           word.name == "--stop-after-failures";
}

/// A whole number of at least 1, the whole of the text.
std::optional<int> positive_number(const std::string& text) {
    const auto number = whole_number(text);
    // The range is checked before the cast, so nothing is cut off: with a 32-bit int, 2147483647
    // is the largest number taken, while 0 and 2147483648 are refused.
    if (!number || *number < 1 || *number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

/// Reads the words into the options up to the first one it refuses; what it read before
/// that stays in the options, for the checks that outrank the refusal.
class Parser {
  public:
    Parser(const std::vector<std::string>& words, BatchOptions& options)
        : words_(words), options_(options) {}

    Status run() {
        // Word 0 is the subcommand. The index is a member because value_of moves it on when an
        // option's value is the next word, and the loop then continues after that value.
        for (index_ = 1; index_ < words_.size(); ++index_) {
            Status taken = Done{};
            // After -- each word is a file name, so morvex verify -- -x.hex takes a file whose
            // name starts with a dash. A -- that stands where a value is expected is consumed by
            // value_of and does not end the options.
            if (options_ended_) {
                taken = take_file(words_[index_]);
            } else if (words_[index_] == "--") {
                options_ended_ = true;
            } else {
                taken = take(words_[index_]);
            }
            if (!taken) {
                return taken;
            }
        }
        return Done{};
    }

  private:
    // The next word is taken whatever it looks like: in --port --json the port becomes --json and
    // the flag is not set.
    Result<std::string> value_of(const Word& word) {
        if (word.value) {
            return *word.value;
        }
        if (index_ + 1 >= words_.size()) {
            return usage_error(word.name + " needs a value");
        }
        return words_[++index_];
    }

    Status take_valued(const Word& word, const Valued& option) {
        auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        options_.*option.field = std::move(value.value());
        return Done{};
    }

    Status take_flag(const Word& word, const Flag& flag) {
        if (word.value) {
            return usage_error(word.name + " takes no value");
        }
        options_.*flag.field = true;
        return Done{};
    }

    Status take_verify(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        const std::string& text = value.value();
        if (text != "all" && text != "defined") {
            return usage_error("--verify takes all or defined, not " + text);
        }
        options_.verify_all_locations = text == "all";
        return Done{};
    }

    Status take_encryption(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        const std::string& text = value.value();
        if (text != "on" && text != "off") {
            return usage_error("--encryption takes on or off, not " + text);
        }
        options_.encryption_enabled = text == "on";
        return Done{};
    }

    Status take_count(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        const auto count = positive_number(value.value());
        if (!count) {
            return usage_error("--count takes a whole number of passes, 1 or more, not " +
                               value.value());
        }
        options_.count = *count;
        return Done{};
    }

    Status take_secure(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        // There is one choice, not a set: --secure rom --secure encryption ends with encryption
        // only.
        const std::string& text = value.value();
        if (text == "rom") {
            options_.secure = SecureChoice::rom;
        } else if (text == "encryption") {
            options_.secure = SecureChoice::encryption;
        } else {
            return usage_error("--secure takes rom or encryption, not " + text);
        }
        return Done{};
    }

    Status take_between(const Word& word) {
        auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        options_.between = std::move(value.value());
        return Done{};
    }

    Status take_stop_after_failures(const Word& word) {
        const auto value = value_of(word);
        if (!value) {
            return value.error();
        }
        const auto failures = positive_number(value.value());
        if (!failures) {
            return usage_error(
                "--stop-after-failures takes a whole number of failed passes, 1 or more, not " +
                value.value());
        }
        options_.stop_after_failures = *failures;
        return Done{};
    }

    Status take_auto_option(const Word& word) {
        // Tested before a value is read, so morvex read --count complains that --count belongs to
        // auto and not that its value is missing.
        if (options_.operation != BatchOperation::auto_sequence) {
            return usage_error(word.name + " belongs to morvex auto");
        }
        if (word.name == "--count") {
            return take_count(word);
        }
        if (word.name == "--secure") {
            return take_secure(word);
        }
        if (word.name == "--between") {
            return take_between(word);
        }
        return take_stop_after_failures(word);
    }

    Status take(const std::string& text) {
        const Word word = split(text);
        if (const Valued* option = row_named(valued_options, word)) {
            return take_valued(word, *option);
        }
        if (const Flag* flag = row_named(flag_options, word)) {
            return take_flag(word, *flag);
        }
        if (is_auto_option(word)) {
            return take_auto_option(word);
        }
        if (word.name == "--verify") {
            return take_verify(word);
        }
        if (word.name == "--encryption") {
            return take_encryption(word);
        }
        // A lone - has size 1 and falls through to take_file, where it stands for standard input
        // or output. An unknown word such as -x is refused; to name a file like that it has to
        // follow --.
        if (text.size() > 1 && text.front() == '-') {
            return usage_error("unknown option " + word.name);
        }
        return take_file(text);
    }

    Status take_file(const std::string& text) {
        const auto& entry = entry_of(options_.operation);
        if (entry.file_argument.empty()) {
            return usage_error("morvex " + std::string(entry.name) + " takes no file (" + text +
                               ")");
        }
        // A separate flag is used because a file may be taken and still be empty: after an empty
        // word a second file is refused all the same.
        if (file_taken_) {
            return usage_error("one file only (" + text + ")");
        }
        options_.file = text;
        file_taken_ = true;
        return Done{};
    }

    const std::vector<std::string>& words_;
    BatchOptions& options_;
    std::size_t index_ = 1;
    bool file_taken_ = false;
    bool options_ended_ = false;
};

// Runs ahead of the Parser, so help is given even when other words are wrong. It knows nothing of
// values: --station -h counts as a request for help, while a -h after -- does not.
bool asks_for_help(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (word == "--") {
            return false;
        }
        if (word == "-h" || word == "--help") {
            return true;
        }
    }
    return false;
}

char folded(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// Levenshtein's distance, one row at a time.
std::size_t edit_distance(std::string_view from, std::string_view to) {
    // Before each pass row[c] is the number of edits from the letters of from handled so far to
    // the first c letters of to. With none handled that is c insertions, which is the starting
    // row, and also the source of the answer when from is empty.
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t column = 0; column <= to.size(); ++column) {
        row[column] = column;
    }
    for (std::size_t line = 1; line <= from.size(); ++line) {
        // diagonal keeps the previous row's value one column to the left, which the inner loop has
        // already overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = line;
        for (std::size_t column = 1; column <= to.size(); ++column) {
            const std::size_t above = row[column];
            const std::size_t change =
                diagonal + (folded(from[line - 1]) == folded(to[column - 1]) ? 0 : 1);
            // The cheapest of three: keep or change a letter, drop one of from, or insert one of
            // to. Swapped letters cost two, so raed is 2 away from read; progam is 1 away from
            // program.
            row[column] = std::min({change, above + 1, row[column - 1] + 1});
            diagonal = above;
        }
    }
    return row[to.size()];
}

} // namespace

std::optional<BatchOperation> batch_operation_named(std::string_view word) {
    for (const auto& entry : operation_names) {
        if (entry.name == word) {
            return entry.operation;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> subcommand_near(std::string_view word) {
    constexpr std::size_t most_edits = 2;
    constexpr std::size_t shortest_word = 3;
    // Two letters are too few to judge with two edits allowed: au would already count as auto. An
    // exact name needs no suggestion.
    if (word.size() < shortest_word || batch_operation_named(word)) {
        return std::nullopt;
    }
    std::optional<std::string_view> nearest;
    // Starting at 3 makes the strict comparison below refuse a distance of 3 or more. On a tie the
    // earlier row stays: blad is 2 from both blank and read, and blank is given. READ is not an
    // exact name but has distance 0, so read is suggested.
    std::size_t nearest_distance = most_edits + 1;
    for (const auto& entry : operation_names) {
        const std::size_t distance = edit_distance(word, entry.name);
        if (distance < nearest_distance) {
            nearest = entry.name;
            nearest_distance = distance;
        }
    }
    return nearest;
}

std::string_view batch_operation_name(BatchOperation operation) {
    return entry_of(operation).name;
}

Result<BatchOptions> parse_batch_options(const std::vector<std::string>& words) {
    const auto operation = words.empty() ? std::nullopt : batch_operation_named(words.front());
    if (!operation) {
        return usage_error("no subcommand");
    }
    BatchOptions options;
    options.operation = *operation;
    // Help returns at once with only the operation and the flag set, so the checks below, such as
    // the one for a missing file, do not get in its way.
    if (asks_for_help(words)) {
        options.help = true;
        return options;
    }
    // The status is held back rather than returned: in program --simulate-rom a.hex --bogus the
    // refused word comes last, and the message names --simulate-rom, which had already been
    // stored.
    const Status read = Parser(words, options).run();
    // An image for a simulator nobody asked for is the mistake to name, even past a word
    // the parse refused.
    if (options.simulate_rom && !options.simulate) {
        return usage_error("--simulate-rom needs --simulate");
    }
    if (!read) {
        return read.error();
    }
    if (options.header && options.operation != BatchOperation::read) {
        return usage_error("--header belongs to morvex read");
    }
    const auto& entry = entry_of(options.operation);
    if (!entry.file_argument.empty() && options.file.empty()) {
        return usage_error("morvex " + std::string(entry.name) + " needs " +
                           std::string(entry.file_argument));
    }
    if (options.device) {
        options.device = ascii_upper_case(*options.device);
    }
    const bool programs = options.operation == BatchOperation::auto_sequence ||
                          options.operation == BatchOperation::program;
    auto serial = read_serial_options(
        {options.serial_at, options.serial_format, options.serial_start, options.serial_step,
         options.serial_series, options.production_db.has_value(), programs, options.file});
    if (!serial) {
        return serial.error();
    }
    options.serial = std::move(serial.value());
    return options;
}

bool wants_json(const std::vector<std::string>& words) {
    const auto operation = words.empty() ? std::nullopt : batch_operation_named(words.front());
    if (!operation) {
        return false;
    }
    BatchOptions options;
    options.operation = *operation;
    // Parsing again, and not just searching, tells a flag from a value: in program --station
    // --json the parse succeeds with --json as the station, so the missing file is reported
    // without a JSON object.
    if (!Parser(words, options).run()) {
        // The parse stopped at the refused word, before a --json that may follow it.
        return std::find(words.begin(), words.end(), "--json") != words.end();
    }
    return options.json;
}

std::string batch_usage_text(BatchOperation operation) {
    const auto& entry = entry_of(operation);
    std::string text = "usage: morvex " + std::string(entry.name);
    if (!entry.file_argument.empty()) {
        text += " " + std::string(entry.file_argument);
    }
    // The auto options appear twice, in this synopsis and in the list further down, so a change to
    // one has to be made in both.
    if (operation == BatchOperation::auto_sequence) {
        text += " [--count N] [--secure rom|encryption] [--between CMD|none]\n"
                "       [--stop-after-failures N]";
    }
    if (operation == BatchOperation::read) {
        text += " [--header]";
    }
    text += " [options]\n"
            "\n"
            "  -p, --port PATH          the programmer's port (or --com1 PATH, --com2 PATH)\n"
            "  -d, --device NAME        the device type, e.g. ZT6B20 (else the configuration's)\n"
            "  --verify all|defined     which locations a verify sends (else the configuration's)\n"
            "  --encryption on|off      encryption mode for this run (else the configuration's)\n"
            "  --encryption-table FILE  an .ENC table for encrypted verify and read\n"
            "  --foreign                program a part of another brand when the programmer asks\n"
            "  --simulate               use the built-in simulated programmer\n"
            "  --simulate-rom FILE      with --simulate: the part holds this Intel HEX image\n"
            "  --json                   one JSON object a device on standard output\n"
            "  -q, --quiet              no progress line\n"
            "  -v, --verbose            every run of bytes on the line on standard error\n"
            "  --wire-log PATH          the whole transcript of the line to PATH:\n"
            "                           <ms> <pc|prog> <hex bytes>, a line a run of bytes\n"
            "  --production-log PATH    append a CSV line a device to PATH\n"
            "                           (else MORVEX_PRODUCTION_LOG, if set)\n"
            "  --station NAME           the log's station column (else the host name)\n"
            "  --header                 read: the screen's save header above the records\n"
            "  --production-db PATH|postgresql://...\n"
            "                           auto, program: the production database that gives\n"
            "                           serial numbers (else MORVEX_PRODUCTION_DB)\n"
            "  --serial-at ADDR         auto, program: each part's number at ADDR (hex)\n"
            "  --serial-format le16|le32|be32|bcd8|ascii8\n"
            "                           how the number is written there\n"
            "  --serial-start N         the first number of a new series (else 1)\n"
            "  --serial-step K          from one number to the next (else 1)\n"
            "  --serial-series NAME     the series (else the image file's name)\n"
            "  -h, --help               this text\n";
    if (operation == BatchOperation::auto_sequence) {
        text += "  --count N                program N parts, one after another\n"
                "  --secure rom|encryption  set that security bit on every part\n"
                "  --between CMD|none       before each further part run CMD (go on when it\n"
                "                           exits 0), or none: the handler changes parts;\n"
                "                           else the terminal asks (Enter goes on, q stops)\n"
                "  --stop-after-failures N  end the run after N failed parts\n";
    }
    // The statuses for signals are 128 plus the signal number: SIGINT 2, SIGTERM 15 and SIGHUP 1
    // give 130, 143 and 129.
    text += "\n"
            "An option's value follows as the next word or after = (--port=PATH). -- ends\n"
            "the options. A file name is taken as written; - is the standard input (program,\n"
            "verify, auto) or the standard output (read: the result line then goes to\n"
            "standard error).\n"
            "\n"
            "Exit status: 0 done, 1 the device failed, 2 usage, 3 file error, 4 port error,\n"
            "5 the programmer is silent or the line failed, 6 the production database\n"
            "cannot be reached or refused (or a serial number does not fit its field),\n"
            "130, 143, 129 ended by SIGINT, SIGTERM, SIGHUP (the transfer is ended first).\n"
            "A run of several parts exits with the worst of them.\n";
    return text;
}

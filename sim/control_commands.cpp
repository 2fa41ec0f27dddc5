/*
 * Turns lines of text into commands and carries them out on the simulator's model. A line is split
 * into words, its first word picks a parser, and the result is a filled ControlCommand, nothing,
 * or an error with a usage text; parsing touches neither the model nor a file. Applying a command
 * is a separate step, which changes the socket, the fault plan or the model's state and does the
 * file work. Images are read whole, within a size bound, before a byte of them is programmed.
 */
#include "sim/control_commands.h"
#include "platform/ascii_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int max_count = 1'000'000;
constexpr int max_babble_ms = 600'000;

// These are the six characters that stream extraction skips in the classic locale, so rest_of and
// words_of agree on where words begin.
bool is_blank(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n' ||
           character == '\v' || character == '\f';
}

// The line after its first `skip` words, as written but for the blanks at either end.
std::string rest_of(std::string_view line, std::size_t skip) {
    std::size_t position = 0;
    // Blanks are skipped before the count is tested, so position ends on the first character of
    // the wanted word, or at the end of a line that is too short. Skipping 2 words of
    // "report-at-once verify  VERIFY  FAIL " leaves "VERIFY  FAIL", with its inner blanks kept.
    for (std::size_t word = 0;; ++word) {
        while (position < line.size() && is_blank(line[position])) {
            ++position;
        }
        if (word == skip) {
            break;
        }
        while (position < line.size() && !is_blank(line[position])) {
            ++position;
        }
    }
    std::size_t end = line.size();
    while (end > position && is_blank(line[end - 1])) {
        --end;
    }
    return std::string(line.substr(position, end - position));
}

std::vector<std::string> words_of(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// Takes one optional prefix and then one to four hexadecimal digits, so the result lies in 0 to
// 0xFFFF and cannot overflow. "$1F0" goes through 1 and 0x1F to 0x1F0; a bare "0x" is refused as
// empty.
std::optional<int> parse_address(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (const char character : text) {
        const int digit = hex_digit_value(character);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// The ten-digit limit, leading zeros included, keeps the sum below 10,000,000,000, well inside 64
// bits, so the range can be checked once after the loop. Signs are refused because they are not
// digits.
std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t largest) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + (character - '0');
    }
    if (value > largest) {
        return std::nullopt;
    }
    return value;
}

// The bound of a million makes the narrowing to int lossless. Zero is accepted; a caller that
// counts from 1 has to check that itself.
std::optional<int> parse_count(std::string_view text) {
    const auto value = parse_decimal(text, max_count);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// A missing word and a malformed number give the same empty result, so callers need a single check
// for both.
std::optional<int> count_at(const std::vector<std::string>& words, std::size_t index) {
    if (index >= words.size()) {
        return std::nullopt;
    }
    return parse_count(words[index]);
}

// A filled optional means there is a command to carry out; parse_control_command returns an empty
// one for lines that ask for nothing.
ControlParse parsed(const ControlCommand& command) {
    return std::optional<ControlCommand>(command);
}

// The code is 0 because the fault lies in the text of the line and no system call has failed.
ControlParse failure(std::string error) {
    return Error{0, std::move(error)};
}

// The plan holds just what one line sets. Applying it merges it into the model's plan, so faults
// from several lines add up.
ControlParse armed(FaultPlan faults) {
    ControlCommand command;
    command.kind = ControlCommand::Kind::fault;
    command.faults = std::move(faults);
    return parsed(command);
}

// Reports need some text. fail-security does not use this check, since an empty text is allowed
// there.
bool fits_as_text(const std::string& text) {
    return !text.empty() && text.size() <= FaultPlan::max_text;
}

// "program" or "verify" at words[next], taken when there.
StreamChoice take_stream_choice(const std::vector<std::string>& words, std::size_t& next) {
    // The index moves on only when a word is taken, so the caller can pass it to rest_of as the
    // start of the text. The comparison is case-sensitive: in "report-after 3 PROGRAM FAIL" the
    // capitals belong to the text and the choice stays either.
    if (next < words.size() && (words[next] == "program" || words[next] == "verify")) {
        return words[next++] == "program" ? StreamChoice::program : StreamChoice::verify;
    }
    return StreamChoice::either;
}

ControlParse parse_report_at_once(std::string_view line, const std::vector<std::string>& words) {
    FaultPlan::Report report;
    std::size_t next = 1;
    report.stream = take_stream_choice(words, next);
    // "continue" is looked for after the stream choice, so the order matters: in "continue program
    // X" the text is "program X".
    if (next < words.size() && words[next] == "continue") {
        report.after = AfterReport::take_records;
        ++next;
    }
    report.text = rest_of(line, next);
    if (!fits_as_text(report.text)) {
        return failure("report-at-once: [program|verify] [continue] TEXT (1 to 200 characters)");
    }
    FaultPlan faults;
    faults.at_once = std::move(report);
    return armed(std::move(faults));
}

ControlParse parse_report_after(std::string_view line, const std::vector<std::string>& words) {
    FaultPlan::StreamReport report;
    const auto count = count_at(words, 1);
    // The index is fixed at 2 even when the count is missing; rest_of then finds nothing, and the
    // check below refuses the line.
    std::size_t next = 2;
    report.stream = take_stream_choice(words, next);
    report.text = rest_of(line, next);
    if (!count || *count < 1 || !fits_as_text(report.text)) {
        return failure("report-after: N (records, from 1) [program|verify] TEXT");
    }
    report.after_records = *count;
    FaultPlan faults;
    faults.in_stream = std::move(report);
    return armed(std::move(faults));
}

ControlParse parse_silent_after(std::string_view, const std::vector<std::string>& words) {
    const auto count = count_at(words, 1);
    if (words.size() != 3 || !count || (words[2] != "records" && words[2] != "lines")) {
        return failure("silent-after: N records|lines");
    }
    // The conditional picks one of the two fields by reference, so the other one stays unset. A
    // count of 0 is accepted.
    FaultPlan faults;
    (words[2] == "records" ? faults.silent_after_records : faults.silent_after_lines) = *count;
    return armed(std::move(faults));
}

ControlParse parse_read_stops_at(std::string_view, const std::vector<std::string>& words) {
    // A wrong number of words is turned into a missing address, so both mistakes get the same
    // message.
    const auto address = words.size() == 2 ? parse_address(words[1]) : std::nullopt;
    if (!address) {
        return failure("read-stops-at: the address is a hexadecimal number up to FFFF");
    }
    FaultPlan faults;
    faults.read_stops_at = *address;
    return armed(std::move(faults));
}

ControlParse parse_read_stops_after(std::string_view, const std::vector<std::string>& words) {
    const auto count = count_at(words, 1);
    if (!count || words.size() != 2) {
        return failure("read-stops-after: N (lines)");
    }
    FaultPlan faults;
    faults.read_stops_after_lines = *count;
    return armed(std::move(faults));
}

ControlParse parse_read_report_after(std::string_view line, const std::vector<std::string>& words) {
    const auto count = count_at(words, 1);
    FaultPlan::ReadReport report;
    // Without words after the count, the report keeps the default text of ReadReport.
    if (words.size() > 2) {
        report.text = rest_of(line, 2);
    }
    if (!count || !fits_as_text(report.text)) {
        return failure("read-report-after: N (lines) [TEXT]");
    }
    report.after_lines = *count;
    FaultPlan faults;
    faults.read_report = std::move(report);
    return armed(std::move(faults));
}

ControlParse parse_babble(std::string_view, const std::vector<std::string>& words) {
    const std::string_view usage = "babble-after: N (lines) bytes COUNT|ms DURATION [seed S]";
    // Five words would be a "seed" without its value, so just four or six pass.
    if ((words.size() != 4 && words.size() != 6) || (words.size() == 6 && words[4] != "seed")) {
        return failure(std::string(usage));
    }
    FaultPlan::Babble babble;
    const auto count = parse_count(words[1]);
    // words[2] lets at most one of the two limits be parsed. An unknown unit or a number out of
    // range leaves both empty, which the check below refuses.
    const auto bytes =
        words[2] == "bytes" ? parse_decimal(words[3], FaultPlan::max_babble_bytes) : std::nullopt;
    const auto milliseconds =
        words[2] == "ms" ? parse_decimal(words[3], max_babble_ms) : std::nullopt;
    // Without a seed on the line the plan's own default is used. The bound is the largest 32-bit
    // value, so the cast below loses nothing.
    const auto seed = words.size() == 6 ? parse_decimal(words[5], 0xFFFFFFFF)
                                        : std::optional<std::int64_t>(babble.seed);
    if (!count || (!bytes && !milliseconds) || !seed) {
        return failure(std::string(usage));
    }
    babble.after_lines = *count;
    // The limit that was not given becomes 0. Milliseconds are multiplied as 64-bit numbers: 1500
    // becomes 1,500,000 microseconds.
    babble.bytes = bytes ? static_cast<int>(*bytes) : 0;
    babble.duration_us = milliseconds ? *milliseconds * 1000 : 0;
    babble.seed = static_cast<std::uint32_t>(*seed);
    FaultPlan faults;
    faults.babble = babble;
    return armed(std::move(faults));
}

ControlParse parse_fail_security(std::string_view line, const std::vector<std::string>&) {
    FaultPlan faults;
    // The optional is set even when the text is empty, so a plain "fail-security" still arms the
    // fault.
    faults.security_fails = rest_of(line, 1);
    if (faults.security_fails->size() > FaultPlan::max_text) {
        return failure("fail-security: [TEXT] (up to 200 characters)");
    }
    return armed(std::move(faults));
}

ControlParse parse_clear_faults(std::string_view, const std::vector<std::string>& words) {
    // The verb takes no arguments; with extra words it is answered like an unknown command.
    if (words.size() != 1) {
        return failure("unknown control command: " + words[0]);
    }
    ControlCommand command;
    command.kind = ControlCommand::Kind::clear_faults;
    return parsed(command);
}

using FaultParser = ControlParse (*)(std::string_view line, const std::vector<std::string>& words);

// Verbs are compared whole, so the order of the rows does not matter, not even for names that
// begin alike. A new fault needs a parser and a row here.
constexpr std::pair<std::string_view, FaultParser> fault_parsers[] = {
    {"report-at-once", parse_report_at_once},
    {"report-after", parse_report_after},
    {"silent-after", parse_silent_after},
    {"read-stops-at", parse_read_stops_at},
    {"read-stops-after", parse_read_stops_after},
    {"read-report-after", parse_read_report_after},
    {"babble-after", parse_babble},
    {"fail-security", parse_fail_security},
    {"clear-faults", parse_clear_faults},
};

// An empty result means that the verb is not in the table and the caller should go on looking. An
// error from a parser is a result too, and ends the search.
std::optional<ControlParse> parse_fault(std::string_view line,
                                        const std::vector<std::string>& words) {
    for (const auto& [verb, parse] : fault_parsers) {
        if (words[0] == verb) {
            return parse(line, words);
        }
    }
    return std::nullopt;
}

ControlParse parse_insert(const std::vector<std::string>& words) {
    // The name is checked in upper case and stored that way, which apply_control_command relies on
    // when it looks the type up again.
    if (words.size() < 2 || part_type_by_name(ascii_upper_case(words[1])) == nullptr) {
        return failure("insert: name one of " + part_type_names());
    }
    ControlCommand command;
    command.kind = ControlCommand::Kind::insert;
    command.device = ascii_upper_case(words[1]);
    for (std::size_t index = 2; index < words.size(); ++index) {
        const std::string& word = words[index];
        // Of "blank" and "image", the later one on the line wins. "image" takes the next word as
        // its file, whatever it says, so a path cannot contain blanks; as the last word it is
        // refused as unexpected.
        if (word == "blank") {
            command.image_path.clear();
        } else if (word == "image" && index + 1 < words.size()) {
            command.image_path = words[++index];
        } else if (word == "foreign") {
            command.foreign = true;
        } else if (word == "faulty") {
            command.faulty = true;
        } else {
            return failure("insert: unexpected \"" + word + "\"");
        }
    }
    return parsed(command);
}

// Needs at least one word. Except for insert and the verbs in the fault table, the number of words
// is part of each match, so "secure 3" or "quit now" falls through to the unknown-command error at
// the end.
ControlParse parse_words(std::string_view line, const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    ControlCommand command;
    if (verb == "insert") {
        return parse_insert(words);
    }
    if (auto fault = parse_fault(line, words)) {
        return std::move(*fault);
    }
    if (verb == "secure" && words.size() == 2 && (words[1] == "1" || words[1] == "2")) {
        command.kind = ControlCommand::Kind::secure;
        command.security_bit = words[1][0] - '0';
        return parsed(command);
    }
    if ((verb == "fail-verify-at" || verb == "fail-program-at") && words.size() == 2) {
        const auto address = parse_address(words[1]);
        if (!address) {
            return failure(verb + ": the address is a hexadecimal number up to FFFF");
        }
        command.kind = verb == "fail-verify-at" ? ControlCommand::Kind::fail_verify_at
                                                : ControlCommand::Kind::fail_program_at;
        command.address = *address;
        return parsed(command);
    }
    if (verb == "silent" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        command.kind = ControlCommand::Kind::silent;
        command.silent = words[1] == "on";
        return parsed(command);
    }
    if (verb == "dump" && words.size() == 2) {
        command.kind = ControlCommand::Kind::dump;
        command.path = words[1];
        return parsed(command);
    }
    if ((verb == "reset" || verb == "quit") && words.size() == 1) {
        command.kind = verb == "reset" ? ControlCommand::Kind::reset : ControlCommand::Kind::quit;
        return parsed(command);
    }
    return failure("unknown control command: " + verb);
}

// The code is passed in, so that building the message cannot change the errno being reported.
Error unreadable(const std::string& path, int code) {
    return Error{code, path + ": cannot be read: " + std::string(std::strerror(code))};
}

// Without blocking: a FIFO with no writer would hold the open forever. The type is
// judged on the descriptor, so an entry swapped meanwhile is caught too.
Result<std::string> read_image_file(const std::string& path) {
    // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return unreadable(path, errno);
    }
    // Failures are kept here instead of returned at once, so that they all pass the one close
    // below.
    std::optional<Error> failure;
    struct stat information {};
    if (::fstat(descriptor, &information) != 0) {
        failure = unreadable(path, errno);
    } else if (!S_ISREG(information.st_mode)) {
        failure = Error{EINVAL, path + ": not a regular file"};
    }
    std::string text;
    char buffer[4096];
    // The bound is 368,848 bytes. A file of exactly that size gets one more read, which finds its
    // end; a larger one stops the loop with at most one buffer too much in memory.
    while (!failure && text.size() <= max_image_file_bytes) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal arrived before any data did; the read is simply repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failure = unreadable(path, errno);
        } else if (count == 0) {
            break;
        } else {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(descriptor);
    if (!failure && text.size() > max_image_file_bytes) {
        failure =
            Error{EFBIG, path + ": larger than " + std::to_string(max_image_file_bytes) + " bytes"};
    }
    if (failure) {
        return *failure;
    }
    return text;
}

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

} // namespace

ControlParse parse_control_command(std::string_view line) {
    const auto words = words_of(line);
    // A "#" counts as a comment mark at the start of the first word and is ordinary text further
    // on.
    if (words.empty() || words[0].starts_with("#")) {
        return std::optional<ControlCommand>();
    }
    return parse_words(line, words);
}

// Bytes are programmed one by one, so an error partway leaves the earlier ones in the device. A
// caller that must keep its part whole should load into a fresh one, as part_with_image does.
Status load_image(SocketDevice& device, const std::string& path) {
    const Result<std::string> text = read_image_file(path);
    if (!text) {
        return text.error();
    }
    const auto bytes = parse_hex_image(text.value());
    if (!bytes) {
        return Error{bytes.error().code, path + ": " + bytes.error().what};
    }
    for (const auto& [address, value] : bytes.value()) {
        if (device.program(address, value) != ProgramResult::done) {
            // The address is written as two bytes: 0x1F0 gives "01" and "F0".
            return Error{0, path + ": does not fit the part at address " + hex_byte(address >> 8) +
                                hex_byte(address & 0xFF)};
        }
    }
    return Done{};
}

Result<SocketDevice> part_with_image(const PartType& type, const std::string& image_path) {
    SocketDevice device = SocketDevice::blank(type);
    if (!image_path.empty()) {
        if (Status loaded = load_image(device, image_path); !loaded) {
            return loaded.error();
        }
    }
    return device;
}

Result<ControlOutcome> apply_control_command(ProgrammerModel& model, const ControlCommand& command,
                                             std::int64_t now_us) {
    ControlOutcome outcome;
    switch (command.kind) {
    case ControlCommand::Kind::insert: {
        // The part is completed before it goes into the model, so a bad image leaves the old part
        // in the socket. The type pointer is used unchecked: the command must carry a known
        // upper-case name, as parse_insert ensures.
        auto device = part_with_image(*part_type_by_name(command.device), command.image_path);
        if (!device) {
            return device.error();
        }
        device.value().foreign = command.foreign;
        device.value().faulty = command.faulty;
        model.insert(std::move(device.value()));
        break;
    }
    // Bits are set here and not cleared. A value other than 1 means the second bit; the parser
    // lets through 1 and 2.
    case ControlCommand::Kind::secure:
        (command.security_bit == 1 ? model.socket().security_bit_1
                                   : model.socket().security_bit_2) = true;
        break;
    case ControlCommand::Kind::fail_verify_at:
        model.socket().verify_fails_at = command.address;
        break;
    case ControlCommand::Kind::fail_program_at:
        model.socket().program_fails_at = command.address;
        break;
    case ControlCommand::Kind::fault:
        model.faults().merge(command.faults);
        break;
    case ControlCommand::Kind::clear_faults:
        model.faults().clear();
        break;
    case ControlCommand::Kind::reset:
        model.power_on(now_us);
        break;
    case ControlCommand::Kind::silent:
        model.set_silent(command.silent, now_us);
        break;
    case ControlCommand::Kind::dump: {
        // A failed open marks the stream, and writing to it then does nothing, so the check after
        // the output covers the open as well.
        std::ofstream file(command.path, std::ios::binary | std::ios::trunc);
        file << dump_socket(model.socket());
        if (!file) {
            return Error{EIO, command.path + ": cannot be written"};
        }
        break;
    }
    case ControlCommand::Kind::quit:
        // Quitting is just reported; ending the program is up to the caller.
        outcome.quit = true;
        break;
    }
    return outcome;
}

// The order and spelling of these lines are compared literally by the tests. The newline before
// "rom" ends the encryption line.
std::string dump_socket(const SocketDevice& device) {
    std::string text = "device " + std::string(device.type->name) + "\n";
    text += "security-bit-1 " + std::string(yes_no(device.security_bit_1)) + "\n";
    text += "security-bit-2 " + std::string(yes_no(device.security_bit_2)) + "\n";
    text += "foreign " + std::string(yes_no(device.foreign)) + "\n";
    text += "faulty " + std::string(yes_no(device.faulty)) + "\n";
    text += "encryption";
    for (const std::uint8_t entry : device.encryption) {
        text += " " + hex_byte(entry);
    }
    text += "\nrom\n";
    text += format_hex_image(device.rom);
    return text;
}

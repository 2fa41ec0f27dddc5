/*
 * Turns runs on the wire into text lines and back. The parsers cut a line into fields at spaces
 * and give nothing for the whole line when one field is wrong; there is no partial run.
 * format_wire_run and parse_wire_run must agree on the format, because recorded logs are read back
 * through the latter.
 */
#include "sim/wire_log.h"

#include <cstdio>
#include <string>

#include "sim/hex_records.h"

namespace {

constexpr std::string_view pc_name = "pc";
constexpr std::string_view programmer_name = "prog";
constexpr std::string_view lost_name = "lost";
// More than any transcript can lose, and far from overflowing.
constexpr std::size_t max_lost_digits = 15;

// Takes the next field off the front of rest. An empty result can only mean that nothing is left,
// which callers use as the end of the line. Only spaces separate, so a tab stays in its field and
// makes it invalid.
std::string_view next_field(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

std::optional<std::int64_t> parse_time_us(std::string_view field) {
    const auto point = field.find('.');
    const std::string_view whole = field.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : field.substr(point + 1);
    // Fifteen whole digits keep the result below 10^18 us, which fits in 64 bits. A point needs
    // one to three digits after it, so "5." is refused, and so is ".5" for lack of whole digits.
    if (whole.empty() || whole.size() > 15 || fraction.size() > 3 ||
        (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    std::int64_t ms = 0;
    for (const char digit : whole) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        ms = ms * 10 + (digit - '0');
    }
    std::int64_t us = 0;
    // The first fraction digit is worth 100 us, the next 10, the last 1: "1.5" gives 1,500 us and
    // "0.169" gives 169 us.
    int scale = 100;
    for (const char digit : fraction) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        us += (digit - '0') * scale;
        scale /= 10;
    }
    return ms * 1000 + us;
}

std::optional<std::size_t> parse_lost_count(std::string_view field) {
    if (field.empty() || field.size() > max_lost_digits) {
        return std::nullopt;
    }
    std::size_t count = 0;
    for (const char digit : field) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        count = count * 10 + static_cast<std::size_t>(digit - '0');
    }
    if (count == 0) {
        return std::nullopt;
    }
    return count;
}

std::string time_field(std::int64_t time_us) {
    // The parser knows no minus sign, so a negative time is written as zero.
    time_us = time_us < 0 ? 0 : time_us;
    char time[32];
    std::snprintf(time, sizeof time, "%lld.%03lld", static_cast<long long>(time_us / 1000),
                  static_cast<long long>(time_us % 1000));
    return time;
}

} // namespace

std::string_view wire_side_name(WireDirection direction) {
    return direction == WireDirection::pc_to_programmer ? pc_name : programmer_name;
}

std::string format_wire_run(const WireRun& run) {
    // The lost count is written only for a run without bytes. With neither, the result is an empty
    // string, not an empty line.
    if (run.bytes.empty()) {
        if (run.lost == 0) {
            return {};
        }
        return time_field(run.time_us) + ' ' + std::string(lost_name) + ' ' +
               std::to_string(run.lost) + '\n';
    }
    std::string line = time_field(run.time_us);
    line += ' ';
    line += wire_side_name(run.direction);
    // Each byte takes a space and two hex digits; the last one is for the line end.
    line.reserve(line.size() + run.bytes.size() * 3 + 1);
    for (const char byte : run.bytes) {
        line += ' ';
        line += hex_byte(static_cast<unsigned char>(byte));
    }
    line += '\n';
    return line;
}

std::optional<WireRun> parse_wire_run(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    const auto time_us = parse_time_us(next_field(rest));
    const std::string_view side = next_field(rest);
    if (time_us && side == lost_name) {
        const auto lost = parse_lost_count(next_field(rest));
        // Anything after the count makes the line invalid.
        if (!lost || !next_field(rest).empty()) {
            return std::nullopt;
        }
        // A lost run is given the programmer's direction, although its line names no side.
        return WireRun{*time_us, WireDirection::programmer_to_pc, {}, *lost};
    }
    if (!time_us || (side != pc_name && side != programmer_name)) {
        return std::nullopt;
    }
    WireRun run;
    run.time_us = *time_us;
    run.direction =
        side == pc_name ? WireDirection::pc_to_programmer : WireDirection::programmer_to_pc;
    for (std::string_view hex = next_field(rest); !hex.empty(); hex = next_field(rest)) {
        // The length is checked before either digit is read, so a one-character field such as "4"
        // is refused without touching hex[1].
        const int high = hex.size() == 2 ? hex_digit_value(hex[0]) : -1;
        const int low = hex.size() == 2 ? hex_digit_value(hex[1]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        run.bytes.push_back(static_cast<char>(high * 16 + low));
    }
    // A side with no bytes after it is not a run.
    if (run.bytes.empty()) {
        return std::nullopt;
    }
    return run;
}

// Reads a log that may still be growing: a last line without LF is left out, to be picked up when
// the longer text is parsed again. Unlike parse_transcript, it skips lines that are no run and
// does not check that times rise.
std::vector<WireRun> parse_wire_log(std::string_view text) {
    std::vector<WireRun> runs;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            break; // still being written
        }
        if (auto run = parse_wire_run(text.substr(start, end - start))) {
            runs.push_back(std::move(*run));
        }
        start = end + 1;
    }
    return runs;
}

/*
 * Splits a transcript into lines, has parse_wire_run read each one and keeps the runs with their
 * line numbers. The first bad line ends the work with an error, and the runs read so far are
 * dropped.
 */
#include "sim/transcript.h"

#include <cerrno>
#include <string>

namespace {

// A line shown in a message is cut to this, so that a runaway line stays readable.
constexpr std::size_t shown_line_limit = 60;

std::string shown(std::string_view line) {
    std::string text;
    for (const char character : line.substr(0, shown_line_limit)) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed.
        const auto byte = static_cast<unsigned char>(character);
        text += byte >= 0x20 && byte < 0x7F ? character : '?';
    }
    return line.size() > shown_line_limit ? text + "..." : text;
}

SystemError refused(int line_number, std::string_view why, std::string_view line) {
    return SystemError{EINVAL, "line " + std::to_string(line_number) + ": " + std::string(why) +
                                   ": \"" + shown(line) + "\""};
}

} // namespace

Result<Transcript> parse_transcript(std::string_view text) {
    Transcript transcript;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines are skipped, so numbers match the text as an editor shows it.
        ++transcript.lines;
        // Done before the blank check, so that a line holding only CR counts as blank.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            continue;
        }
        auto run = parse_wire_run(line);
        if (!run) {
            return refused(transcript.lines,
                           "not a run (<ms> pc|prog <hex bytes>, or <ms> lost <count>)", line);
        }
        // Equal times are accepted; only a step back is refused.
        if (!transcript.runs.empty() && run->time_us < transcript.runs.back().run.time_us) {
            return refused(transcript.lines, "earlier than the line before", line);
        }
        transcript.runs.push_back({std::move(*run), transcript.lines});
    }
    return transcript;
}

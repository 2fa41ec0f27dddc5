/*
 * Judges one line of a device read at a time, by the characters at fixed places, and changes
 * nothing outside itself. is_plain_record is the gate: checksum_holds and record_start index
 * without testing the length, so they need a line that has passed it.
 */
#include "operations/read_lines.h"

#include <cstddef>

#include "buffers/hex_codec.h"
#include "core/hex_text.h"
#include "protocol/command_channel.h"

namespace {

// A data record of 16 bytes as the programmer sends it: ":10", address, type, data, sum.
constexpr std::size_t record_length = 1 + 2 + 4 + 2 + 32 + 2;

} // namespace

bool is_end_record(std::string_view line) {
    const std::size_t mark = line.find(':');
    // With the mark at 0 the type is at 7 and 8, so nine characters are needed; ":0000" is
    // refused.
    if (mark == std::string_view::npos || line.size() < mark + 9) {
        return false;
    }
    return line.substr(mark + 7, 2) == "01";
}

bool is_plain_record(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line.size() == record_length && line.substr(0, 3) == ":10" &&
           line.substr(7, 2) == "00" && filter_record_characters(line) == line;
}

bool checksum_holds(std::string_view line) {
    ControllerState scratch;
    int sum = 0;
    // Takes 21 pairs, from index 1 to 41, checksum last. The bound is record_length, not
    // line.size(), so a trailing CR is not read.
    for (std::size_t index = 1; index + 1 < record_length; index += 2) {
        sum += hex_value(scratch, line.substr(index, 2));
    }
    return (sum & 0xFF) == 0;
}

int record_start(std::string_view line) {
    ControllerState scratch;
    return hex_value(scratch, line.substr(3, 4));
}

LineFault fault_of_report(const ControllerState& state, std::string_view line) {
    if (state.device_secured || state.chip_fault || contains(line, "FAIL")) {
        return LineFault::none;
    }
    if (contains(line, "COMMS")) {
        return LineFault::comms_report;
    }
    return contains(line, "RESET") ? LineFault::programmer_reset : LineFault::short_read;
}

/*
 * Turns Intel HEX characters into records and bytes into HEX text. RecordAssembler collects digits
 * until the length field is satisfied and hands them to decode; parse_hex_image runs a fresh
 * assembler over each line with a colon, and format_hex_image builds its lines with data_record.
 * Both directions rest on one rule: the bytes of a record, checksum included, sum to 0 modulo 256.
 */
#include "sim/hex_records.h"

#include <algorithm>

#include "core/texts.h"

namespace {

// Both positions must exist and hold hexadecimal digits, as nothing is checked here. feed sees to
// that by storing only digits and decoding only a record of full length.
int byte_at(std::string_view hex, std::size_t position) {
    return hex_digit_value(hex[position]) * 16 + hex_digit_value(hex[position + 1]);
}

// Decodes the digits after ":" of a complete record.
HexRecord decode(std::string_view hex) {
    HexRecord record;
    record.length = byte_at(hex, 0);
    record.address = byte_at(hex, 2) * 256 + byte_at(hex, 4);
    record.type = byte_at(hex, 6);
    int sum = record.length + byte_at(hex, 2) + byte_at(hex, 4) + record.type;
    for (int index = 0; index < record.length; ++index) {
        const int value = byte_at(hex, 8 + 2 * static_cast<std::size_t>(index));
        record.data.push_back(static_cast<std::uint8_t>(value));
        sum += value;
    }
    // The checksum byte follows the data. In :03000000020030CB the sum is 0x03 + 0x02 + 0x30 +
    // 0xCB = 0x100, whose low byte is 0.
    sum += byte_at(hex, 8 + 2 * static_cast<std::size_t>(record.length));
    record.checksum_ok = (sum & 0xFF) == 0;
    return record;
}

} // namespace

std::string hex_byte(int value) {
    return {Text::hex_digits[static_cast<std::size_t>((value >> 4) & 0xF)],
            Text::hex_digits[static_cast<std::size_t>(value & 0xF)]};
}

int hex_digit_value(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    return -1;
}

std::string data_record(int address, std::span<const std::uint8_t> data) {
    std::string text = ":";
    // The length field is a single byte, so the data may hold at most 255 bytes.
    const int length = static_cast<int>(data.size());
    int sum = length + ((address >> 8) & 0xFF) + (address & 0xFF);
    text += hex_byte(length);
    text += hex_byte(address >> 8);
    text += hex_byte(address);
    text += hex_byte(0);
    for (const std::uint8_t value : data) {
        text += hex_byte(value);
        sum += value;
    }
    // hex_byte masks the negative sum to its low byte, which is the two's complement: a sum of
    // 0x35 gives CB.
    text += hex_byte(-sum);
    return text;
}

RecordAssembler::Step RecordAssembler::feed(char character) {
    if (!inside_) {
        if (character == ':') {
            inside_ = true;
            digits_.clear();
        }
        return Step::none;
    }
    // Even a space or CR inside a record cuts it short. The reset comes first so that a colon can
    // open the next record with no digits left over.
    if (hex_digit_value(character) < 0) {
        reset();
        if (character == ':') {
            inside_ = true; // the cut record's successor starts here
        }
        return Step::malformed;
    }
    digits_.push_back(character);
    if (digits_.size() < 2) {
        return Step::none;
    }
    // Ten digits cover length, address, type and checksum, and each data byte adds two: a length
    // of 3 needs 16. The length can be read only once its own two digits are in.
    const std::size_t needed = 10 + 2 * static_cast<std::size_t>(byte_at(digits_, 0));
    if (digits_.size() < needed) {
        return Step::none;
    }
    record_ = decode(digits_);
    // record_ is left alone by the reset, so the caller can still read it after this step.
    reset();
    return Step::record;
}

void RecordAssembler::reset() {
    inside_ = false;
    digits_.clear();
}

Result<std::vector<std::pair<int, std::uint8_t>>> parse_hex_image(std::string_view text) {
    std::vector<std::pair<int, std::uint8_t>> bytes;
    int line_number = 0;
    while (!text.empty()) {
        // Without a final LF the find gives npos, and the minimum makes the rest of the text the
        // last line. The minimum below likewise keeps remove_prefix within the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++line_number;
        const std::size_t start = line.find(':');
        if (start == std::string_view::npos) {
            continue;
        }
        RecordAssembler assembler;
        RecordAssembler::Step step = RecordAssembler::Step::none;
        for (std::size_t index = start; index < line.size(); ++index) {
            step = assembler.feed(line[index]);
            if (step != RecordAssembler::Step::none) {
                break;
            }
        }
        // A line that ends inside its record leaves step at none and is refused as well.
        // Characters after a complete record are not looked at.
        if (step != RecordAssembler::Step::record || !assembler.record().checksum_ok) {
            return Error{0,
                         "line " + std::to_string(line_number) + ": not a valid Intel HEX record"};
        }
        const HexRecord& record = assembler.record();
        if (record.type == 1) {
            return bytes;
        }
        // Other record types must pass their checksum but have no effect, so an extended address
        // record does not shift the data that follows.
        if (record.type != 0) {
            continue;
        }
        for (std::size_t index = 0; index < record.data.size(); ++index) {
            bytes.emplace_back(record.address + static_cast<int>(index), record.data[index]);
        }
    }
    return bytes;
}

std::string format_hex_image(std::span<const std::uint8_t> rom) {
    std::string text;
    for (std::size_t start = 0; start < rom.size(); start += 16) {
        // The last line is shorter when the ROM size is not a multiple of 16.
        const auto line = rom.subspan(start, std::min<std::size_t>(16, rom.size() - start));
        if (std::all_of(line.begin(), line.end(),
                        [](std::uint8_t value) { return value == 0xFF; })) {
            continue;
        }
        text += data_record(static_cast<int>(start), line);
        text += '\n';
    }
    text += ":00000001FF\n";
    return text;
}

/*
 * Turns a serial number into the bytes of a chosen format, checks that the field fits the device
 * and misses the image, and writes it into the code buffer so that it can be undone. One table of
 * formats supplies the word, size, limit and wording for all of this. Encoding and placement
 * report a refusal as text and change nothing. Patching does not repeat the placement check, so
 * that check belongs before it, and the patch it returns is what restoring needs.
 */
#include "buffers/serial_field.h"

#include <array>
#include <cstdio>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

struct FormatRow {
    SerialFormat format;
    std::string_view word;
    int size;
    // 64 bits wide, because 0xFFFFFFFF does not fit a signed 32-bit integer.
    std::int64_t largest;
    std::string_view capacity; ///< how a refusal says what fits
};

// size must equal the number of bytes encode_serial produces, since the placement check relies on
// it. The digit formats always encode eight digits, two to a byte in bcd8 and one in ascii8. The
// first row is also what row_of falls back on.
constexpr std::array<FormatRow, 5> format_rows = {{
    {SerialFormat::le16, "le16", 2, 0xFFFF, "16 bits"},
    {SerialFormat::le32, "le32", 4, 0xFFFFFFFF, "32 bits"},
    {SerialFormat::be32, "be32", 4, 0xFFFFFFFF, "32 bits"},
    {SerialFormat::bcd8, "bcd8", 4, 99'999'999, "8 digits"},
    {SerialFormat::ascii8, "ascii8", 8, 99'999'999, "8 digits"},
}};

const FormatRow& row_of(SerialFormat format) {
    for (const auto& row : format_rows) {
        if (row.format == format) {
            return row;
        }
    }
    return format_rows[0];
}

// Addresses past 16 bits can come from the option; hex_text would cut them.
std::string address_text(long address) {
    // Four digits are a minimum, not a limit: 0x20 gives $0020 and 0x12345 gives $12345. A 64-bit
    // value needs 18 characters with the sign and the terminator.
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "$%04lX", address);
    return text.data();
}

std::string span_text(long first, long last) {
    if (first == last) {
        return address_text(first);
    }
    return address_text(first) + "-" + address_text(last);
}

// Most significant digit first, padded with zeros: 1234 gives 0 0 0 0 1 2 3 4. Digits beyond the
// eighth would be dropped, so the caller checks the limit first.
std::array<int, 8> decimal_digits(std::int64_t number) {
    std::array<int, 8> digits{};
    for (int i = 7; i >= 0; --i) {
        digits[i] = static_cast<int>(number % 10);
        number /= 10;
    }
    return digits;
}

} // namespace

// The match is exact, including case; an unknown word gives no format rather than a default.
std::optional<SerialFormat> parse_serial_format(std::string_view word) {
    for (const auto& row : format_rows) {
        if (row.word == word) {
            return row.format;
        }
    }
    return std::nullopt;
}

std::string_view serial_format_word(SerialFormat format) {
    return row_of(format).word;
}

int serial_field_size(SerialFormat format) {
    return row_of(format).size;
}

SerialBytes encode_serial(std::int64_t number, SerialFormat format) {
    const FormatRow& row = row_of(format);
    // Ruling out negative numbers here also keeps the shifts and digit remainders below free of
    // signs.
    if (number < 0 || number > row.largest) {
        return {{},
                "serial number " + std::to_string(number) + " does not fit " +
                    std::string(row.word) + " (" + std::string(row.capacity) + ")"};
    }
    std::vector<std::uint8_t> bytes;
    switch (format) {
    case SerialFormat::le16:
    case SerialFormat::le32:
        // Lowest byte first: 0x1234 as le16 gives 34 12.
        for (int i = 0; i < row.size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((number >> (8 * i)) & 0xFF));
        }
        break;
    case SerialFormat::be32:
        // Highest byte first: 0x1234 as be32 gives 00 00 12 34.
        for (int i = row.size - 1; i >= 0; --i) {
            bytes.push_back(static_cast<std::uint8_t>((number >> (8 * i)) & 0xFF));
        }
        break;
    case SerialFormat::bcd8: {
        const auto digits = decimal_digits(number);
        for (int i = 0; i < 8; i += 2) {
            // Each digit takes four bits, so decimal 1234 ends in the bytes 0x12 0x34.
            bytes.push_back(static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]));
        }
        break;
    }
    case SerialFormat::ascii8:
        for (int digit : decimal_digits(number)) {
            bytes.push_back(static_cast<std::uint8_t>('0' + digit));
        }
        break;
    }
    return {bytes, {}};
}

std::optional<std::string> serial_placement_refusal(const CodeBuffer& buffer, int address,
                                                    SerialFormat format, const DeviceInfo& device) {
    const long first = address;
    // The last address belongs to the field. With a ROM of 0x400 bytes, a four-byte field at 0x3FC
    // ends at 0x3FF and fits, while one at 0x3FD is refused.
    const long last = first + serial_field_size(format) - 1;
    const std::string field = "serial field " + span_text(first, last);
    // Has to precede the loop below, which uses the addresses as indexes.
    if (first < 0 || last >= device.rom_size) {
        return field + " lies outside the " + std::string(device.name) + "'s ROM (" +
               span_text(0, device.rom_size - 1) + ")";
    }
    long first_defined = -1;
    long last_defined = -1;
    for (long a = first; a <= last; ++a) {
        if (is_defined(buffer.locations[static_cast<std::size_t>(a)])) {
            if (first_defined < 0) {
                first_defined = a;
            }
            last_defined = a;
        }
    }
    if (first_defined >= 0) {
        // The span runs from the first to the last defined location and may include undefined ones
        // between them: 0x10 and 0x13 alone are reported as $0010-$0013.
        return field + " overlaps the image at " + span_text(first_defined, last_defined);
    }
    return std::nullopt;
}

SerialPatch patch_serial_field(CodeBuffer& buffer, int address,
                               const std::vector<std::uint8_t>& bytes) {
    SerialPatch patch{address, {}};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const long at = static_cast<long>(address) + static_cast<long>(i);
        // Stops at the buffer's edge. replaced then holds only the locations really written, and
        // none for a negative address.
        if (at < 0 || at >= code_buffer_size) {
            break;
        }
        auto& location = buffer.locations[static_cast<std::size_t>(at)];
        // Saved before it is overwritten, as a whole location, so that an undefined one becomes
        // undefined again on restoring.
        patch.replaced.push_back(location);
        location = location_of(bytes[i]);
    }
    return patch;
}

// Needs the buffer that was patched. Overlapping patches must be undone in reverse order, or an
// earlier patch's bytes come back.
void restore_serial_field(CodeBuffer& buffer, const SerialPatch& patch) {
    for (std::size_t i = 0; i < patch.replaced.size(); ++i) {
        buffer.locations[static_cast<std::size_t>(patch.address) + i] = patch.replaced[i];
    }
}

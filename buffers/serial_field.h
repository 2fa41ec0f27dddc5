#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/buffer_images.h"

struct DeviceInfo;

/// How a part's serial number is laid out in its ROM.
enum class SerialFormat {
    le16,   ///< two bytes, least significant first
    le32,   ///< four bytes, least significant first
    be32,   ///< four bytes, most significant first
    bcd8,   ///< eight decimal digits packed two to a byte, most significant first
    ascii8, ///< eight decimal digits as ASCII characters
};

/// The format an option word names ("le16", "le32", "be32", "bcd8", "ascii8"), or none.
std::optional<SerialFormat> parse_serial_format(std::string_view word);

/// The option word of a format; parse_serial_format gives the format back.
std::string_view serial_format_word(SerialFormat format);

/// How many ROM locations the field takes: 2, 4, 4, 4 or 8.
int serial_field_size(SerialFormat format);

/// The bytes of a number in a format, or why it cannot be written: a refusal such as
/// "serial number 100000000 does not fit ascii8 (8 digits)". The decimal formats are
/// padded with leading zeros to eight digits.
struct SerialBytes {
    std::vector<std::uint8_t> bytes;
    std::string refusal; ///< empty when bytes hold the number
    bool ok() const { return refusal.empty(); }
};
SerialBytes encode_serial(std::int64_t number, SerialFormat format);

/// Why a field at `address` cannot go into the device's ROM with this image, or none
/// when it can: the field must lie inside the ROM ("serial field $0FFE-$1001 lies
/// outside the ZT5B10's ROM ($0000-$0FFF)") and on no location the image defines
/// ("serial field $0100-$0103 overlaps the image at $0100-$0101", naming the first and
/// last defined location inside the field). Check the image as loaded, before any patch.
std::optional<std::string> serial_placement_refusal(const CodeBuffer& buffer, int address,
                                                    SerialFormat format, const DeviceInfo& device);

/// What a patch replaced, so that the image can be put back exactly.
struct SerialPatch {
    int address = 0;
    std::vector<Location> replaced;
};

/// Writes the bytes as defined locations from `address` on and returns the locations they
/// replaced. Bytes that would fall past the buffer's end are dropped; a placement that
/// passed serial_placement_refusal never has any.
SerialPatch patch_serial_field(CodeBuffer& buffer, int address,
                               const std::vector<std::uint8_t>& bytes);

/// Puts back what a patch replaced, defined or undefined, byte for byte.
void restore_serial_field(CodeBuffer& buffer, const SerialPatch& patch);

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_error.h"

/// Intel HEX records as the simulated programmer reads and writes them: 16-bit
/// addresses, upper-case digits, no line end in the built text.

/// ":" length, address, type 00, the data and the checksum.
std::string data_record(int address, std::span<const std::uint8_t> data);

/// The low byte of the value as two upper-case hexadecimal digits.
std::string hex_byte(int value);

/// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char character);

/// One record taken from a byte stream.
struct HexRecord {
    int length = 0;
    int address = 0;
    int type = 0;
    std::vector<std::uint8_t> data;
    bool checksum_ok = false;
};

/// Assembles records from a stream fed one byte at a time, however the stream was split.
/// Outside a record every byte but ":" is ignored (the stream may carry spaces between
/// records); inside one, the length field says how many digits follow.
class RecordAssembler {
  public:
    enum class Step { none, record, malformed };

    Step feed(char character);
    const HexRecord& record() const { return record_; }
    bool inside_record() const { return inside_; }
    void reset();

  private:
    bool inside_ = false;
    std::string digits_;
    HexRecord record_;
};

/// The bytes of an Intel HEX text (lines without ":" are skipped, so a comment header
/// does no harm): (address, value) pairs in file order. An error naming the line on a
/// record that does not parse or fails its checksum.
Result<std::vector<std::pair<int, std::uint8_t>>> parse_hex_image(std::string_view text);

/// A ROM as Intel HEX lines ending in LF: 16-byte records at aligned addresses, those that
/// are all 0xFF left out, then the end record.
std::string format_hex_image(std::span<const std::uint8_t> rom);

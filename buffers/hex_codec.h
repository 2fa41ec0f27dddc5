#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Controller;
struct ControllerState;

// Intel HEX records with 16-bit addresses, for files and for the programmer's line alike.
// A record is ":" length(2) address(4) type(2) data(2 x length) checksum(2), all digits
// upper case; the checksum is the two's complement of the sum of the other bytes.

/// The end record that closes every stream and file.
inline constexpr std::string_view END_RECORD = ":00000001FF";

/// The longest record next_record builds: 16 data bytes.
inline constexpr std::size_t max_built_record = 43;

/// Where a record that is stored came from: a file holds the ROM's bytes as they are, a
/// device with an encryption array reads back encrypted.
enum class RecordSource { file, device_read };

/// Field positions (1-based) in a record after the character filter.
namespace RecordField {
inline constexpr int count = 2;
inline constexpr int address = 4;
inline constexpr int type = 8;
inline constexpr int data_bytes = 10;
} // namespace RecordField

/// The next record of the code buffer from current_address on, advancing current_address
/// past it; END_RECORD once the selected device's ROM is exhausted. No record reaches past
/// the ROM end. With neither encrypt nor verify_all_active it is the defined-locations
/// form: undefined locations are skipped and a record ends at the next undefined one.
/// Otherwise every location is sent in records of 16 from wherever current_address
/// stands, ".." as "FF", and with encrypt each byte goes through encrypt_byte. Set
/// current_address to 0 before the first call; each call returns one complete record
/// without a line end.
std::string next_record(Controller& ctl, bool encrypt);

/// The line with every character other than "0"-"9", ":" and "A"-"F" deleted.
std::string filter_record_characters(std::string_view line);

/// The characters of text from a 1-based position, as many of count as there are (an
/// empty text when the position lies past the end).
std::string_view copy_text(std::string_view text, int position, int count);

/// "ERROR @ $" and the address digits of the record as written (characters 4-7 after the
/// character filter): the checksum text of a record that failed.
std::string record_error_text(std::string_view line);

/// Stores one data record into the code buffer at its address (the type field is neither
/// tested nor summed). A field that does not parse, an address beyond rom_size, or (on
/// every device but ZT3A00) data running past the ROM end set operation_error and stop
/// the storing; the bytes before stay. A checksum mismatch sets operation_error,
/// record_error and checksum_text "ERROR @ $" with the record's address digits. The
/// bytes of a device read are decrypted when encryption is enabled; a file's are stored as
/// written. current_address is left one past the last byte taken, or rom_size + 1 after an
/// address beyond the ROM. Only two hexadecimal digits are ever stored in a location.
void parse_code_record(Controller& ctl, std::string_view line, RecordSource source);

/// Stores one data record into the encryption buffer from entry position := its address,
/// advancing position per byte. A byte for an entry above 31 stores nothing, sets
/// operation_error and leaves position one past it; a byte stored beyond the selected
/// device's table sets operation_error after the store. A checksum mismatch clears the encryption
/// buffer and sets operation_error and record_error.
void parse_encryption_record(Controller& ctl, std::string_view line, int& position);

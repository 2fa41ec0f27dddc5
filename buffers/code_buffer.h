#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/buffer_images.h"

struct ControllerState;
struct Controller;

/// The text read as a hexadecimal number (digits 0-9, A-F). A text that is not one (empty,
/// "..", a stray character, a line end) gives 0 and sets state.operation_error. A number
/// above 0xFFFF keeps its low 16 bits.
int hex_value(ControllerState& state, std::string_view text);

/// The lowest `width` hexadecimal digits of the 16-bit unsigned value, upper case, with
/// leading zeros (widths up to 8; digits above the fourth are "0").
std::string hex_text(int value, int width);

/// The location holding the low byte of the value as two hexadecimal digits.
Location location_of(int value);

/// The byte transform that both encrypts and decrypts: the complement of value XOR the
/// table byte. Applying it twice with the same table byte gives the value back.
constexpr int crypt_value(int value, int table_byte) {
    return (value ^ table_byte ^ 0xFF) & 0xFF;
}

/// The location text passed through the encryption-table entry of the address (entry
/// address AND the device's encryption_last_index). The text must be two hexadecimal
/// digits; anything else converts as 0 and sets operation_error.
Location encrypt_byte(Controller& ctl, const Location& text, int address);

/// Every location 0..8192 becomes "..", current_address 0, buffer_has_data false. The
/// other statistics and the status texts are the caller's to set.
void flush_code_buffer(Controller& ctl);

/// All 32 entries become "FF"; encryption_buffer_empty becomes true.
void clear_encryption_buffer(Controller& ctl);

/// The ROM size of the selected device.
int rom_size(const Controller& ctl);

/// The erased-byte rule over locations 0..8191 in ascending order: an "FF" becomes ".."
/// when its successor is "FF" or "..", or (still "FF") when its predecessor is "..". So
/// an 0xFF byte survives only alone between two defined bytes that are not 0xFF. Location
/// 0 has no predecessor: there an "FF" before a defined byte other than "FF" stays.
void undefine_blank_bytes(Controller& ctl);

/// Recomputes buffer_has_data, highest_defined_address, checksum (16-bit sum of the ROM
/// image, undefined locations counting 0xFF) and fill_percent (defined count divided by
/// (rom_size - 6) div 100, at most 100) over the selected device's ROM; current_address
/// is left at rom_size - 1.
void measure_code_buffer(Controller& ctl);

/// Told the address of every 16th location before it is transformed, so that a screen
/// can show how far a pass over the ROM has come.
using CryptProgress = std::function<void(int address, int rom_size)>;

/// (De)encrypts the ROM image in place with the encryption buffer (undefined counts as
/// 0xFF; a result of 0xFF becomes ".."), telling progress, when given, at addresses 0, 16,
/// 32, ... Leaves the status texts alone.
void crypt_rom_image(Controller& ctl, const CryptProgress& progress = {});

#pragma once

#include <string_view>

struct Controller;

/// Loads an encryption file (Intel HEX records addressed by table entry) into the
/// encryption buffer: every line that starts with ":" and whose characters 8-9 are not
/// "01" is a data record; characters 8-9 "01" mark the end record. A missing end record
/// or data beyond the selected device's table (16 or 32 entries) is reported on row 23;
/// after any failure the table is all "FF" and encryption_buffer_empty true. The flag is
/// otherwise left to the caller. Then, when the table's signature entry (0 for 16-byte
/// tables, 0x10 for 32-byte ones) holds 15 or EA, a warning window stays up until a key
/// is pressed; that key is left for whoever reads the keyboard next. The code buffer is
/// not touched; operation_error and record_error are clear on return.
void read_encryption_file(Controller& ctl, std::string_view file_name);

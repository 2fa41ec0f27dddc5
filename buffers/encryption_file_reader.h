#pragma once

#include <string_view>

#include "buffers/file_load_result.h"

struct Controller;

/// Loads an encryption file (Intel HEX records addressed by table entry) into the
/// encryption buffer: every line that starts with ":" and whose characters 8-9 are not
/// "01" is a data record; characters 8-9 "01" mark the end record. After any failure (a
/// file that cannot be read, no end record, data beyond the selected device's table of 16
/// or 32 entries, a failed record) the table is all "FF" and encryption_buffer_empty true;
/// the flag is otherwise left to the caller. The code buffer is not touched. Draws
/// nothing: the result holds the messages for the screen, in order, the failed record with
/// its line, and, when the table's signature entry (0 for 16-byte tables, 0x10 for 32-byte
/// ones) holds 15 or EA, the warning that the signature-byte check will misread the device.
/// operation_error and record_error are clear on return.
FileLoadResult read_encryption_file(Controller& ctl, std::string_view file_name);

/// What a front end does after a load: encryption_buffer_empty becomes false when any
/// entry differs from "FF", so that verify and read use the table. A table of all "FF"
/// leaves the flag as it was.
void note_encryption_table_loaded(Controller& ctl);

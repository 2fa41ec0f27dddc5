#pragma once

#include <string>
#include <string_view>

#include "buffers/file_load_result.h"

struct Controller;

/// Loads the Intel HEX file named by hex_file_name into the code buffer: every line that
/// starts with ":" and whose type field is not "01" is a data record; a line with "01" as
/// its type marks the end record, yet reading goes on to the file's end (or its
/// end-of-file mark). A failed record (a checksum mismatch, or a field that does not parse)
/// keeps what was read up to and including that record, and buffer_source_text names the
/// file with checksum_text "ERROR @ $" and the record's address even when nothing was
/// kept; every other failure (a file that cannot be read, no end record, data beyond the
/// device's ROM) empties the buffer. Then applies the erased-byte rule, measures the
/// buffer and sets buffer_source_text and checksum_text. Draws nothing: the result holds
/// the messages for the screen, in order, and the failed record with its line.
/// operation_error and record_error are clear on return.
FileLoadResult read_hex_file(Controller& ctl);

/// The name upper-cased, with the extension (".HEX" or ".ENC") appended when the part
/// after the first "./" (or ".\", when that comes first), or else the whole name, holds
/// no "."; a name that is then only the extension becomes empty.
std::string normalised_file_name(std::string_view name, std::string_view extension);

/// normalised_file_name in place; the cursor is left at (20, 22), where the file
/// dialogues echo the name.
void normalise_file_name(Controller& ctl, std::string& name, std::string_view extension);

/// The last component of a path after ".../" when the path holds a separator ('/' or
/// '\'), else the path unchanged: LAB/FW/PROG.HEX gives .../PROG.HEX, C:/ gives .../.
std::string shorten_path(std::string_view path);

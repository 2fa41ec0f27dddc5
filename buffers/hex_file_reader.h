#pragma once

#include <string>
#include <string_view>

struct Controller;

/// Loads the Intel HEX file named by hex_file_name into the code buffer: every line that
/// starts with ":" and whose type field is not "01" is a data record; a line with "01" as
/// its type marks the end record, yet reading goes on to the file's end (or its
/// end-of-file mark). Reports a missing end record and data beyond the device's ROM on
/// row 23. A failed record (a checksum mismatch, or a field that does not parse) keeps what
/// was read up to and including that record, and the status line names the file with
/// "ERROR @ $" and the record's address even when nothing was kept; every other failure
/// empties the buffer. Then applies the erased-byte rule, measures the buffer, sets
/// buffer_source_text and checksum_text and redraws the status line.
/// operation_error and record_error are clear on return. A file that cannot be opened or
/// read any more fails as the other errors do, with an "Error Reading File" message.
void read_hex_file(Controller& ctl);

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

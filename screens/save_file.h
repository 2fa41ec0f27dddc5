#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/controller.h"
#include "platform/atomic_file.h"
#include "platform/console.h"

/// A text of 2 to 75 characters with 38 - (length div 2) spaces in front, so that it
/// stands in the middle of an 80-column listing; shorter and longer texts unchanged.
std::string centre_text(std::string_view text);

/// The time of day as the saved file's header gives it: "09:05", no seconds.
std::string time_text(const CalendarTime& time);

/// The date as the header gives it: "Tuesday, 22nd December 2026" (the month and day
/// names are the controller's own, misspellings included).
std::string date_text(const CalendarTime& time);

/// Appends the ten comment lines that head a saved hex file to lines: the title, the
/// file's full path, the checksum and fill figures as they stand in the state, and the
/// time and date of the console's calendar. None of them starts with ":", so the hex
/// file reader passes over them.
void write_hex_header(Controller& ctl, std::vector<std::string>& lines, std::string_view full_path);

/// Appends the records of the defined ROM locations in runs of up to 16 bytes and the end
/// record to lines, without line ends: a hex file with no header, as other tools read it.
/// Uses current_address as the record builder's cursor.
void append_hex_records(Controller& ctl, std::vector<std::string>& lines);

/// The whole saved file, line by line, without line ends: the header, then
/// append_hex_records.
std::vector<std::string> hex_file_lines(Controller& ctl, std::string_view full_path);

/// The viewer's "Save To File": asks on row 22 for a file name (help topic 13), completes
/// it with ".HEX", asks before replacing an existing file, and writes the code buffer.
/// The file is written as write_whole_file writes (platform/atomic_file.h, through
/// `files`): a file the user may not write is refused, and an old file is replaced only
/// once the new one has been written completely. A failure shows " ERROR Writing file"
/// with the tone and leaves any old file as it was (short of a failure part-way through
/// a write in place). After a save the file is the buffer's source on the status line and
/// hex_file_name. Needs the whole screen as text window; an empty name or a refusal does
/// nothing.
void save_hex_file(Controller& ctl, FileOperations& files = system_file_operations());

#pragma once

#include <functional>
#include <string_view>

struct Controller;

/// How a pass over a file of Intel HEX records ended.
struct RecordFileResult {
    bool terminator_seen = false;
    bool read_failed = false; // the file did not open, or a read failed part way
};

/// Reads the named file line by line to its end (or its end-of-file mark), a failing read,
/// or operation_error turning true. Every line that marks_end_record accepts counts as the
/// end record, yet reading goes on; every other line that starts with ":" goes to
/// parse_record, which may set operation_error to stop the pass. The file is closed on
/// return.
RecordFileResult read_record_file(Controller& ctl, std::string_view file_name,
                                  bool (*marks_end_record)(std::string_view line),
                                  const std::function<void(std::string_view line)>& parse_record);

/// The load failure presentation on row 23: the text in black on light grey at the
/// column, a 1000 Hz tone of 200 ms, the pause, then the text overwritten with spaces in
/// light grey on black.
void show_load_message(Controller& ctl, int column, std::string_view text, int pause_ms);

/// "    Reading File     " in yellow on black on row 23 while a file loads, and the
/// spaces that replace it afterwards.
void show_reading_notice(Controller& ctl);
void clear_reading_notice(Controller& ctl);

/// Shows "Error Reading File" when the pass failed to read, else "No Terminator Record
/// Found" when it saw no end record (unless operation_error was already set); either sets
/// operation_error.
void report_record_file_failure(Controller& ctl, const RecordFileResult& load, int pause_ms);

#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "buffers/file_load_result.h"
#include "platform/system_error.h"

struct Controller;

/// How a pass over a file of Intel HEX records ended.
struct RecordFilePass {
    bool terminator_seen = false;
    std::optional<SystemError> read_error; // the file did not open, or a read failed part way
    int record_lines = 0;                  // lines handed to parse_record
    bool control_bytes = false;            // a line held a byte that no text file holds
    bool s_record_line = false;            // a line read as an S-record
};

/// Reads the named file line by line to its end (or its end-of-file mark), a failing read,
/// or operation_error turning true. Every line that marks_end_record accepts counts as the
/// end record, yet reading goes on; every other line that starts with ":" goes to
/// parse_record with its 1-based line number in the file, and parse_record may set
/// operation_error to stop the pass. The file is closed on return.
RecordFilePass
read_record_file(Controller& ctl, std::string_view file_name,
                 bool (*marks_end_record)(std::string_view line),
                 const std::function<void(std::string_view line, int line_number)>& parse_record);

/// Notes what every record file can fail with: a pass that could not read, else a missing
/// end record unless operation_error was already set. Either sets operation_error.
void note_record_file_failure(Controller& ctl, RecordFilePass pass, FileLoadResult& result);

/// The record line that stopped a load, as a load result names it.
BadRecord bad_record_at(std::string_view line, int line_number);

/// The reason of a load that failed or took no record line, when the pass saw binary
/// bytes or S-records, or the failed record is written in lower case or is of a type the
/// readers do not take; otherwise LoadReason::none. Call once the load is judged.
void note_load_reason(const RecordFilePass& pass, FileLoadResult& result);

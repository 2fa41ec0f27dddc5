#pragma once

#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "sim/wire_log.h"

/// One run of a recorded transcript with the number of the line it was read from (from 1).
struct TranscriptRun {
    WireRun run;
    int line = 0;
};

/// A whole recorded wire transcript, in the order it was written.
struct Transcript {
    std::vector<TranscriptRun> runs;
    /// The count of lines read, blank ones included: where the transcript ends.
    int lines = 0;
};

/// Reads a finished transcript as sim/wire_log.h writes it (LF or CR LF line ends; a last
/// line without its line end is read too). Blank lines are skipped. Any other line that is
/// no run, and a run whose time is earlier than the one before, refuses the whole text
/// with EINVAL and a sentence that names the line by number and shows it.
Result<Transcript> parse_transcript(std::string_view text);

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/controller_state.h"

/// The device operations whose results the journal keeps.
enum class OperationKind : std::uint8_t {
    blank_check,
    program,
    program_with_encryption,
    verify,
    read_device,
    encryption_array,
    security_bit_2,
    verify_bit_2,
    security_bit_1,
    verify_bit_1,
};

/// What one operation ended with, as its closing step saw it. The state flags still
/// carry the result for the screens; this record is what a log, a batch run or a test
/// reads afterwards without piecing it together from the flags.
struct OperationOutcome {
    OperationKind kind = OperationKind::blank_check;
    LinkStatus final_status = LinkStatus::no_response;
    bool user_abort = false;
    std::optional<int> failing_address; // only when the failing address was shown
    bool secured = false;
    bool chip_fault = false;
    bool foreign_part = false;
    std::int64_t started_ms = 0; // in the console's clock
    std::int64_t ended_ms = 0;
    int records = 0;        // data records sent or received (not the end record)
    std::string reply_text; // error_reply_text at the end, if any

    bool completed() const { return final_status == LinkStatus::complete && !user_abort; }
};

using OutcomeJournal = std::vector<OperationOutcome>;

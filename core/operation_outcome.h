#pragma once

#include <array>
#include <cstddef>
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

/// Why an operation ended without completing when the line, not the device, was at
/// fault. A device's own report (FAIL, SECURED, a chip fault, ...) is never one of these.
enum class LineFault : std::uint8_t {
    none,
    no_response,      // nothing came, or the programmer fell silent before the end
    port_lost,        // the port went away (adapter pulled, far side closed)
    overrun,          // received bytes were lost before the controller could take them
    babble,           // a line filled the line buffer without its end
    broken_record,    // a malformed record, a checksum error, or one out of sequence
    short_read,       // the transfer ended before every location of the ROM had come
    transmit_timeout, // the transmitter did not take a byte in time
    comms_report,     // the programmer itself reported a communication error
    programmer_reset, // the programmer restarted in the middle of the operation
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
    LineFault line_fault = LineFault::none;
    std::uint64_t bytes_lost_before = 0; // the port's count of lost bytes when it started

    bool completed() const {
        return final_status == LinkStatus::complete && !user_abort && line_fault == LineFault::none;
    }
};

using OutcomeJournal = std::vector<OperationOutcome>;

/// The steps of a pass of the automatic sequence, in their order.
enum class AutoStep : std::uint8_t { blank, program, verify, security };
inline constexpr std::size_t auto_step_count = 4;

/// One pass of the automatic sequence, as the journal entries its steps appended: a step
/// that ran owns the entries from first up to (not including) end. The outcomes stay in
/// the journal; this only says where a pass's ones are.
struct AutoPass {
    struct StepSpan {
        bool ran = false;
        std::size_t first = 0;
        std::size_t end = 0;
    };
    int number = 0; // from 1 in a run of the sequence
    bool secure_rom = false;
    bool secure_encryption = false;
    std::array<StepSpan, auto_step_count> steps{};
    std::int64_t started_ms = 0;        // in the console's clock: the start of the Blank step
    std::int64_t ended_ms = 0;          // after the pass's closing steps and its tone
    std::optional<std::int64_t> serial; // the serial number the part was given, if any

    StepSpan& step(AutoStep which) { return steps[static_cast<std::size_t>(which)]; }
    const StepSpan& step(AutoStep which) const { return steps[static_cast<std::size_t>(which)]; }
};

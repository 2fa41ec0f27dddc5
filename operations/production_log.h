#pragma once

#include <string>
#include <string_view>

#include "core/controller.h"
#include "platform/line_log.h"

/// The first line of a new production log.
inline constexpr std::string_view production_log_header =
    "time,pass,device,source,checksum,blank,program,verify,security,failing_address,"
    "security_choice,duration_ms\n";

/// A step's result as the log names it: "skipped" (it did not run), "aborted" (the user
/// ended it with ESC), "no-response" (the programmer did not answer, or was found silent
/// before the step's operation), "line-error" (any other fault of the line: a transmit
/// time-out, the programmer's COMMS report, a lost port), else "complete" or "fail" (the
/// part's own failure). The step's last outcome decides.
std::string_view step_result(const Controller& ctl, const AutoPass& pass, AutoStep step);

/// The CSV line of a pass (with its line end), from the journal entries of its steps:
/// the local time at the end of the pass, the pass number, the device, the buffer's
/// source and checksum, each step's result, the first failing address the pass showed
/// ("$" and four digits, else empty; an outcome of a fault of the line carries none),
/// the security choice ("rom", "encryption" or "none") and the pass's duration in
/// milliseconds. Fields that need it are quoted.
std::string production_log_line(const Controller& ctl, const AutoPass& pass,
                                const CalendarTime& at);

/// Appends a line for every pass it is told of. A log that cannot be written never stops
/// the sequence: the first failure shows a one-line warning at (1, 24), later ones pass
/// quietly, and every pass still tries (a disk that has room again is used again).
class ProductionLog {
  public:
    explicit ProductionLog(LineLog& log) : log_(log) {}
    void record(Controller& ctl, const AutoPass& pass);
    bool warned() const { return warned_; }

  private:
    LineLog& log_;
    bool warned_ = false;
};

/// Tells the controller to log its passes there; the log must outlive the controller's
/// auto sequences.
void attach_production_log(Controller& ctl, ProductionLog& log);

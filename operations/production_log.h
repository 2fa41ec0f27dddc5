#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/controller.h"
#include "core/serial_store.h"
#include "platform/line_log.h"

/// The first line of a new production log.
inline constexpr std::string_view production_log_header =
    "time,pass,device,source,checksum,blank,program,verify,security,failing_address,"
    "security_choice,duration_ms,station,port,image_path,image_sha256,serial\n";

/// The file whose image the code buffer holds, as a line names it: its absolute path and
/// the SHA-256 of its bytes in lower-case hexadecimal. Both are empty when the buffer holds
/// no file's image; the digest alone is empty when the file can no longer be read.
struct ImageFile {
    std::string path;
    std::string sha256;
};

/// What a line says beside the pass and the controller's state.
struct LinePlace {
    std::string station; // the name of the machine or the line it works at
    std::string port;    // the path of the port the programmer is on
    ImageFile image;
};

/// A step's result as the log names it: "skipped" (it did not run), "aborted" (the user
/// ended it with ESC), "no-response" (the programmer did not answer, or was found silent
/// before the step's operation), "line-error" (any other fault of the line: a transmit
/// time-out, the programmer's COMMS report, a lost port), else "complete" or "fail" (the
/// part's own failure). The step's last outcome decides.
std::string_view step_result(const Controller& ctl, const AutoPass& pass, AutoStep step);

/// A time as the log writes it: ISO 8601 with the UTC offset, 2026-12-22T09:30:00+01:00.
std::string log_time_text(const CalendarTime& at);

/// A pass as the production log's columns, from the journal entries of its steps (the
/// serial number aside, which the line adds and a store keeps with the number).
PassRow production_pass_row(const Controller& ctl, const AutoPass& pass, const CalendarTime& at,
                            const LinePlace& place);

/// The CSV line of a pass (with its line end), from the journal entries of its steps:
/// the local time at the end of the pass with its UTC offset ("+01:00"), the pass number,
/// the device, the buffer's source and checksum, each step's result, the first failing
/// address the pass showed ("$" and four digits, else empty; an outcome of a fault of the
/// line carries none), the security choice ("rom", "encryption" or "none"), the pass's
/// duration in milliseconds, then the station, the port, the image's path and its digest,
/// and the part's serial number (empty when it was given none).
/// A field that holds a comma, a quote or a line end is quoted, its quotes doubled; other
/// control characters become spaces.
std::string production_log_line(const Controller& ctl, const AutoPass& pass, const CalendarTime& at,
                                const LinePlace& place);

/// The pass that stands for one operation run on its own: pass 1, the step it is (none
/// for a read, which is no step of the sequence) owning the journal entries from
/// first_entry to the end, the others skipped.
AutoPass single_operation_pass(const Controller& ctl, std::optional<AutoStep> step,
                               std::size_t first_entry, std::int64_t started_ms,
                               std::int64_t ended_ms);

/// The image file the code buffer was loaded from: the buffer holds data and its source is
/// hex_file_name (not a device read, not an empty buffer); else none.
std::optional<std::string> buffer_image_name(const Controller& ctl);

/// Where a log's own columns come from.
struct ProductionLogSources {
    std::string station;
    std::function<std::string()> port_path; // asked at every line; empty: no port
    bool names_image = true;                // false: the run uses no file (blank, read)
};

/// The image file of the code buffer, hashed once for each buffer it is loaded into.
class ImageFiles {
  public:
    /// Empty when the buffer holds no file's image.
    ImageFile of(const Controller& ctl);

  private:
    std::string key_; // the buffer that image_ belongs to
    ImageFile image_;
};

/// Appends a line for every pass it is told of. A log that cannot be written never stops
/// the sequence: with no failure report set, the first failure shows a one-line warning
/// at (1, 24), later ones pass quietly; with one, every failure goes to it. Every pass
/// still tries (a disk that has room again is used again). The image file is hashed once
/// for each buffer it is loaded into, at the first line that names it.
class ProductionLog {
  public:
    explicit ProductionLog(LineLog& log, ProductionLogSources sources = {})
        : log_(log), sources_(std::move(sources)) {}
    void record(Controller& ctl, const AutoPass& pass);
    void report_failures_to(std::function<void(const SystemError&)> report) {
        report_ = std::move(report);
    }
    bool warned() const { return warned_; }

  private:
    void warn(Controller& ctl, const SystemError& error);

    LineLog& log_;
    ProductionLogSources sources_;
    std::function<void(const SystemError&)> report_;
    bool warned_ = false;
    ImageFiles images_;
};

/// Tells the controller to log its passes there; the log must outlive the controller's
/// auto sequences.
void attach_production_log(Controller& ctl, ProductionLog& log);

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_error.h"

/// A series of serial numbers as a station asks for it. The first station to ask creates
/// the series with all of this; later ones must agree on step, format and address (start
/// only matters to a new series).
struct SeriesSpec {
    std::string name;
    std::int64_t start = 1;
    std::int64_t step = 1;
    std::string format; ///< the option word, e.g. "le16"
    int address = 0;
};

/// Who takes a number: kept with it so that a number whose part never finished can still
/// be told apart by station and image in the report.
struct SerialClaim {
    std::string station;
    std::string image_path;
    std::string time; ///< ISO 8601 with UTC offset, the caller's clock
};

/// A number given out and not yet finished.
struct Reservation {
    std::string series;
    std::int64_t number = 0;
};

/// What became of the part that carried a reserved number.
enum class SerialState { reserved, programmed, failed, aborted };

/// The word the store keeps: "reserved", "programmed", "failed", "aborted".
const char* serial_state_word(SerialState state);

/// One pass as the production log writes it, column for column.
struct PassRow {
    std::string time;
    std::int64_t pass = 0;
    std::string device;
    std::string source;
    std::string checksum;
    std::string blank;
    std::string program;
    std::string verify;
    std::string security;
    std::string failing_address;
    std::string security_choice;
    std::int64_t duration_ms = 0;
    std::string station;
    std::string port;
    std::string image_path;
    std::string image_sha256;
};

/// One line of the production report: the numbers of one series given for one image at
/// one station. `unknown` counts numbers still reserved: their part's station stopped
/// before the pass ended.
struct ReportRow {
    std::string series;
    std::string image_path;
    std::string station;
    std::int64_t programmed = 0;
    std::int64_t failed = 0;
    std::int64_t aborted = 0;
    std::int64_t unknown = 0;
    std::int64_t first_number = 0;
    std::int64_t last_number = 0;
};

/// Where serial numbers and passes are kept, shared by every station that names it. Each
/// call is one transaction: it happens whole or not at all, and a failure's message names
/// the store and the reason ("/var/lib/morvex/floor.db: database is locked").
class SerialStore {
  public:
    virtual ~SerialStore() = default;

    /// The store as messages name it: the file's path, or the server's host and database
    /// (never a password).
    virtual const std::string& name() const = 0;

    /// Takes the series' next number and marks it reserved, creating the series on first
    /// use. A number once given is never given again, whatever becomes of its part. Refuses
    /// terms whose step, format or address differ from the stored series.
    virtual Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim& claim) = 0;

    /// Sets the reserved number's final state and adds the pass with the number in its
    /// `serial` column. Refuses a number that is not reserved (unknown, or finished before).
    virtual Status finish(const Reservation& reservation, SerialState state,
                          const PassRow& pass) = 0;

    /// Adds a pass that carried no serial number.
    virtual Status record_pass(const PassRow& pass) = 0;

    /// The numbers reserved at or after `since` (an ISO 8601 date or time; empty for all),
    /// a row per series, image and station, in that order.
    virtual Result<std::vector<ReportRow>> report(const std::string& since) = 0;
};

/// Opens the store a --production-db value names: "postgresql://...", "postgres://..." or
/// a libpq "key=value" string is a PostgreSQL server, anything else a SQLite file (created
/// when missing). Creates the schema in a new store and brings an older one up to date;
/// refuses one written by a newer program.
Result<std::unique_ptr<SerialStore>> open_serial_store(const std::string& text);

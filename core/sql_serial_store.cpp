/*
 * Keeps serial numbers and production passes in a SQL database, with the same statements for
 * either engine. Opening chooses the engine from the text, wraps the connection and updates the
 * schema before the caller gets a store. Reserving a number advances its series' counter and
 * inserts a row in the reserved state; finishing changes that row once and adds the pass beside
 * it. Writes go through one helper that commits on success and rolls back on failure, while the
 * report is a single query outside it. Failures travel as returned values, which is how the helper
 * learns of them.
 */
#include "core/sql_serial_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <tuple>

#include "platform/postgres_store.h"
#include "platform/sqlite_store.h"

namespace {

// Migrations[i] takes a database from version i to version i + 1. Only ever append.
const std::vector<std::vector<std::string_view>> migrations = {
    {
        "CREATE TABLE series (name TEXT PRIMARY KEY, next_number BIGINT NOT NULL, "
        "step BIGINT NOT NULL, format TEXT NOT NULL, address BIGINT NOT NULL)",
        "CREATE TABLE serials (series TEXT NOT NULL REFERENCES series (name), "
        "number BIGINT NOT NULL, state TEXT NOT NULL, pass BIGINT, "
        "PRIMARY KEY (series, number))",
        "CREATE TABLE passes (time TEXT, pass BIGINT, device TEXT, source TEXT, checksum TEXT, "
        "blank TEXT, program TEXT, verify TEXT, security TEXT, failing_address TEXT, "
        "security_choice TEXT, duration_ms BIGINT)",
    },
    {
        "ALTER TABLE passes ADD COLUMN station TEXT",
        "ALTER TABLE passes ADD COLUMN port TEXT",
        "ALTER TABLE passes ADD COLUMN image_path TEXT",
        "ALTER TABLE passes ADD COLUMN image_sha256 TEXT",
        "ALTER TABLE passes ADD COLUMN serial TEXT",
        "ALTER TABLE serials ADD COLUMN station TEXT",
        "ALTER TABLE serials ADD COLUMN image_path TEXT",
        "ALTER TABLE serials ADD COLUMN reserved_at TEXT",
    },
};
// Stops the build when the version constant moves on without this line. It does not count the
// entries of the list, so the step itself must still be appended by hand.
static_assert(serial_store_schema_version == 2, "a new version needs its migration step");

// Values are bound by position, so the column order here and the value order in pass_values must
// change together.
constexpr std::string_view insert_pass =
    "INSERT INTO passes (time, pass, device, source, checksum, blank, program, verify, "
    "security, failing_address, security_choice, duration_ms, station, port, image_path, "
    "image_sha256, serial) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The serial comes separately because PassRow has no field for it: finish gives the number as
// text, record_pass an empty text.
std::vector<SqlValue> pass_values(const PassRow& pass, SqlValue serial) {
    return {pass.time,
            pass.pass,
            pass.device,
            pass.source,
            pass.checksum,
            pass.blank,
            pass.program,
            pass.verify,
            pass.security,
            pass.failing_address,
            pass.security_choice,
            pass.duration_ms,
            pass.station,
            pass.port,
            pass.image_path,
            pass.image_sha256,
            std::move(serial)};
}

// At least four digits, more when needed: 0x7F0 reads "$07F0" and 0x12345 reads "$12345". The
// buffer holds the sign, the 16 digits of a full 64-bit value and the terminator.
std::string address_text(std::int64_t address) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "$%04llX", static_cast<unsigned long long>(address));
    return text.data();
}

// Words the stored and the requested terms alike, so that a refusal shows them side by side.
std::string series_terms(std::string_view format, std::int64_t address, std::int64_t step) {
    return "format " + std::string(format) + " at " + address_text(address) + ", step " +
           std::to_string(step);
}

class SqlSerialStore final : public SerialStore {
  public:
    explicit SqlSerialStore(std::unique_ptr<SqlDatabase> database)
        : database_(std::move(database)) {}

    const std::string& name() const override { return database_->name(); }

    // Must succeed before the other calls, which rely on the newest columns. The version is read,
    // the steps are run and the new version is written in one transaction, so a failure midway
    // leaves the database at its old version. A database at version 1 runs only the second entry
    // of migrations; a new one runs both.
    Status bring_schema_up_to_date() {
        return in_transaction(WriteLock::schema, [&]() -> Status {
            auto made = database_->execute(
                "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
            if (!made) {
                return made.error();
            }
            auto rows = database_->query("SELECT version FROM schema_version", {});
            if (!rows) {
                return rows.error();
            }
            const bool first = rows.value().empty();
            // No row means a new database, which counts as version 0. The flag is kept because an
            // UPDATE on the empty table would change nothing, so the first version has to be
            // inserted.
            const std::int64_t version = first ? 0 : sql_integer(rows.value().front().front());
            // Without this check the loop below would run no step for a newer database, and the
            // write after it would lower the stored version.
            if (version > serial_store_schema_version) {
                return refusal("schema version " + std::to_string(version) +
                               " is newer than this program knows (" +
                               std::to_string(serial_store_schema_version) +
                               "); use a newer morvex");
            }
            for (auto step = static_cast<std::size_t>(version); step < migrations.size(); ++step) {
                for (std::string_view statement : migrations[step]) {
                    auto done = database_->execute(statement, {});
                    if (!done) {
                        return done.error();
                    }
                }
            }
            auto written = database_->execute(first ? "INSERT INTO schema_version VALUES (?)"
                                                    : "UPDATE schema_version SET version = ?",
                                              {std::int64_t{serial_store_schema_version}});
            if (!written) {
                return written.error();
            }
            return Done{};
        });
    }

    Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim& claim) override {
        // Checked before the database is touched: a step of 0 would give the same number again,
        // and a negative one would walk back over numbers already given.
        if (series.name.empty() || series.step < 1 || series.start < 0) {
            return SystemError{EINVAL, name() + ": series \"" + series.name +
                                           "\" needs a name, a start of 0 or more and a "
                                           "step of 1 or more"};
        }
        // Declared outside the transaction so that the number found inside it can be returned,
        // which happens only once the commit has succeeded.
        Reservation reservation{series.name, 0};
        Status taken = in_transaction(WriteLock::rows, [&]() -> Status {
            // For a name already stored, this insert does nothing and is no error. That avoids
            // looking first and inserting afterwards, a gap in which another station could create
            // the series.
            auto created =
                database_->execute("INSERT INTO series (name, next_number, step, format, address) "
                                   "VALUES (?, ?, ?, ?, ?) ON CONFLICT (name) DO NOTHING",
                                   {series.name, series.start, series.step, series.format,
                                    std::int64_t{series.address}});
            if (!created) {
                return created.error();
            }
            // The update takes the row's lock on a server, so two stations never read the
            // same next number.
            auto rows = database_->query("UPDATE series SET next_number = next_number + step "
                                         "WHERE name = ? "
                                         "RETURNING next_number - step, step, format, address",
                                         {series.name});
            if (!rows) {
                return rows.error();
            }
            if (rows.value().empty()) {
                return refusal("series \"" + series.name + "\" could not be read back");
            }
            const SqlRow& row = rows.value().front();
            const std::int64_t stored_step = sql_integer(row[1]);
            const std::string stored_format = sql_text(row[2]);
            const std::int64_t stored_address = sql_integer(row[3]);
            // The counter has already advanced at this point, but the refusal rolls that back, so
            // a request with the wrong terms uses up no number.
            if (stored_step != series.step || stored_format != series.format ||
                stored_address != series.address) {
                return refusal("series \"" + series.name + "\" has " +
                               series_terms(stored_format, stored_address, stored_step) + ", not " +
                               series_terms(series.format, series.address, series.step) +
                               "; name another series or give the same");
            }
            // The query subtracts the step again because RETURNING sees the row after the update:
            // a new series with start 100 and step 5 gives 100 and keeps 105 as its next number.
            reservation.number = sql_integer(row[0]);
            // Belongs to the same transaction as the counter, so a number is not used up without a
            // row to show for it. Station, image and time are stored now because finish does not
            // add them.
            auto marked = database_->execute(
                "INSERT INTO serials (series, number, state, station, image_path, reserved_at) "
                "VALUES (?, ?, 'reserved', ?, ?, ?)",
                {series.name, reservation.number, claim.station, claim.image_path, claim.time});
            if (!marked) {
                return marked.error();
            }
            return Done{};
        });
        if (!taken) {
            return taken.error();
        }
        return reservation;
    }

    Status finish(const Reservation& reservation, SerialState state, const PassRow& pass) override {
        // Letting this state through would add a pass and still leave the number open to be
        // finished again.
        if (state == SerialState::reserved) {
            return SystemError{EINVAL, name() + ": a finished number needs its part's state"};
        }
        return in_transaction(WriteLock::rows, [&]() -> Status {
            // The condition on the state lets a number be finished once; a second call finds no
            // matching row.
            auto changed =
                database_->execute("UPDATE serials SET state = ?, pass = ? "
                                   "WHERE series = ? AND number = ? AND state = 'reserved'",
                                   {std::string(serial_state_word(state)), pass.pass,
                                    reservation.series, reservation.number});
            if (!changed) {
                return changed.error();
            }
            // An UPDATE that matches nothing is no error in SQL, so the row count is the only
            // sign. It can't exceed 1, as series and number form the primary key.
            if (changed.value() != 1) {
                return refusal("serial number " + std::to_string(reservation.number) +
                               " of series \"" + reservation.series +
                               "\" is not reserved (never given, or finished before)");
            }
            // Added in the same transaction as the state change, so a failed insert puts the
            // number back to reserved and the call can be repeated.
            auto added = database_->execute(insert_pass,
                                            pass_values(pass, std::to_string(reservation.number)));
            if (!added) {
                return added.error();
            }
            return Done{};
        });
    }

    Status record_pass(const PassRow& pass) override {
        return in_transaction(WriteLock::rows, [&]() -> Status {
            auto added = database_->execute(insert_pass, pass_values(pass, std::string()));
            if (!added) {
                return added.error();
            }
            return Done{};
        });
    }

    // The start time is compared as text, so a bare date sorts before the times of that day and
    // takes them in. Numbers from schema version 1 have no station, image or time; COALESCE makes
    // these empty, so such rows group together and appear only when no start time is given.
    Result<std::vector<ReportRow>> report(const std::string& since) override {
        auto rows =
            database_->query("SELECT series, COALESCE(image_path, ''), COALESCE(station, ''), "
                             "SUM(CASE WHEN state = 'programmed' THEN 1 ELSE 0 END), "
                             "SUM(CASE WHEN state = 'failed' THEN 1 ELSE 0 END), "
                             "SUM(CASE WHEN state = 'aborted' THEN 1 ELSE 0 END), "
                             "SUM(CASE WHEN state = 'reserved' THEN 1 ELSE 0 END), "
                             "MIN(number), MAX(number) "
                             "FROM serials WHERE COALESCE(reserved_at, '') >= ? "
                             "GROUP BY series, COALESCE(image_path, ''), COALESCE(station, '')",
                             {since});
        if (!rows) {
            return rows.error();
        }
        std::vector<ReportRow> report;
        // The fields are filled by position, so the SELECT list has to keep the order of the
        // members of ReportRow.
        for (const SqlRow& row : rows.value()) {
            report.push_back({sql_text(row[0]), sql_text(row[1]), sql_text(row[2]),
                              sql_integer(row[3]), sql_integer(row[4]), sql_integer(row[5]),
                              sql_integer(row[6]), sql_integer(row[7]), sql_integer(row[8])});
        }
        // Sorted here: a server's collation may order texts differently from a file's.
        std::sort(report.begin(), report.end(), [](const ReportRow& a, const ReportRow& b) {
            return std::tie(a.series, a.image_path, a.station) <
                   std::tie(b.series, b.image_path, b.station);
        });
        return report;
    }

  private:
    // Runs the work between begin and commit. The work must return an error to have its changes
    // undone, and must not call this helper again, since one transaction is already open.
    template <typename Work> Status in_transaction(WriteLock lock, Work work) {
        Status begun = database_->begin_write(lock);
        if (!begun) {
            return begun;
        }
        Status done = work();
        // The work's own error is returned, not the outcome of the rollback, so the caller sees
        // the original reason.
        if (!done) {
            database_->rollback();
            return done;
        }
        Status committed = database_->commit();
        // A commit can fail and leave the transaction open, as SQLite does when the database is
        // busy; the rollback closes it so that the next begin can work.
        if (!committed) {
            database_->rollback();
        }
        return committed;
    }

    SystemError refusal(const std::string& reason) const {
        return {EINVAL, name() + ": " + reason};
    }

    std::unique_ptr<SqlDatabase> database_;
};

} // namespace

// These words are stored in the database and also spelled out in the SQL of reserve, finish and
// report. Changing one here alone would leave stored rows uncounted.
const char* serial_state_word(SerialState state) {
    switch (state) {
    case SerialState::reserved:
        return "reserved";
    case SerialState::programmed:
        return "programmed";
    case SerialState::failed:
        return "failed";
    case SerialState::aborted:
        return "aborted";
    }
    return "reserved";
}

// Takes over the database. The concrete type is held until the schema is ready, because that step
// is not part of the interface; on failure the store is destroyed together with its database.
Result<std::unique_ptr<SerialStore>> open_sql_serial_store(std::unique_ptr<SqlDatabase> database) {
    auto store = std::make_unique<SqlSerialStore>(std::move(database));
    Status ready = store->bring_schema_up_to_date();
    if (!ready) {
        return ready.error();
    }
    return std::unique_ptr<SerialStore>(std::move(store));
}

Result<std::unique_ptr<SerialStore>> open_serial_store(const std::string& text) {
    // Refused here because SQLite takes an empty file name as a temporary database, which would
    // lose its numbers on closing.
    if (text.empty()) {
        return SystemError{EINVAL, "production database: no file or server named"};
    }
    auto database =
        is_postgres_connection(text) ? open_postgres_database(text) : open_sqlite_database(text);
    if (!database) {
        return database.error();
    }
    return open_sql_serial_store(std::move(database.value()));
}

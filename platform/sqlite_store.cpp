/*
 * Runs SQL text on one SQLite connection and hands back rows, a change count or an error that
 * names the file. Queries, executes, BEGIN and COMMIT go through one routine that prepares, binds,
 * steps and finalizes, so no statement outlives its call; rollback goes to SQLite directly.
 * Opening sets the lock timeout first, then write-ahead logging, then the sync level, and returns
 * a database only if these succeed. The connection is opened without SQLite's own mutex, so two
 * threads must not use it at once.
 */
#include "platform/sqlite_store.h"

#include <sqlite3.h>

#include <cerrno>

namespace {

class SqliteDatabase final : public SqlDatabase {
  public:
    SqliteDatabase(std::string path, sqlite3* handle) : path_(std::move(path)), db_(handle) {}
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const std::string& name() const override { return path_; }

    Result<std::vector<SqlRow>> query(std::string_view sql,
                                      const std::vector<SqlValue>& parameters) override {
        std::vector<SqlRow> rows;
        Status run = run_statement(sql, parameters, &rows);
        if (!run) {
            return run.error();
        }
        return rows;
    }

    Result<std::int64_t> execute(std::string_view sql,
                                 const std::vector<SqlValue>& parameters) override {
        Status run = run_statement(sql, parameters, nullptr);
        if (!run) {
            return run.error();
        }
        return static_cast<std::int64_t>(sqlite3_changes(db_));
    }

    // IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not
    // halfway through the transaction.
    Status begin_write(WriteLock /*lock*/) override {
        // The file's write lock already covers the schema.
        Status begun = run_statement("BEGIN IMMEDIATE", {}, nullptr);
        return begun;
    }

    Status commit() override { return run_statement("COMMIT", {}, nullptr); }

    void rollback() override {
        // Some errors make SQLite roll back by itself. Autocommit is then on again, and a second
        // ROLLBACK would only fail.
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // Must run before another call on the connection, which could replace the message. If the
    // connection holds no message of its own, the text comes from the result code; if no system
    // errno is recorded, the code is EIO.
    SystemError failure(int code) const {
        const int system_code = sqlite3_system_errno(db_);
        std::string reason = sqlite3_errmsg(db_);
        if (reason.empty() || reason == "not an error") {
            reason = sqlite3_errstr(code);
        }
        return {system_code != 0 ? system_code : EIO, path_ + ": " + reason};
    }

  private:
    Status run_statement(std::string_view sql, const std::vector<SqlValue>& parameters,
                         std::vector<SqlRow>* rows) {
        sqlite3_stmt* statement = nullptr;
        // The length is passed because a string_view need not end in a zero byte. With no tail
        // pointer, only the first statement in the text is run.
        int code =
            sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        if (code != SQLITE_OK) {
            return failure(code);
        }
        // SQLite numbers parameters from 1. A failed bind, such as one value too many, ends the
        // loop and skips the stepping below.
        for (std::size_t i = 0; i < parameters.size() && code == SQLITE_OK; ++i) {
            code = bind(statement, static_cast<int>(i) + 1, parameters[i]);
        }
        if (code == SQLITE_OK) {
            while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
                if (rows != nullptr) {
                    rows->push_back(read_row(statement));
                }
            }
        }
        if (code != SQLITE_DONE && code != SQLITE_OK) {
            SystemError error = failure(code);
            sqlite3_finalize(statement);
            return error;
        }
        sqlite3_finalize(statement);
        return Done{};
    }

    static int bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            return sqlite3_bind_int64(statement, index, *number);
        }
        if (const auto* text = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on the
            // caller's string.
            return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                     SQLITE_TRANSIENT);
        }
        return sqlite3_bind_null(statement, index);
    }

    static SqlRow read_row(sqlite3_stmt* statement) {
        SqlRow row;
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_NULL:
                row.emplace_back(std::monostate{});
                break;
            case SQLITE_INTEGER:
                row.emplace_back(
                    static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
                break;
            // Floats and blobs also arrive here and are read as text. The byte count is asked for
            // after the conversion, so it fits the converted text and keeps embedded zeros.
            default: {
                const auto* text = sqlite3_column_text(statement, column);
                row.emplace_back(
                    std::string(text == nullptr ? "" : reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                break;
            }
            }
        }
        return row;
    }

    std::string path_;
    sqlite3* db_;
};

} // namespace

Result<std::unique_ptr<SqlDatabase>> open_sqlite_database(const std::string& path) {
    sqlite3* handle = nullptr;
    const int code =
        sqlite3_open_v2(path.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite normally gives a handle even when opening fails. Wrapping it before the check lets
    // failure() read its message and the destructor close it.
    auto database = std::make_unique<SqliteDatabase>(path, handle);
    if (code != SQLITE_OK) {
        return database->failure(code);
    }
    sqlite3_busy_timeout(handle, sqlite_busy_timeout_ms);
    // Only a journal mode query tells whether the file really is a database: a stray file
    // opens without complaint and fails here with "file is not a database".
    auto mode = database->query("PRAGMA journal_mode=WAL", {});
    if (!mode) {
        return mode.error();
    }
    if (mode.value().empty() || sql_text(mode.value().front().front()) != "wal") {
        return SystemError{EIO,
                           path + ": cannot use write-ahead logging here (journal mode " +
                               (mode.value().empty() ? std::string("unknown")
                                                     : sql_text(mode.value().front().front())) +
                               ")"};
    }
    auto synchronous = database->execute("PRAGMA synchronous=FULL", {});
    if (!synchronous) {
        return synchronous.error();
    }
    return std::unique_ptr<SqlDatabase>(std::move(database));
}

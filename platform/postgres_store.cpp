/*
 * Runs the program's SQL against a PostgreSQL server through libpq and hands rows and errors back
 * as plain values. Opening parses the connection string, connects, and gives the handle to a
 * database object that closes it when destroyed. Queries and writes share one path: placeholders
 * are renumbered, values become text, and the result is copied out before libpq's memory is
 * released. A flag set by `begin_write` and cleared by `commit` or `rollback` decides whether a
 * lost connection may be reopened before a statement. Statements that belong together must
 * therefore stand between those calls.
 */
#include "platform/postgres_store.h"

#include <libpq-fe.h>

#include <cctype>
#include <cerrno>

namespace {

// Any fixed number will do: every opener of this program takes the same lock while it
// creates or migrates the schema, so two stations never migrate at once.
constexpr std::int64_t schema_lock_key = 0x4D4F5256;

// The server's first line says what failed; the lines after it are hints and context.
std::string first_line(const char* message) {
    // Takes null as empty text, since a `std::string` cannot be built from a null pointer. "FATAL:
    // no such role\nHINT: ..." comes out as "no such role"; an empty or blank first line becomes
    // "no reason given".
    std::string text = message == nullptr ? "" : message;
    text = text.substr(0, text.find('\n'));
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "no reason given";
    }
    text = text.substr(start);
    if (text.starts_with("FATAL:  ") || text.starts_with("ERROR:  ")) {
        // Both prefixes are eight characters long, counting the two spaces after the colon. A
        // message with another severity word keeps it.
        text = text.substr(8);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The server numbers its parameters; the statements are written with `?` for both kinds.
std::string numbered_parameters(std::string_view sql) {
    std::string text;
    int next = 1;
    for (char c : sql) {
        if (c == '?') {
            text += "$" + std::to_string(next++);
        } else {
            text += c;
        }
    }
    return text;
}

void drop_notice(void* /*context*/, const char* /*message*/) {}

class PostgresDatabase final : public SqlDatabase {
  public:
    PostgresDatabase(std::string name, PGconn* connection)
        : name_(std::move(name)), connection_(connection) {
        // Without a processor of its own, libpq prints server notices to stderr.
        PQsetNoticeProcessor(connection_, drop_notice, nullptr);
    }
    ~PostgresDatabase() override { PQfinish(connection_); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    const std::string& name() const override { return name_; }

    // Returns rows with each value as text, or an error with the server's reason. A command that
    // yields no rows gives an empty vector, not an error.
    Result<std::vector<SqlRow>> query(std::string_view sql,
                                      const std::vector<SqlValue>& parameters) override {
        PGresult* result = run(sql, parameters);
        if (result == nullptr) {
            return failure();
        }
        std::vector<SqlRow> rows;
        if (PQresultStatus(result) != PGRES_COMMAND_OK &&
            PQresultStatus(result) != PGRES_TUPLES_OK) {
            // The message belongs to the result, so it is copied into the error before `PQclear`
            // frees it.
            SystemError error = failure(result);
            PQclear(result);
            return error;
        }
        for (int r = 0; r < PQntuples(result); ++r) {
            SqlRow row;
            for (int c = 0; c < PQnfields(result); ++c) {
                // `PQgetvalue` gives an empty string for NULL as well, so NULL is asked for first
                // and kept apart as `monostate`.
                if (PQgetisnull(result, r, c) != 0) {
                    row.emplace_back(std::monostate{});
                } else {
                    row.emplace_back(
                        std::string(PQgetvalue(result, r, c),
                                    static_cast<std::size_t>(PQgetlength(result, r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        PQclear(result);
        return rows;
    }

    Result<std::int64_t> execute(std::string_view sql,
                                 const std::vector<SqlValue>& parameters) override {
        PGresult* result = run(sql, parameters);
        if (result == nullptr) {
            return failure();
        }
        if (PQresultStatus(result) != PGRES_COMMAND_OK &&
            PQresultStatus(result) != PGRES_TUPLES_OK) {
            SystemError error = failure(result);
            PQclear(result);
            return error;
        }
        // libpq reports the affected row count as text, and as an empty string for commands
        // without one, such as BEGIN. The text is read before the result is cleared.
        const std::int64_t changed = sql_integer(std::string(PQcmdTuples(result)));
        PQclear(result);
        return changed;
    }

    Status begin_write(WriteLock lock) override {
        auto begun = execute("BEGIN", {});
        if (!begun) {
            return begun.error();
        }
        // Set only after BEGIN succeeds: BEGIN itself may still reconnect, while later statements
        // must not move to a new session that never began.
        in_transaction_ = true;
        if (lock == WriteLock::schema) {
            // An advisory lock of this kind waits for its holder and is released by the server
            // when the transaction ends, so neither `commit` nor `rollback` has to unlock it.
            auto locked = query("SELECT pg_advisory_xact_lock(?)", {schema_lock_key});
            if (!locked) {
                rollback();
                return locked.error();
            }
        }
        return Done{};
    }

    Status commit() override {
        // Still inside the transaction: a connection lost before COMMIT must fail it, not
        // reconnect and commit an empty session.
        auto committed = execute("COMMIT", {});
        in_transaction_ = false;
        if (!committed) {
            return committed.error();
        }
        return Done{};
    }

    // Goes to `PQexec` directly instead of through `run`, so it never reconnects. With the
    // connection gone there is nothing to send, as the server drops an unfinished transaction with
    // its session. The idle check leaves out a ROLLBACK when no transaction is open.
    void rollback() override {
        in_transaction_ = false;
        if (PQstatus(connection_) == CONNECTION_OK &&
            PQtransactionStatus(connection_) != PQTRANS_IDLE) {
            PQclear(PQexec(connection_, "ROLLBACK"));
        }
    }

    // Without a result, or when the result has no text, the connection's last message is used.
    // Every failure carries the same code, ECONNREFUSED, so callers can tell causes apart only by
    // the text.
    SystemError failure(const PGresult* result = nullptr) const {
        const char* message =
            result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection_);
        if (message == nullptr || *message == '\0') {
            message = PQerrorMessage(connection_);
        }
        return {ECONNREFUSED, name_ + ": " + first_line(message)};
    }

  private:
    // The caller owns the returned result and must clear it. Null means libpq could not make one,
    // and the reason is then on the connection.
    PGresult* run(std::string_view sql, const std::vector<SqlValue>& parameters) {
        // A connection lost with the server is tried again between transactions, where
        // nothing half-done can go with it; inside one, the statement fails and the
        // transaction is given up.
        if (!in_transaction_ && PQstatus(connection_) != CONNECTION_OK) {
            PQreset(connection_);
        }
        std::vector<std::string> texts;
        texts.reserve(parameters.size());
        std::vector<const char*> values;
        for (const auto& parameter : parameters) {
            texts.push_back(sql_text(parameter));
        }
        // Pointers are taken only once all texts are in place, because they point into `texts`,
        // which must stay unchanged until the call returns. A null pointer is how libpq is told to
        // send NULL, which differs from an empty string.
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            values.push_back(
                std::holds_alternative<std::monostate>(parameters[i]) ? nullptr : texts[i].c_str());
        }
        const std::string statement = numbered_parameters(sql);
        // The null arrays leave parameter types to the server and mark all values as text; the
        // final 0 asks for results as text too.
        return PQexecParams(connection_, statement.c_str(), static_cast<int>(values.size()),
                            nullptr, values.data(), nullptr, nullptr, 0);
    }

    std::string name_;
    PGconn* connection_;
    bool in_transaction_ = false;
};

// The list ends at an entry with a null keyword. An option the string does not mention has a null
// value and comes back empty, like one that is absent.
std::string option_value(const PQconninfoOption* options, std::string_view keyword) {
    for (const auto* option = options; option != nullptr && option->keyword != nullptr; ++option) {
        if (keyword == option->keyword && option->val != nullptr) {
            return option->val;
        }
    }
    return {};
}

} // namespace

bool is_postgres_connection(std::string_view text) {
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
        return true;
    }
    // "host=... dbname=...": a keyword of letters and underscores, then "=".
    const auto equals = text.find('=');
    // Only the part before the first "=" is judged. "host=db1 port=5433" passes on "host", while
    // "/data/a=b" fails at the slash and is left to be a file.
    if (equals == std::string_view::npos || equals == 0) {
        return false;
    }
    std::size_t start = 0;
    while (start < equals && text[start] == ' ') {
        ++start;
    }
    for (std::size_t i = start; i < equals; ++i) {
        const char c = text[i];
        if (!(std::islower(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ' ')) {
            return false;
        }
    }
    // False when nothing but spaces stands before the "=".
    return start < equals;
}

// "host=db1 port=5433 dbname=floor" gives "postgresql database floor on db1:5433". The values are
// copied before the parsed options are freed.
std::string postgres_store_name(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return "postgresql server (connection string not understood)";
    }
    std::string host = option_value(options, "host");
    if (host.empty()) {
        host = option_value(options, "hostaddr");
    }
    const std::string port = option_value(options, "port");
    std::string database = option_value(options, "dbname");
    if (database.empty()) {
        // libpq also uses the user name as the database name when none is given.
        database = option_value(options, "user");
    }
    PQconninfoFree(options);
    std::string name = "postgresql database " + (database.empty() ? "(default)" : database) +
                       " on " + (host.empty() ? "the local server" : host);
    if (!port.empty()) {
        name += ":" + port;
    }
    return name;
}

Result<std::unique_ptr<SqlDatabase>> open_postgres_database(const std::string& connection) {
    const std::string name = postgres_store_name(connection);
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        // The parser's own words may quote a piece of the string, password included.
        return SystemError{EINVAL, name + ": check the keywords and the quoting"};
    }
    PQconninfoFree(options);
    // Later keywords win, so a connect_timeout in the string overrides this one.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    // The whole string goes in as `dbname`; the last argument of `PQconnectdbParams`, 1, makes
    // libpq expand it as a connection string.
    const char* values[] = {"10", connection.c_str(), nullptr};
    PGconn* handle = PQconnectdbParams(keywords, values, 1);
    if (handle == nullptr) {
        return SystemError{ENOMEM, name + ": out of memory"};
    }
    // The object owns the handle from here on, even when connecting failed: the early return below
    // builds the error from the handle's message, then the destructor closes it.
    auto database = std::make_unique<PostgresDatabase>(name, handle);
    if (PQstatus(handle) != CONNECTION_OK) {
        return database->failure();
    }
    return std::unique_ptr<SqlDatabase>(std::move(database));
}

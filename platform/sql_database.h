#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/system_error.h"

/// A value going into or coming out of a statement: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;

/// The integer a value holds; a text is read as a decimal number (a server may send
/// integers as text), anything else is 0.
std::int64_t sql_integer(const SqlValue& value);

/// The text a value holds; an integer is written in decimal, NULL is empty.
std::string sql_text(const SqlValue& value);

/// What a write transaction locks on a server: the rows it touches (the usual), or the
/// whole schema while it is created or brought up to date.
enum class WriteLock { rows, schema };

/// A connection to one database, SQLite or PostgreSQL. Statements are written once for
/// both: `?` marks a parameter, and only SQL that both understand is used (RETURNING,
/// ON CONFLICT, BIGINT, TEXT). Every failure's message is "NAME: REASON" with the
/// connection's name first.
class SqlDatabase {
  public:
    virtual ~SqlDatabase() = default;

    /// How messages name the database: a file's path, or a server's host and database.
    virtual const std::string& name() const = 0;

    /// Runs a statement and gives the rows it returns (none for most writes).
    virtual Result<std::vector<SqlRow>> query(std::string_view sql,
                                              const std::vector<SqlValue>& parameters) = 0;

    /// Runs a statement and gives how many rows it changed.
    virtual Result<std::int64_t> execute(std::string_view sql,
                                         const std::vector<SqlValue>& parameters) = 0;

    /// Starts a write transaction. SQLite takes the file's write lock at once (BEGIN
    /// IMMEDIATE), waiting out other writers up to its busy timeout, so that two writers
    /// never both read a value and then both write it. A server locks the rows each
    /// statement writes, and with WriteLock::schema also one lock that every opener of
    /// this program takes while it looks at the schema.
    virtual Status begin_write(WriteLock lock) = 0;
    virtual Status commit() = 0;
    /// Ends an open transaction without its changes; quiet when none is open.
    virtual void rollback() = 0;
};

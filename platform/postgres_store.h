#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/sql_database.h"

/// Whether a --production-db value names a PostgreSQL server rather than a file: a
/// "postgresql://" or "postgres://" address, or a "key=value ..." connection string.
bool is_postgres_connection(std::string_view text);

/// How messages name the server a connection string points at: "postgresql database DB
/// on HOST" (HOST:PORT when a port is given), never with the user's password.
std::string postgres_store_name(const std::string& connection);

/// Connects to a PostgreSQL server shared by a floor (a connection attempt gives up after
/// 10 s unless the string says otherwise). A connection lost later is tried again at the
/// next transaction, so a server that comes back is used again. Failures read "NAME:
/// REASON" with the server's own reason.
Result<std::unique_ptr<SqlDatabase>> open_postgres_database(const std::string& connection);

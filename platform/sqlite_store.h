#pragma once

#include <memory>
#include <string>

#include "platform/sql_database.h"

/// How long a statement waits for another process's write lock before it fails with
/// "database is locked".
inline constexpr int sqlite_busy_timeout_ms = 5000;

/// Opens (creating when missing) a SQLite file for several processes of one station:
/// write-ahead logging, so that readers never wait for a writer; the busy timeout above;
/// full synchronisation, so that a number committed as given stays given after a power
/// cut. Failures read "PATH: REASON", e.g. "/data/floor.db: unable to open database file".
Result<std::unique_ptr<SqlDatabase>> open_sqlite_database(const std::string& path);

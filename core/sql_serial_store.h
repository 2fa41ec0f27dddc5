#pragma once

#include <memory>

#include "core/serial_store.h"
#include "platform/sql_database.h"

/// The schema version this program writes. Version 1 kept passes with the production
/// log's first twelve columns; version 2 added the later columns (station, port,
/// image_path, image_sha256, serial) and who took each number (station, image_path,
/// reserved_at in serials).
inline constexpr int serial_store_schema_version = 2;

/// The store over a SQL database, the same statements for SQLite and PostgreSQL. Takes the
/// schema lock, creates the schema in an empty database and brings an older one up to
/// date step by step; refuses a database whose version is newer ("NAME: schema version 3
/// is newer than this program knows (2); use a newer morvex").
Result<std::unique_ptr<SerialStore>> open_sql_serial_store(std::unique_ptr<SqlDatabase> database);

#pragma once

#include <string>
#include <vector>

#include "batch/batch_run.h"

/// Whether the words start with the report subcommand.
bool is_report_command(const std::vector<std::string>& words);

/// `morvex report --production-db DB [--since DATE] [--json]`: the serial numbers given,
/// a row per series, image and station (programmed, failed, aborted, unknown, the yield,
/// the first and last number), as a table or one JSON object a row, on the result sink.
/// The database may also come from MORVEX_PRODUCTION_DB (`database_from_environment`).
/// Returns the exit status: 2 for a usage error (said on the error sink with the usage),
/// 6 for a database that cannot be opened or read.
int run_report_command(const std::vector<std::string>& words,
                       const std::string& database_from_environment, const BatchSinks& sinks);

/// The --help text of the report subcommand.
std::string report_usage_text();

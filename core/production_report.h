#pragma once

#include <string>
#include <vector>

#include "core/serial_store.h"

/// The share of the numbers given in a row whose part was programmed, in percent with
/// one decimal ("97.5"); failed, aborted and unknown parts all count against it. "-" for
/// a row that gave no number.
std::string report_yield(const ReportRow& row);

/// The production report as a text table: a header line, a line per row in the order
/// given, columns padded to their widest entry, and a "total" line over every row when
/// there are two or more. An empty report reads "no serial numbers given\n".
std::string report_table(const std::vector<ReportRow>& rows);

/// One JSON object a line per row: series, image, station, programmed, failed, aborted,
/// unknown, yield (a fraction 0..1, or null when nothing was given), first, last.
std::string report_json_lines(const std::vector<ReportRow>& rows);

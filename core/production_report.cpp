/*
 * Turns report rows into an aligned text table or into JSON lines. For the table, each row becomes
 * ten strings, a total is added when there are several rows, and the widest entry of each column
 * is found before a line is written. The JSON form writes its rows directly and has no total. Both
 * yields divide by the same sum of four counts, so percentage and fraction agree.
 */
#include "core/production_report.h"
#include "platform/json_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

std::int64_t given(const ReportRow& row) {
    return row.programmed + row.failed + row.aborted + row.unknown;
}

// Needs at least one row, because the first one seeds the number range. Starting from 0 instead
// would make the minimum 0 for a report whose numbers begin at 1000.
ReportRow total_of(const std::vector<ReportRow>& rows) {
    ReportRow total{
        "total", "", "", 0, 0, 0, 0, rows.front().first_number, rows.front().last_number};
    for (const ReportRow& row : rows) {
        total.programmed += row.programmed;
        total.failed += row.failed;
        total.aborted += row.aborted;
        total.unknown += row.unknown;
        total.first_number = std::min(total.first_number, row.first_number);
        total.last_number = std::max(total.last_number, row.last_number);
    }
    return total;
}

using Line = std::array<std::string, 10>;

// The order must match the header in report_table, and the three names must stay in front, because
// alignment there goes by column index.
Line line_of(const ReportRow& row) {
    return {row.series,
            row.image_path,
            row.station,
            std::to_string(row.programmed),
            std::to_string(row.failed),
            std::to_string(row.aborted),
            std::to_string(row.unknown),
            report_yield(row) + (given(row) > 0 ? "%" : ""),
            std::to_string(row.first_number),
            std::to_string(row.last_number)};
}

} // namespace

std::string report_yield(const ReportRow& row) {
    // A row with no numbers given would otherwise divide by zero.
    if (given(row) == 0) {
        return "-";
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%.1f",
                  100.0 * static_cast<double>(row.programmed) / static_cast<double>(given(row)));
    return text.data();
}

std::string report_table(const std::vector<ReportRow>& rows) {
    if (rows.empty()) {
        return "no serial numbers given\n";
    }
    std::vector<Line> lines = {{"series", "image", "station", "programmed", "failed", "aborted",
                                "unknown", "yield", "first", "last"}};
    for (const ReportRow& row : rows) {
        lines.push_back(line_of(row));
    }
    if (rows.size() > 1) {
        // The total's yield comes from the summed counts, not from an average of the rows: 39 of
        // 40 and 7 of 11 give 46 of 51, so 90.2%.
        lines.push_back(line_of(total_of(rows)));
    }
    std::array<std::size_t, 10> widths{};
    for (const Line& line : lines) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], line[column].size());
        }
    }
    std::string text;
    for (const Line& line : lines) {
        std::string out;
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string padding(widths[column] - line[column].size(), ' ');
            // Names read left-aligned, counts right-aligned.
            out += column < 3 ? line[column] + padding : padding + line[column];
            out += column + 1 < widths.size() ? "  " : "";
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        text += out + "\n";
    }
    return text;
}

std::string report_json_lines(const std::vector<ReportRow>& rows) {
    std::string text;
    for (const ReportRow& row : rows) {
        std::string yield = "null";
        if (given(row) > 0) {
            std::array<char, 24> fraction{};
            std::snprintf(fraction.data(), fraction.size(), "%.4f",
                          static_cast<double>(row.programmed) / static_cast<double>(given(row)));
            yield = fraction.data();
        }
        // Only the names need quoting and escaping; the counts and the yield go in bare, so that a
        // reader gets numbers or null.
        text += "{\"series\":" + json_string(row.series) +
                ",\"image\":" + json_string(row.image_path) +
                ",\"station\":" + json_string(row.station) +
                ",\"programmed\":" + std::to_string(row.programmed) +
                ",\"failed\":" + std::to_string(row.failed) +
                ",\"aborted\":" + std::to_string(row.aborted) +
                ",\"unknown\":" + std::to_string(row.unknown) + ",\"yield\":" + yield +
                ",\"first\":" + std::to_string(row.first_number) +
                ",\"last\":" + std::to_string(row.last_number) + "}\n";
    }
    return text;
}

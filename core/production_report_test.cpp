/*
 * Compares whole report outputs with literal text, so a change in column order, padding, rounding
 * or escaping fails a test. The table and JSON tests share the same sample rows.
 */
#include "core/production_report.h"

#include <gtest/gtest.h>

namespace {

// The yields are 39 of 40, 97.5%, and 7 of 11, 63.6%. The names differ in length, so the station
// column has to pad.
const std::vector<ReportRow> two_stations = {
    {"LOT-A", "images/a.hex", "S1", 39, 1, 0, 0, 1000, 1195},
    {"LOT-A", "images/a.hex", "station-2", 7, 2, 1, 1, 1200, 1250},
};

TEST(ProductionReport, TableLinesUpEachColumnAndTotalsSeveralRows) {
    EXPECT_EQ(report_table(two_stations),
              "series  image         station    programmed  failed  aborted  unknown  yield  "
              "first  last\n"
              "LOT-A   images/a.hex  S1                 39       1        0        0  97.5%  "
              " 1000  1195\n"
              "LOT-A   images/a.hex  station-2           7       2        1        1  63.6%  "
              " 1200  1250\n"
              "total                                    46       3        1        1  90.2%  "
              " 1000  1250\n");
}

TEST(ProductionReport, OneRowHasNoTotalAndNoRowsSaySo) {
    // The second row is used alone because it holds the widest station name, which keeps the
    // columns as in the full table.
    EXPECT_EQ(report_table({two_stations[1]}),
              "series  image         station    programmed  failed  aborted  unknown  yield  "
              "first  last\n"
              "LOT-A   images/a.hex  station-2           7       2        1        1  63.6%  "
              " 1200  1250\n");
    EXPECT_EQ(report_table({}), "no serial numbers given\n");
}

TEST(ProductionReport, JsonLinesCarryEveryCountAndQuoteNames) {
    // The second row forces both special paths: a quote, backslashes and a tab need escaping, and
    // four zero counts make the yield null.
    const std::vector<ReportRow> rows = {
        two_stations[0],
        {"B\"2", "C:\\img\\b.hex", "S\t3", 0, 0, 0, 0, 5, 5},
    };
    EXPECT_EQ(report_json_lines(rows),
              "{\"series\":\"LOT-A\",\"image\":\"images/a.hex\",\"station\":\"S1\","
              "\"programmed\":39,\"failed\":1,\"aborted\":0,\"unknown\":0,\"yield\":0.9750,"
              "\"first\":1000,\"last\":1195}\n"
              "{\"series\":\"B\\\"2\",\"image\":\"C:\\\\img\\\\b.hex\",\"station\":\"S\\u0009"
              "3\",\"programmed\":0,\"failed\":0,\"aborted\":0,\"unknown\":0,\"yield\":null,"
              "\"first\":5,\"last\":5}\n");
    EXPECT_EQ(report_yield(rows[1]), "-");
}

} // namespace

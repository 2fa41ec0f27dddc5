#include "batch/batch_report.h"

#include <gtest/gtest.h>

namespace {

OperationOutcome outcome_of(LinkStatus status, std::int64_t milliseconds) {
    OperationOutcome outcome;
    outcome.final_status = status;
    outcome.started_ms = 1000;
    outcome.ended_ms = 1000 + milliseconds;
    return outcome;
}

TEST(BatchReport, OneLineADeviceAndItsExitStatus) {
    struct Case {
        const char* name;
        OperationOutcome outcome;
        const char* line;
        int status;
    };
    OperationOutcome at_address = outcome_of(LinkStatus::fail, 3050);
    at_address.failing_address = 0x123;
    OperationOutcome secured = outcome_of(LinkStatus::fail, 100);
    secured.secured = true;
    OperationOutcome aborted = outcome_of(LinkStatus::fail, 200);
    aborted.user_abort = true;
    const Case cases[] = {
        {"complete", outcome_of(LinkStatus::complete, 46200),
         "program ZT6B20 PROG.HEX $1A2B complete 46.2 s", 0},
        {"failed at an address", at_address, "program ZT6B20 PROG.HEX $1A2B failed at $0123 3.0 s",
         1},
        {"secured", secured, "program ZT6B20 PROG.HEX $1A2B failed (secured) 0.1 s", 1},
        {"silent", outcome_of(LinkStatus::no_response, 0),
         "program ZT6B20 PROG.HEX $1A2B no-response 0.0 s", 5},
        {"line", outcome_of(LinkStatus::pc_comms_error, 0),
         "program ZT6B20 PROG.HEX $1A2B line-error 0.0 s", 5},
        {"interrupted", aborted, "program ZT6B20 PROG.HEX $1A2B aborted 0.2 s", 130},
    };
    for (const auto& c : cases) {
        const DeviceReport report{"program", "ZT6B20", "PROG.HEX", "1A2B", c.outcome, 0};
        EXPECT_EQ(report_line(report), c.line) << c.name;
        EXPECT_EQ(exit_status_of(c.outcome), c.status) << c.name;
    }
}

TEST(BatchReport, JsonCarriesEveryFieldAndEscapesNames) {
    OperationOutcome outcome = outcome_of(LinkStatus::fail, 1500);
    outcome.failing_address = 0x7FF;
    outcome.records = 12;
    const DeviceReport report{"verify", "ZT3A01", "odd \"name\"\\\x01.hex", "", outcome, 480};
    EXPECT_EQ(report_json(report),
              "{\"operation\":\"verify\",\"device\":\"ZT3A01\","
              "\"file\":\"odd \\\"name\\\"\\\\\\u0001.hex\",\"checksum\":null,"
              "\"outcome\":\"failed\",\"failing_address\":\"07FF\",\"secured\":false,"
              "\"chip_fault\":false,\"foreign_part\":false,\"duration_s\":1.5,\"bytes\":480,"
              "\"records\":12}");
}

TEST(BatchReport, ProgressLineShowsTheBarTheCountTheRateAndTheTimeLeft) {
    EXPECT_EQ(progress_line("program", 2048, 8192, "B", 480, 20),
              "program [#####...............] 2048/8192 B  480 B/s  13 s left");
    EXPECT_EQ(progress_line("read", 9000, 8192, "B", 0, 4), "read [####] 8192/8192 B  0 B/s");
    EXPECT_EQ(progress_line("blank", 0, 0, "B", 0, 4), "blank [....] 0/0 B  0 B/s");
}

} // namespace

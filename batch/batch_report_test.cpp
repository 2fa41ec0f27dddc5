/*
 * Pins the exact text and numbers a script gets from a run: the result line, the JSON objects, the
 * exit statuses and the progress line. Outcomes are built by hand through one helper and passed
 * straight to the formatting functions, so no programmer, port or clock takes part. Nearly all
 * texts are compared whole, so a change in spacing, field order or rounding fails here even if the
 * values are right. The tests share no state and can run in any order.
 */
#include "batch/batch_report.h"

#include <gtest/gtest.h>

namespace {

// The start is 1000 rather than 0 so that a duration must come from the difference: 46200 gives an
// end of 47200 and must still print as 46.2 s.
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
    // 3050 ms is expected as 3.0 s, not 3.1.
    OperationOutcome at_address = outcome_of(LinkStatus::fail, 3050);
    at_address.failing_address = 0x123;
    OperationOutcome secured = outcome_of(LinkStatus::fail, 100);
    secured.secured = true;
    // The link status is fail here too, so the abort flag has to win over it: the word is aborted
    // and the status 130, not failed and 1.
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
        DeviceReport report;
        report.operation = "program";
        report.device = "ZT6B20";
        report.file = "PROG.HEX";
        report.checksum = "1A2B";
        report.outcome = c.outcome;
        EXPECT_EQ(report_line(report), c.line) << c.name;
        EXPECT_EQ(exit_status_of(c.outcome), c.status) << c.name;
    }
}

TEST(BatchReport, APassNamesItsNumberEveryStepAndTheSecurityChosen) {
    OperationOutcome failed = outcome_of(LinkStatus::fail, 12100);
    // Address 0 is a real failing address and must print as $0000; a test for non-zero would lose
    // it.
    failed.failing_address = 0;
    DeviceReport report;
    report.operation = "auto";
    report.device = "ZT5B10";
    report.file = "DEMO.HEX";
    report.checksum = "1A2B";
    report.outcome = failed;
    // The values follow the member order of PassResult. The security choice is printed even though
    // its step was skipped and the bit is not set.
    report.pass = PassResult{2, {"complete", "fail", "skipped", "skipped"}, "rom", false, failed};
    EXPECT_EQ(report_line(report), "auto ZT5B10 DEMO.HEX $1A2B failed at $0000 pass 2 "
                                   "blank=complete program=fail verify=skipped "
                                   "security=skipped secure=rom 12.1 s");
    // With the choice none, the secure= word disappears but security=skipped stays.
    report.outcome = outcome_of(LinkStatus::complete, 900);
    report.pass = PassResult{
        3, {"complete", "complete", "complete", "skipped"}, "none", false, report.outcome};
    EXPECT_EQ(report_line(report), "auto ZT5B10 DEMO.HEX $1A2B complete pass 3 blank=complete "
                                   "program=complete verify=complete security=skipped 0.9 s");
}

TEST(BatchReport, JsonCarriesEveryFieldAndEscapesNames) {
    OperationOutcome outcome = outcome_of(LinkStatus::fail, 1500);
    outcome.failing_address = 0x7FF;
    outcome.records = 12;
    DeviceReport report;
    report.operation = "verify";
    report.device = "ZT3A01";
    // The escape \x01 ends at the dot because that is no hexadecimal digit; a letter from a to f
    // there would become part of it.
    report.file = "odd \"name\"\\\x01.hex";
    report.outcome = outcome;
    report.bytes = 480;
    report.port = "/dev/ttyUSB0";
    // The last value is the offset from UTC in minutes: -90 must become -01:30, with the sign
    // applied to hours and minutes together.
    report.at = CalendarTime{2026, 12, 22, 2, 9, 30, 5, 0, -90};
    // Without a pass, part_secured is null while secured is false: the first belongs to the pass,
    // the second to the outcome. The empty checksum becomes null, not an empty string.
    EXPECT_EQ(report_json(report),
              "{\"operation\":\"verify\",\"device\":\"ZT3A01\","
              "\"file\":\"odd \\\"name\\\"\\\\\\u0001.hex\",\"checksum\":null,"
              "\"outcome\":\"failed\",\"failing_address\":\"07FF\",\"secured\":false,"
              "\"chip_fault\":false,\"foreign_part\":false,\"duration_s\":1.5,\"bytes\":480,"
              "\"records\":12,\"format\":1,\"port\":\"/dev/ttyUSB0\",\"pass\":null,"
              "\"time\":\"2026-12-22T09:30:05-01:30\",\"steps\":null,\"security\":null,"
              "\"part_secured\":null,\"message\":null,\"serial\":null}");
    report.operation = "auto";
    report.pass = PassResult{
        4, {"complete", "complete", "complete", "complete"}, "encryption", true, outcome};
    // An emptied port and a missing time must turn into null, with their keys kept.
    report.port.clear();
    report.at.reset();
    const std::string json = report_json(report);
    EXPECT_NE(json.find("\"port\":null,\"pass\":4,\"time\":null,\"steps\":{\"blank\":\"complete\","
                        "\"program\":\"complete\",\"verify\":\"complete\",\"security\":"
                        "\"complete\"},\"security\":\"encryption\",\"part_secured\":true,"),
              std::string::npos)
        << json;
}

TEST(BatchReport, AnErrorBeforeTheOperationIsAnObjectOfTheSameFields) {
    // Fields that are false or 0 in a device's report are null here, since no device was worked
    // on.
    EXPECT_EQ(error_json({"auto", error_word(ExitStatus::file_error), "missing.hex: no such file",
                          "", CalendarTime{2026, 1, 2, 5, 3, 4, 5, 0, 60}}),
              "{\"operation\":\"auto\",\"device\":null,\"file\":null,\"checksum\":null,"
              "\"outcome\":\"file-error\",\"failing_address\":null,\"secured\":null,"
              "\"chip_fault\":null,\"foreign_part\":null,\"duration_s\":null,\"bytes\":null,"
              "\"records\":null,\"format\":1,\"port\":null,\"pass\":null,"
              "\"time\":\"2026-01-02T03:04:05+01:00\",\"steps\":null,\"security\":null,"
              "\"part_secured\":null,\"message\":\"missing.hex: no such file\",\"serial\":null}");
    EXPECT_EQ(error_word(ExitStatus::usage), "usage-error");
    EXPECT_EQ(error_word(ExitStatus::port_error), "port-error");
    // Status 5 also covers line-error after an operation, but before one it has this single word.
    EXPECT_EQ(error_word(ExitStatus::line_failed), "no-response");
}

TEST(BatchReport, TheWorstExitStatusOfARun) {
    struct Case {
        int one;
        int other;
        int worst;
    };
    // Two pairs appear in both orders, as the result must not depend on which status comes first.
    // The last row keeps 128 + 15 = 143 instead of folding it into 130.
    const Case cases[] = {
        {ExitStatus::done, ExitStatus::device_failed, ExitStatus::device_failed},
        {ExitStatus::device_failed, ExitStatus::done, ExitStatus::device_failed},
        {ExitStatus::device_failed, ExitStatus::line_failed, ExitStatus::line_failed},
        {ExitStatus::line_failed, ExitStatus::device_failed, ExitStatus::line_failed},
        {ExitStatus::port_error, ExitStatus::device_failed, ExitStatus::port_error},
        {ExitStatus::line_failed, ExitStatus::interrupted, ExitStatus::interrupted},
        {ExitStatus::ended_by(15), ExitStatus::line_failed, 143},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worse_exit_status(c.one, c.other), c.worst) << c.one << " " << c.other;
    }
}

TEST(BatchReport, ProgressLineShowsTheStepTheBytesAndTheTimeLeftAtTheLinesRate) {
    // 4800 baud, 10 bits a byte: 480 bytes a second.
    EXPECT_EQ(progress_line("program", 2048, 8192, 20),
              "program [#####...............] 2048/8192 B  13 s left");
    // Cells round down and seconds round up: 8191 of 8192 fills 3 of 4 cells, and one byte left
    // still shows 1 s.
    EXPECT_EQ(progress_line("verify", 8191, 8192, 4), "verify [###.] 8191/8192 B  1 s left");
    // More bytes than the total are cut to the total, and the time left is dropped.
    EXPECT_EQ(progress_line("read", 9000, 8192, 4), "read [####] 8192/8192 B");
    EXPECT_EQ(progress_line("blank", 26, 0, 4), "blank 26 B");
}

} // namespace

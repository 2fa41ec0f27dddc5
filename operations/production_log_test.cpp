/*
 * Exercises the production log with whole auto sequences on a simulated bench, with passes and
 * journal entries assembled by hand, and with files in a temporary directory. LogBench connects a
 * MemoryLog through a ProductionLog to the controller, and run_passes drives the sequence with
 * scripted keys. The resulting lines are split by fields_of and records_of and compared by column.
 * MemoryLog's count of attempts also tells the key script how many passes have ended, so it has to
 * rise on failed appends too.
 */
#include "operations/production_log.h"

#include <gtest/gtest.h>

#include <functional>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "operations/auto_sequence.h"
#include "operations/outcome_journal.h"
#include "platform/scripted_file_operations.h"
#include "platform/sha256.h"
#include "platform/temporary_directory.h"
#include "sim/fault_plan.h"

namespace {

/// A log in memory that can be made to fail as a full disk would, or that hands the lines
/// on to a file.
struct MemoryLog final : LineLog {
    std::string text;
    bool full = false;
    // Raised by every append, whether or not it succeeds.
    int attempts = 0;
    // Not owned. While it is set, append goes straight to it, and text and full play no part.
    LineLog* file = nullptr;
    Status append(std::string_view header, std::string_view line) override {
        ++attempts;
        if (file != nullptr) {
            return file->append(header, line);
        }
        if (full) {
            // The text has the form name, what could not be done, reason, joined by ": ", which is
            // what the warning cuts its reason from.
            return SystemError{ENOSPC, "passes.csv: cannot write to it: No space left on device"};
        }
        // The header goes in once, ahead of the first line that is accepted.
        if (text.empty()) {
            text = header;
        }
        text += line;
        return Done{};
    }
};

/// The fields of one CSV record (quoted fields undone), its line end dropped.
std::vector<std::string> fields_of(std::string_view line) {
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    // One empty field to begin with, so that back() is valid from the start; a line with n commas
    // outside quotes gives n + 1 fields, the last one empty if the line ends in a comma.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        // A doubled quote inside a quoted field has to be tested before the single quote, which
        // would otherwise close the field. "a""b" gives a"b, and the second quote of the pair is
        // stepped over.
        if (character == '"' && quoted && index + 1 < line.size() && line[index + 1] == '"') {
            fields.back().push_back('"');
            ++index;
        } else if (character == '"') {
            quoted = !quoted;
        } else if (character == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back().push_back(character);
        }
    }
    return fields;
}

/// The records of a log's text, one a line (no field of these holds a line end).
std::vector<std::vector<std::string>> records_of(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::size_t start = 0;
    // Only text closed by a line end becomes a record; a tail without one is left out.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        records.push_back(fields_of(std::string_view(text).substr(start, end - start)));
    }
    return records;
}

// Leaves the station, port, image path and digest columns empty.
const LinePlace no_place{};

struct LogBench {
    Bench bench;
    // Declared before log, which keeps a reference to it from its construction on.
    MemoryLog memory;
    ProductionLog log{memory, {"bench 4", [] { return std::string("/dev/ttyUSB1"); }}};
    LogBench() {
        open_line(bench);
        ControllerState& state = bench.state();
        state.link_status = LinkStatus::ready;
        state.config.verify_all_locations = false;
        bench.programmer().insert("ZT5B10");
        // The last value is the UTC offset in minutes, so 60 is logged as +01:00 behind the local
        // time 05:06:07.
        bench.console().set_local_time({2026, 12, 24, 4, 5, 6, 7, 0, 60});
        Controller& ctl = bench.controller();
        // Defines the 32 locations 0x10 to 0x2F. The lowest of them is where the blank check of an
        // already programmed part reports its failure, as $0010.
        for (int address = 0x10; address < 0x30; ++address) {
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address);
        }
        // Has to follow the filling, since it takes its measurements from the locations.
        measure_code_buffer(ctl);
        // The comma makes the field need quotes, and the spaces at both ends show that the source
        // is trimmed.
        state.buffer_source_text = " demo, v2.hex ";
        attach_production_log(ctl, log);
    }
    /// "Secure ROM ?" answered n, then the passes, then q at the next start question.
    bool run_passes(int passes) {
        bench.keys("n");
        for (int pass = 1; pass <= passes + 1; ++pass) {
            // The question reads the same before every pass, so the number of ended passes ties
            // each answer to its own question. For two passes the keys are y at 0 ended, y at 1
            // and q at 2.
            bench.keys_when(
                [this, pass] {
                    return bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                           static_cast<int>(ended_passes()) == pass - 1;
                },
                pass <= passes ? "y" : "q");
        }
        return bench.run([](Controller& ctl) { auto_sequence(ctl); });
    }
    // Holds because each finished pass makes exactly one append, even when the log refuses the
    // line.
    std::size_t ended_passes() const { return static_cast<std::size_t>(memory.attempts); }
};

// Security is skipped in the first pass because its question was answered n. The second pass stops
// at the blank check, so the steps after it are skipped and the failing address column is filled.
TEST(ProductionLog, OneLineForEachPassThatRanItsBlankStep) {
    LogBench passes;
    ASSERT_TRUE(passes.run_passes(2));
    // The second pass finds the first part still in the socket: its blank check fails.
    const std::string checksum = passes.bench.state().checksum_text;
    using Fields = std::vector<std::string>;
    const Fields header = fields_of(production_log_header);
    const Fields expected[] = {
        {"2026-12-24T05:06:07+01:00", "1", "ZT5B10", "demo, v2.hex", checksum, "complete",
         "complete", "complete", "skipped", "", "none", "", "bench 4", "/dev/ttyUSB1", "", "", ""},
        {"2026-12-24T05:06:07+01:00", "2", "ZT5B10", "demo, v2.hex", checksum, "fail", "skipped",
         "skipped", "skipped", "$0010", "none", "", "bench 4", "/dev/ttyUSB1", "", "", ""},
    };
    const auto records = records_of(passes.memory.text);
    ASSERT_EQ(records.size(), 3u) << passes.memory.text;
    EXPECT_EQ(records[0], header);
    for (std::size_t index = 0; index < 2; ++index) {
        Fields line = records[index + 1];
        ASSERT_EQ(line.size(), header.size());
        // The duration depends on how long the simulated operations take, so it gets a lower bound
        // only and is cleared before the whole line is compared.
        EXPECT_GT(std::stoi(line[11]), 1000) << "the pass's milliseconds";
        line[11].clear();
        EXPECT_EQ(line, expected[index]);
    }
    EXPECT_EQ(passes.bench.text(1, 24, 16), std::string(16, ' ')) << "no warning";
}

TEST(ProductionLog, TheTimeCarriesItsOffsetAndTheNewColumnsComeLastQuotedAsNeeded) {
    Bench bench;
    Controller& ctl = bench.controller();
    // No step is marked as run, so all four results read skipped. With the start left at its
    // default the duration is 20.
    AutoPass pass;
    pass.number = 3;
    pass.ended_ms = 20;
    pass.serial = 4711;
    bench.state().device = Device::zt3a20;
    bench.state().checksum_text = "$1234";
    bench.state().buffer_source_text = ".../A.HEX";
    // Station and image path each hold a comma and must be quoted; the station's own quotes are
    // doubled as well.
    const LinePlace place{
        "line 3, bench \"A\"", "/dev/ttyUSB0", {"/srv/images/v1,2.hex", std::string(64, 'f')}};
    EXPECT_EQ(production_log_line(ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0, 0}, place),
              "2027-01-02T03:04:05+00:00,3,ZT3A20,.../A.HEX,$1234,skipped,skipped,skipped,skipped,"
              ",none,20,\"line 3, bench \"\"A\"\"\",/dev/ttyUSB0,\"/srv/images/v1,2.hex\"," +
                  std::string(64, 'f') + ",4711\n");

    struct Case {
        int offset_minutes;
        const char* time;
    };
    // The offset is split into hours and minutes behind a single sign: -330 is 5 * 60 + 30, so
    // -05:30. The local time in front of it is not shifted.
    for (const Case& c :
         {Case{90, "2027-01-02T03:04:05+01:30"}, Case{-330, "2027-01-02T03:04:05-05:30"},
          Case{-60, "2027-01-02T03:04:05-01:00"}, Case{0, "2027-01-02T03:04:05+00:00"}}) {
        EXPECT_EQ(fields_of(production_log_line(
                      ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0, c.offset_minutes}, no_place))[0],
                  c.time);
    }

    struct Quoting {
        std::string station;
        std::string written;
    };
    // Line ends are kept as they are inside quotes, while the tab and the \x01 each turn into one
    // space and call for no quotes.
    const Quoting quotings[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rend", "\"cr\rend\""},
        {"tab\tand\x01", "tab and "},
    };
    for (const Quoting& q : quotings) {
        SCOPED_TRACE(q.station);
        const std::string line = production_log_line(ctl, pass, {}, {q.station, "/dev/ttyS0", {}});
        // Behind the station come the port, two empty image columns and the serial number 4711.
        const std::string tail = "," + q.written + ",/dev/ttyS0,,,4711\n";
        EXPECT_TRUE(line.ends_with(tail)) << line;
    }
}
// Runs the same three passes on two benches that differ only in whether the log accepts lines.
// Equal journals, clocks and transmitted bytes then show that a failing log changes nothing in the
// sequence.
TEST(ProductionLog, ALogThatCannotBeWrittenWarnsOnceAndNeverHoldsTheSequenceUp) {
    LogBench working;
    ASSERT_TRUE(working.run_passes(3));

    LogBench failing;
    failing.memory.full = true;
    std::string first_warning;
    std::uint8_t warning_colour = 0;
    // Take the warning off the screen after the first pass: the later failures must not
    // bring it back.
    for (std::int64_t at = 0; at < 60'000'000; at += 10'000) {
        // These callbacks must be scheduled before the run, when the end of the first pass is not
        // yet known, so they poll at regular steps. Just one of them acts: the text it reads is 40
        // columns wide, so first_warning is no longer empty afterwards.
        failing.bench.clock().schedule(at, [&] {
            if (failing.ended_passes() == 1 && first_warning.empty()) {
                first_warning = failing.bench.text(1, 24, 40);
                warning_colour = failing.bench.attribute(1, 24);
                failing.bench.screen().write_at(1, 24, std::string(40, ' '));
            }
        });
    }
    ASSERT_TRUE(failing.run_passes(3));

    // The warning takes 12 + 23 = 35 columns, and the other five are blank.
    EXPECT_EQ(first_warning, "Log failed: No space left on device     ");
    EXPECT_EQ(warning_colour, on_black(Colour::light_red));
    EXPECT_EQ(failing.bench.text(1, 24, 40), std::string(40, ' ')) << "warned once only";
    EXPECT_EQ(failing.memory.attempts, 3) << "every pass still tries";
    EXPECT_EQ(failing.bench.controller().journal.size(), working.bench.controller().journal.size());
    EXPECT_EQ(failing.bench.now_ms(), working.bench.now_ms()) << "not a millisecond slower";
    EXPECT_EQ(failing.bench.line().sent_by_pc(), working.bench.line().sent_by_pc());
}

TEST(ProductionLog, StepResultsFollowTheJournal) {
    Bench bench;
    Controller& ctl = bench.controller();
    // Writes straight to the journal without finish_outcome, so that a status, an abort and an
    // address can be combined freely.
    const auto outcome = [&](LinkStatus status, bool aborted = false,
                             std::optional<int> address = {}) {
        OperationOutcome entry;
        entry.final_status = status;
        entry.user_abort = aborted;
        entry.failing_address = address;
        ctl.journal.push_back(entry);
    };
    AutoPass pass;
    pass.number = 7;
    pass.secure_encryption = true;
    pass.started_ms = 100;
    pass.ended_ms = 2345;
    // Marks the step as run and gives it the journal entries from first up to, but not including,
    // end.
    const auto span = [&](AutoStep step, std::size_t first, std::size_t end) {
        pass.step(step) = {true, first, end};
    };
    outcome(LinkStatus::complete);
    span(AutoStep::blank, 0, 1);
    // The status is complete, yet the step must read aborted, because the abort is looked for
    // first.
    outcome(LinkStatus::complete, true); // ESC during programming
    span(AutoStep::program, 1, 2);
    outcome(LinkStatus::fail, false, 0x01AB);
    outcome(LinkStatus::complete); // the array after a held failure: the step's last entry
    // Entries 2 and 3 belong to verify: the last one makes the result complete, while the address
    // $01AB is still found in the first.
    span(AutoStep::verify, 2, 4);
    bench.state().device = Device::zt3a20;
    bench.state().checksum_text = "1234";
    bench.state().buffer_source_text = " say \"hi\"\x01 ";
    // The source is trimmed before its control character becomes a space, so that space stays at
    // the end of the quoted field. The duration is 2345 - 100 = 2245.
    EXPECT_EQ(production_log_line(ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0}, no_place),
              "2027-01-02T03:04:05+00:00,7,ZT3A20,\"say \"\"hi\"\" \",1234,complete,aborted,"
              "complete,skipped,$01AB,encryption,2245,,,,,\n");

    // A step that ran with an empty range: four entries are in the journal and none of them is its
    // own.
    span(AutoStep::security, 4, 4); // the programmer fell silent before its operation
    EXPECT_EQ(step_result(ctl, pass, AutoStep::security), "no-response");
}

// The program entry passes through finish_outcome here, so these cases cover the way from a link
// status by way of the line fault to the words in the log.
TEST(ProductionLog, AFaultOfTheLineIsNamedAsSuchAndHasNoFailingAddress) {
    struct Case {
        const char* name;
        LinkStatus status;
        LineFault fault; // as the operation set it
        std::string_view result;
        std::string_view address;
    };
    const Case cases[] = {
        {"the part failed", LinkStatus::fail, LineFault::none, "fail", "$0123"},
        {"no answer", LinkStatus::no_response, LineFault::none, "no-response", ""},
        {"a transmit time-out", LinkStatus::pc_comms_error, LineFault::none, "line-error", ""},
        {"the programmer's COMMS report", LinkStatus::comms_error, LineFault::none, "line-error",
         ""},
        {"a broken record under FAIL", LinkStatus::fail, LineFault::broken_record, "line-error",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        Controller& ctl = bench.controller();
        AutoPass pass;
        pass.number = 1;
        // The blank step has to finish as complete first; the status is changed to that of the
        // case only for the program step.
        bench.state().link_status = LinkStatus::complete;
        finish_outcome(ctl, start_outcome(ctl, OperationKind::blank_check));
        pass.step(AutoStep::blank) = {true, 0, 1};
        OperationOutcome program = start_outcome(ctl, OperationKind::program);
        // Set in every case, so an empty column shows that finish_outcome dropped the address and
        // not that there was none.
        program.failing_address = 0x0123;
        // A fault named by the operation is kept: with broken_record under fail the step reads
        // line-error, where the status alone would read fail.
        program.line_fault = c.fault;
        bench.state().link_status = c.status;
        finish_outcome(ctl, std::move(program));
        pass.step(AutoStep::program) = {true, 1, 2};
        const std::vector<std::string> fields =
            fields_of(production_log_line(ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0}, no_place));
        ASSERT_EQ(fields.size(), 17u);
        EXPECT_EQ(fields[5], "complete");
        EXPECT_EQ(fields[6], c.result);
        EXPECT_EQ(fields[9], c.address) << "failing_address";
    }
}

TEST(ProductionLog, APassLineNamesWhatEndedEachStepOnTheBench) {
    struct Case {
        const char* name;
        // Applied after LogBench has set up its line and part and before the sequence starts.
        std::function<void(Bench&)> arm;
        // The four step results followed by an empty failing address, each with its comma.
        std::string steps;
    };
    const Case cases[] = {
        {"silent from the start", [](Bench& bench) { bench.programmer().set_silent(true); },
         "no-response,skipped,skipped,skipped,,"},
        {"silent in the program stream",
         [](Bench& bench) { bench.programmer().faults().silent_after_records = 1; },
         "complete,no-response,skipped,skipped,,"},
        {"a COMMS report in the program stream",
         [](Bench& bench) {
             // The report arrives within the program stream, so blank is already complete and the
             // steps after program never run.
             bench.programmer().faults().in_stream =
                 FaultPlan::StreamReport{StreamChoice::program, 1, "COMMS ERROR"};
         },
         "complete,line-error,skipped,skipped,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogBench passes;
        c.arm(passes.bench);
        ASSERT_TRUE(passes.run_passes(1));
        ASSERT_EQ(passes.memory.attempts, 1);
        const std::string& text = passes.memory.text;
        // Removes the header that MemoryLog puts ahead of the first line, leaving the line of the
        // one pass.
        const std::string line = text.substr(production_log_header.size());
        const std::string fixed = "2026-12-24T05:06:07+01:00,1,ZT5B10,\"demo, v2.hex\"," +
                                  passes.bench.state().checksum_text + ",";
        EXPECT_TRUE(line.starts_with(fixed + c.steps + "none,")) << line;
    }
}

TEST(ProductionLog, AFileThatCannotTakeTheLineWarnsWithTheReason) {
    TemporaryDirectory directory;
    // This header lacks the last five columns, from station to serial, so the current header does
    // not match it and the line is refused.
    const std::string older = "time,pass,device,source,checksum,blank,program,verify,security,"
                              "failing_address,security_choice,duration_ms\n1,2,3\n";
    directory.write("older.csv", older);
    struct Case {
        const char* name;
        std::optional<int> fsync_error;
        const char* warning;
        // Both files hold two records for different reasons: the new one its header and the line
        // whose fsync failed, the older one just what it held before.
        std::size_t lines_after; // in the file
    };
    const Case cases[] = {
        // The line went in and may be on the disk yet: a shared file is never cut.
        {"passes.csv", EIO, "Log failed: Input/output error          ", 2},
        {"older.csv", std::nullopt, "Log failed: its header differs          ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFileOperations disk;
        disk.fsync_error = c.fsync_error;
        FileLineLog file(directory.file(c.name), disk);
        LogBench failing;
        // The sequence still runs through MemoryLog, which counts the attempt and returns the
        // file's own status to the log.
        failing.memory.file = &file;
        ASSERT_TRUE(failing.run_passes(1));
        EXPECT_EQ(failing.bench.text(1, 24, 40), c.warning);
        EXPECT_EQ(failing.bench.attribute(1, 24), on_black(Colour::light_red));
        EXPECT_EQ(records_of(directory.read(c.name)).size(), c.lines_after);
    }
    EXPECT_EQ(directory.read("older.csv"), older) << "left as it was";
}

TEST(ProductionLog, AFailureReportTakesEveryFailureInPlaceOfTheWarning) {
    LogBench failing;
    failing.memory.full = true;
    std::vector<std::string> reports;
    failing.log.report_failures_to(
        [&reports](const SystemError& error) { reports.push_back(error.what); });
    ASSERT_TRUE(failing.run_passes(2));
    // Both failures arrive with their full text, neither shortened to the warning's width nor
    // limited to the first.
    EXPECT_EQ(reports, std::vector<std::string>(
                           2, "passes.csv: cannot write to it: No space left on device"));
    EXPECT_EQ(failing.bench.text(1, 24, 40), std::string(40, ' '));
}

// An image of the Intel HEX text with the given first data byte.
std::string image_text(int first_byte) {
    // An Intel HEX checksum is the two's complement of the sum of the length, address, type and
    // data bytes. For 0x12 the sum is 0x23, so the record ends in DD.
    const int sum = (0x01 + 0x00 + 0x10 + 0x00 + first_byte) & 0xFF;
    char record[32];
    // The outer mask matters when the sum is 0: 0x100 - 0 would otherwise print as three digits.
    std::snprintf(record, sizeof record, ":01001000%02X%02X\r\n", first_byte, (0x100 - sum) & 0xFF);
    return std::string(record) + ":00000001FF\r\n";
}

TEST(ProductionLog, TheImageIsTheLoadedFileByItsFullPathAndTheDigestOfItsBytes) {
    TemporaryDirectory directory;
    directory.write("DEMO.HEX", image_text(0x12));
    Bench bench;
    Controller& ctl = bench.controller();
    MemoryLog memory;
    ProductionLog log(memory);
    AutoPass pass;
    pass.number = 1;
    // Logs one more line and returns its image path and digest. The range stops one short of the
    // end because the serial number is the last column.
    const auto image_fields = [&] {
        log.record(ctl, pass);
        const auto records = records_of(memory.text);
        const std::vector<std::string>& last = records.back();
        return std::vector<std::string>(last.end() - 3, last.end() - 1);
    };
    const auto load = [&] {
        ctl.state.hex_file_name = directory.file("demo.hex"); // found ignoring case
        // A failed ASSERT leaves only this lambda, not the test that called it.
        ASSERT_TRUE(read_hex_file(ctl).loaded());
        ASSERT_TRUE(ctl.state.buffer_has_data);
    };
    load();
    // The logged path carries the name as it stands on the disk, not the lower-case spelling it
    // was loaded by.
    const std::string path = directory.file("DEMO.HEX");
    const std::vector<std::string> first = {path, sha256_hex(image_text(0x12))};
    EXPECT_EQ(image_fields(), first);

    // The buffer still holds what was loaded: a file changed since is not what it holds.
    directory.write("DEMO.HEX", image_text(0x34));
    EXPECT_EQ(image_fields(), first);
    load();
    // Loading the new content changes the key of the cached image, so the file is hashed again.
    EXPECT_EQ(image_fields(), (std::vector<std::string>{path, sha256_hex(image_text(0x34))}));

    ctl.state.buffer_source_text = "Master ROM Contents"; // a device read replaced it
    EXPECT_EQ(image_fields(), (std::vector<std::string>{"", ""}));

    load();
    // The buffer holds a file's image at this point, so the empty columns come from the last
    // setting alone. A null port function gives an empty port.
    ProductionLog blank_runs(memory, {"", nullptr, false});
    blank_runs.record(ctl, pass);
    const auto records = records_of(memory.text);
    EXPECT_EQ(std::vector<std::string>(records.back().end() - 3, records.back().end() - 1),
              (std::vector<std::string>{"", ""}))
        << "a run that uses no file names none";
}

// The journal is the same for each case; only the step that is given the entry at index 1 changes,
// and the failing address goes with it.
TEST(ProductionLog, AnOperationOnItsOwnIsItsStepWithTheOthersSkipped) {
    Bench bench;
    Controller& ctl = bench.controller();
    OperationOutcome earlier;
    earlier.final_status = LinkStatus::fail;
    ctl.journal.push_back(earlier); // an operation before this one: not part of it
    OperationOutcome outcome;
    outcome.final_status = LinkStatus::fail;
    outcome.failing_address = 0x0040;
    ctl.journal.push_back(outcome);
    struct Case {
        std::optional<AutoStep> step;
        std::vector<std::string> steps; // blank, program, verify, security, failing_address
    };
    const Case cases[] = {
        {AutoStep::blank, {"fail", "skipped", "skipped", "skipped", "$0040"}},
        {AutoStep::program, {"skipped", "fail", "skipped", "skipped", "$0040"}},
        {AutoStep::verify, {"skipped", "skipped", "fail", "skipped", "$0040"}},
        {std::nullopt, {"skipped", "skipped", "skipped", "skipped", ""}}, // a read
    };
    // For a read no step owns an entry, so the address column stays empty although the journal
    // holds 0x0040.
    for (const Case& c : cases) {
        // The range starts at index 1, which leaves the earlier failure out. The duration is 2750
        // - 500 = 2250.
        const AutoPass pass = single_operation_pass(ctl, c.step, 1, 500, 2750);
        const auto fields = fields_of(production_log_line(ctl, pass, {}, no_place));
        ASSERT_EQ(fields.size(), 17u);
        EXPECT_EQ(fields[1], "1") << "pass";
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 5, fields.begin() + 10), c.steps);
        EXPECT_EQ(fields[10], "none");
        EXPECT_EQ(fields[11], "2250");
    }
}

} // namespace

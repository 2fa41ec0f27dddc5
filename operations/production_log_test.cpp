#include "operations/production_log.h"

#include <gtest/gtest.h>

#include <functional>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/auto_sequence.h"
#include "operations/outcome_journal.h"
#include "platform/scripted_file_operations.h"
#include "platform/temporary_directory.h"
#include "sim/fault_plan.h"

namespace {

/// A log in memory that can be made to fail as a full disk would, or that hands the lines
/// on to a file.
struct MemoryLog final : LineLog {
    std::string text;
    bool full = false;
    int attempts = 0;
    LineLog* file = nullptr;
    Status append(std::string_view header, std::string_view line) override {
        ++attempts;
        if (file != nullptr) {
            return file->append(header, line);
        }
        if (full) {
            return SystemError{ENOSPC, "passes.csv: cannot write to it"};
        }
        if (text.empty()) {
            text = header;
        }
        text += line;
        return Done{};
    }
};

/// The comma-separated fields of a line without quoted fields, its line end dropped.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> fields(1);
    for (const char character : line.substr(0, line.find('\n'))) {
        if (character == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(character);
        }
    }
    return fields;
}

struct LogBench {
    Bench bench;
    MemoryLog memory;
    ProductionLog log{memory};
    LogBench() {
        open_line(bench);
        ControllerState& state = bench.state();
        state.link_status = LinkStatus::ready;
        state.config.verify_all_locations = false;
        bench.programmer().insert("ZT5B10");
        bench.console().set_local_time({2026, 12, 24, 4, 5, 6, 7, 0});
        Controller& ctl = bench.controller();
        for (int address = 0x10; address < 0x30; ++address) {
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address);
        }
        measure_code_buffer(ctl);
        state.buffer_source_text = " demo, v2.hex ";
        attach_production_log(ctl, log);
    }
    /// "Secure ROM ?" answered n, then the passes, then q at the next start question.
    bool run_passes(int passes) {
        bench.keys("n");
        for (int pass = 1; pass <= passes + 1; ++pass) {
            bench.keys_when(
                [this, pass] {
                    return bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                           static_cast<int>(ended_passes()) == pass - 1;
                },
                pass <= passes ? "y" : "q");
        }
        return bench.run([](Controller& ctl) { auto_sequence(ctl); });
    }
    std::size_t ended_passes() const { return static_cast<std::size_t>(memory.attempts); }
};

TEST(ProductionLog, OneLineForEachPassThatRanItsBlankStep) {
    LogBench passes;
    ASSERT_TRUE(passes.run_passes(2));
    // The second pass finds the first part still in the socket: its blank check fails.
    const std::string checksum = passes.bench.state().checksum_text;
    const std::string fixed = ",ZT5B10,\"demo, v2.hex\"," + checksum + ",";
    const std::vector<std::string> lines = {
        std::string(production_log_header.substr(0, production_log_header.size() - 1)),
        "2026-12-24T05:06:07,1" + fixed + "complete,complete,complete,skipped,,none,",
        "2026-12-24T05:06:07,2" + fixed + "fail,skipped,skipped,skipped,$0010,none,",
    };
    std::vector<std::string> written;
    std::size_t start = 0;
    for (std::size_t end; (end = passes.memory.text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        written.push_back(passes.memory.text.substr(start, end - start));
    }
    ASSERT_EQ(written.size(), lines.size()) << passes.memory.text;
    EXPECT_EQ(written[0], lines[0]);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        EXPECT_TRUE(written[index].starts_with(lines[index])) << written[index];
        const std::string duration = written[index].substr(lines[index].size());
        EXPECT_GT(std::stoi(duration), 1000) << "the pass's milliseconds";
    }
    EXPECT_EQ(passes.bench.text(1, 24, 16), std::string(16, ' ')) << "no warning";
}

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
        failing.bench.clock().schedule(at, [&] {
            if (failing.ended_passes() == 1 && first_warning.empty()) {
                first_warning = failing.bench.text(1, 24, 40);
                warning_colour = failing.bench.attribute(1, 24);
                failing.bench.screen().write_at(1, 24, std::string(40, ' '));
            }
        });
    }
    ASSERT_TRUE(failing.run_passes(3));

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
    const auto span = [&](AutoStep step, std::size_t first, std::size_t end) {
        pass.step(step) = {true, first, end};
    };
    outcome(LinkStatus::complete);
    span(AutoStep::blank, 0, 1);
    outcome(LinkStatus::complete, true); // ESC during programming
    span(AutoStep::program, 1, 2);
    outcome(LinkStatus::fail, false, 0x01AB);
    outcome(LinkStatus::complete); // the array after a held failure: the step's last entry
    span(AutoStep::verify, 2, 4);
    bench.state().device = Device::zt3a20;
    bench.state().checksum_text = "1234";
    bench.state().buffer_source_text = " say \"hi\"\x01 ";
    EXPECT_EQ(production_log_line(ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0}),
              "2027-01-02T03:04:05,7,ZT3A20,\"say \"\"hi\"\" \",1234,complete,aborted,complete,"
              "skipped,$01AB,encryption,2245\n");

    span(AutoStep::security, 4, 4); // the programmer fell silent before its operation
    EXPECT_EQ(step_result(ctl, pass, AutoStep::security), "no-response");
}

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
        bench.state().link_status = LinkStatus::complete;
        finish_outcome(ctl, start_outcome(ctl, OperationKind::blank_check));
        pass.step(AutoStep::blank) = {true, 0, 1};
        OperationOutcome program = start_outcome(ctl, OperationKind::program);
        program.failing_address = 0x0123;
        program.line_fault = c.fault;
        bench.state().link_status = c.status;
        finish_outcome(ctl, std::move(program));
        pass.step(AutoStep::program) = {true, 1, 2};
        const std::vector<std::string> fields =
            fields_of(production_log_line(ctl, pass, {2027, 1, 2, 0, 3, 4, 5, 0}));
        ASSERT_EQ(fields.size(), 12u);
        EXPECT_EQ(fields[5], "complete");
        EXPECT_EQ(fields[6], c.result);
        EXPECT_EQ(fields[9], c.address) << "failing_address";
    }
}

TEST(ProductionLog, APassLineNamesWhatEndedEachStepOnTheBench) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> arm;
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
        const std::string line = text.substr(production_log_header.size());
        const std::string fixed = "2026-12-24T05:06:07,1,ZT5B10,\"demo, v2.hex\"," +
                                  passes.bench.state().checksum_text + ",";
        EXPECT_TRUE(line.starts_with(fixed + c.steps + "none,")) << line;
    }
}

TEST(ProductionLog, AFlushToTheDiskThatFailsWarnsWithTheReason) {
    TemporaryDirectory directory;
    ScriptedFileOperations disk;
    disk.fsync_error = EIO;
    FileLineLog file(directory.file("passes.csv"), disk);
    LogBench failing;
    failing.memory.file = &file;
    ASSERT_TRUE(failing.run_passes(1));
    EXPECT_EQ(failing.bench.text(1, 24, 40), "Log failed: Input/output error          ");
    EXPECT_EQ(failing.bench.attribute(1, 24), on_black(Colour::light_red));
    EXPECT_EQ(disk.synced_sizes.size(), 1u);
    EXPECT_EQ(directory.read("passes.csv"), "");
}

} // namespace

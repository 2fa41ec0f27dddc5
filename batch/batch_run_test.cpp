/*
 * Runs batch subcommands from start to finish against a simulated programmer in virtual time and
 * checks what a script would see: exit status, result and error lines, progress text and the text
 * on the wire. ScriptBench joins the pieces: run_batch drives the controller, whose bytes pass
 * through a counting device to the bench line, where the simulated programmer sits and a wire view
 * shows what the PC sent. A test sets options, console and gate first, then calls run or run_auto,
 * then reads the vectors that the sinks filled. The serial number tests add a store that can fail
 * at a chosen reservation.
 */
#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_console.h"
#include "bench/bench_line.h"
#include "bench/simulated_programmer.h"
#include "bench/virtual_clock.h"
#include "bench/wire_view.h"
#include "platform/key_codes.h"
#include "platform/temporary_directory.h"

namespace {

// These texts are searched for in what the PC sent, so their counts tell how many operations
// really went out, whatever the result lines claim.
constexpr std::string_view blank_command = " NORLAKE SCZT5B10 BLANK";
constexpr std::string_view verify_command = " NORLAKE SCZT5B10 VERIFY ";
// The Intel HEX end-of-file record: no data, address 0, type 01, and checksum FF because 01 + FF
// is 0 modulo 256.
constexpr std::string_view end_record = ":00000001FF";

// Counts occurrences by searching again one character after each hit, so overlapping ones count
// too: "aa" is found twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

/// A bench console that a signal can end as a script's console is ended: the signal
/// becomes one Esc at the next key look. With the wait-point hook a script's console has.
class EndingConsole : public BenchConsole {
  public:
    using BenchConsole::BenchConsole;
    // Stays nonzero after the Esc has been read, so the run can still tell an ending signal from a
    // key press when it picks its exit status.
    int ending_signal() const override { return signal; }
    // Looks for the signal before answering, so a condition that has just become true shows up as
    // a waiting key in this same call.
    bool key_pressed() override {
        look_for_the_signal();
        return escape_waiting() || BenchConsole::key_pressed();
    }
    // Hands out the signal's Esc once, ahead of the bench console's own keys; later reads go to
    // the base class again. It does not evaluate end_when itself, so the signal must already have
    // been noticed by key_pressed or present.
    int read_key() override {
        if (escape_waiting()) {
            escape_delivered_ = true;
            return Key::escape;
        }
        return BenchConsole::read_key();
    }
    // The signal is looked for before the hook runs, so whatever the hook calls already finds
    // ending_signal() set.
    void present() override {
        BenchConsole::present();
        look_for_the_signal();
        if (at_wait_point) {
            at_wait_point();
        }
    }

    int signal = 0;
    std::function<bool()> end_when; // the signal arrives at the first look at which it holds
    std::function<void()> at_wait_point;

  private:
    // Latches: once the signal is set, end_when is not evaluated again, so a condition that holds
    // only for a moment is enough to end the run.
    void look_for_the_signal() {
        if (signal == 0 && end_when && end_when()) {
            signal = SIGINT;
        }
    }
    bool escape_waiting() const { return signal != 0 && !escape_delivered_; }
    bool escape_delivered_ = false;
};

/// Says what the script told it, and notes when it was asked: the pass about to start and
/// how many blank checks had gone out by then.
class ScriptedGate : public PartGate {
  public:
    // Notes every question, a refused one included, so the lists also show where a run stopped.
    // The part is changed before the answer is returned; the next pass therefore starts with the
    // new part already in the socket.
    GateDecision before_part(int next_part) override {
        asked.push_back(next_part);
        blanks_sent_when_asked.push_back(blanks_sent ? blanks_sent() : 0);
        const bool go_on = next_part <= last_part_to_let_in;
        if (go_on && on_go) {
            on_go(next_part);
        }
        return go_on ? GateDecision::go_on : GateDecision::stop;
    }

    // The highest pass number answered with go_on. The default lies far above the counts used
    // here, so the gate refuses only where a test lowers it; 1 refuses the second part.
    int last_part_to_let_in = 1000;
    std::function<void(int next_part)> on_go; // changes the part in the socket
    std::function<std::size_t()> blanks_sent;
    std::vector<int> asked;
    std::vector<std::size_t> blanks_sent_when_asked;
};

/// A script's run on the bench: the controller on a console in virtual time, a counted
/// line to the simulated programmer with a blank ZT5B10 in its socket, an image of 256
/// bytes, and a gate that puts a fresh blank part in before each further pass.
struct ScriptBench {
    ScriptBench() {
        // Waits on the line are handed to the console, which takes them in virtual time, so
        // transfers at line speed cost no real time.
        line.wait_until = [this](std::int64_t at_us) { console.wait_until_us(at_us); };
        programmer.insert("ZT5B10");
        std::ofstream image(scratch.file("demo.hex"), std::ios::binary);
        for (int address = 0; address < 256; address += 16) {
            // Running checksum of the record: length 16 plus the address, whose high byte is 0 for
            // all addresses below 256, and record type 0. The data bytes are added below.
            int sum = 16 + address;
            char record[64];
            std::snprintf(record, sizeof record, ":10%04X00", address);
            image << record;
            for (int i = 0; i < 16; ++i) {
                // The data is the address modulo 128, so location $0010 holds $10 and $0080 holds
                // 0 again. No byte is $FF, which keeps programmed locations distinct from blank
                // ones.
                std::snprintf(record, sizeof record, "%02X", (address + i) & 0x7F);
                sum += (address + i) & 0x7F;
                image << record;
            }
            // The checksum is the two's complement of the sum. For the first record, 16 + (0 + 1 +
            // ... + 15) = 136 = $88, which gives $78.
            std::snprintf(record, sizeof record, "%02X\r\n", (-sum) & 0xFF);
            image << record;
        }
        image << ":00000001FF\r\n";
        // Replaces the part with a fresh blank one. A test that assigns its own on_go loses this
        // and must insert the part itself if it wants one.
        gate.on_go = [this](int) { programmer.insert("ZT5B10"); };
        gate.blanks_sent = [this] { return count_of(wire.sent_by_pc(), blank_command); };
        options.device = "ZT5B10";
        options.file = scratch.file("demo.hex");
        sinks.result = [this](std::string_view line_text) { results.emplace_back(line_text); };
        sinks.error = [this](std::string_view line_text) { errors.emplace_back(line_text); };
        sinks.pass_finished = [this](const AutoPass&, const PassResult& result) {
            passes.push_back(result);
        };
    }

    // Changes the bench's options and leaves them so; a second call in the same test starts from
    // them, and the result and error vectors keep growing.
    int run_auto(int count, PartGate* with_gate) {
        options.operation = BatchOperation::auto_sequence;
        options.count = count;
        return run(with_gate);
    }

    int run(PartGate* with_gate) {
        // Built anew for each run, so a serial_store changed between two runs takes effect. The
        // hook is passed by reference: what run_batch assigns to it is what the console's
        // present() calls.
        const BatchPlatform platform{counting,
                                     console.at_wait_point,
                                     with_gate,
                                     {"/dev/ttyUSB0", "/dev/ttyUSB1"},
                                     serial_store};
        return run_batch(ctl, platform, options, sinks);
    }

    std::string sent() const { return wire.sent_by_pc(); }

    VirtualClock clock;
    EndingConsole console{clock};
    BenchLine line{clock};
    WireView wire{line};
    CountingSerialDevice counting{line};
    Controller ctl{console, counting};
    SimulatedProgrammer programmer{line, clock};
    TemporaryDirectory scratch;
    ScriptedGate gate;
    BatchOptions options;
    BatchSinks sinks;
    std::vector<std::string> results;
    std::vector<std::string> errors;
    std::vector<PassResult> passes;
    SerialStore* serial_store = nullptr;
};

// Inherits the bench so that tests reach its members directly. Tests that loop over cases build a
// ScriptBench per case instead, since wire text, results and socket contents would carry over.
class ScriptRun : public ::testing::Test, public ScriptBench {};

TEST_F(ScriptRun, TheGateIsAskedBeforeEachFurtherPartAndOnlyBetweenPasses) {
    EXPECT_EQ(run_auto(3, &gate), ExitStatus::done);
    EXPECT_EQ(gate.asked, (std::vector<int>{2, 3}));
    // Asked after the pass before had sent its blank check, before the next one's.
    EXPECT_EQ(gate.blanks_sent_when_asked, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t index = 0; index < results.size(); ++index) {
        EXPECT_NE(results[index].find(" complete pass " + std::to_string(index + 1) +
                                      " blank=complete program=complete verify=complete "
                                      "security=skipped "),
                  std::string::npos)
            << results[index];
    }
    EXPECT_EQ(count_of(sent(), blank_command), 3u);
}

TEST_F(ScriptRun, EachPassSaysItsStepsAndWhetherThePartWasSecured) {
    options.secure = SecureChoice::rom;
    EXPECT_EQ(run_auto(2, &gate), ExitStatus::done);
    ASSERT_EQ(results.size(), 2u);
    // rfind with position 0 can match only at the start, so this checks the beginning of the line.
    EXPECT_EQ(results[1].rfind("auto ZT5B10 " + options.file + " $", 0), 0u) << results[1];
    EXPECT_NE(results[1].find(" complete pass 2 blank=complete program=complete "
                              "verify=complete security=complete secure=rom "),
              std::string::npos)
        << results[1];
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_TRUE(passes[1].secured);
    EXPECT_EQ(passes[1].security_choice, "rom");
    // The socket still holds the second part, as the gate changes parts only before a further
    // pass.
    EXPECT_TRUE(programmer.socket().security_bit_2);
}

// A limit of 0 failures means no limit: the second case goes on after its failed pass, yet still
// ends with device_failed because the worst pass decides. With a limit of 1 the run ends before
// the gate is asked at all.
TEST_F(ScriptRun, ARunStopsWhereItsRulesSay) {
    struct Case {
        const char* what;
        int last_part_to_let_in;
        int stop_after_failures;
        bool first_part_used;
        int status;
        std::size_t results;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {"the gate stops at the second part", 1, 0, false, ExitStatus::done, 1, {2}},
        {"a failed first pass and a good second",
         1000,
         0,
         true,
         ExitStatus::device_failed,
         3,
         {2, 3}},
        {"one failure allowed", 1000, 1, true, ExitStatus::device_failed, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptBench b;
        b.gate.last_part_to_let_in = c.last_part_to_let_in;
        b.options.stop_after_failures = c.stop_after_failures;
        if (c.first_part_used) {
            // One programmed byte at address 0 makes the blank check fail there, hence "failed at
            // $0000". Only the first part has it; the gate's later parts are blank.
            b.programmer.socket().rom[0] = 0x12;
        }
        EXPECT_EQ(b.run_auto(3, &b.gate), c.status);
        EXPECT_EQ(b.results.size(), c.results);
        EXPECT_EQ(b.gate.asked, c.asked);
        if (c.first_part_used && !b.results.empty()) {
            EXPECT_NE(b.results[0].find(" failed at $0000 pass 1 blank=fail program=skipped "
                                        "verify=skipped security=skipped "),
                      std::string::npos)
                << b.results[0];
        }
    }
}

TEST_F(ScriptRun, ManyPartsNeedAGate) {
    EXPECT_EQ(run_auto(3, nullptr), ExitStatus::usage);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("--between"), std::string::npos) << errors[0];
    EXPECT_EQ(sent(), "") << "nothing goes to the programmer";
    EXPECT_EQ(run_auto(1, nullptr), ExitStatus::done) << "one part needs none";
}

TEST_F(ScriptRun, AnInterruptEndsTheTransferAndTheRun) {
    // In the second pass, once its verify (every location: 256 records) is under way.
    console.end_when = [this] {
        // With no blank check sent yet, the inner find gives npos, and npos + 1 wraps to 0, so the
        // outer search finds nothing either. The npos test must stay first in the condition:
        // substr(npos) would throw.
        const std::string wire_text = sent();
        const auto second = wire_text.find(blank_command, wire_text.find(blank_command) + 1);
        return second != std::string::npos &&
               count_of(wire_text.substr(second), verify_command) == 1 &&
               count_of(wire_text.substr(wire_text.rfind(verify_command)), ":10") > 20;
    };
    EXPECT_EQ(run_auto(5, &gate), ExitStatus::interrupted);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].find(" aborted pass 2 blank=complete program=complete verify=aborted "),
              std::string::npos)
        << results[1];
    EXPECT_EQ(gate.asked, (std::vector<int>{2})) << "no part after it is asked for";
    const std::string wire_text = sent();
    const std::string verify = wire_text.substr(wire_text.rfind(verify_command));
    EXPECT_EQ(count_of(verify, end_record), 1u) << "the transfer was ended with its end record";
    EXPECT_LT(count_of(verify, ":10"), 40u) << "soon after the signal";
    EXPECT_EQ(verify.find(":10", verify.find(end_record)), std::string::npos)
        << "and nothing of the image after it";
    EXPECT_EQ(count_of(wire_text, blank_command), 2u) << "no further part";
}

TEST_F(ScriptRun, AnInterruptAfterTheLastRecordStopsNothing) {
    options.operation = BatchOperation::program;
    // Holds as soon as the end record has been sent, so the signal arrives when nothing is left to
    // stop; the run must report done, not interrupted.
    console.end_when = [this] { return count_of(sent(), end_record) == 1; };
    EXPECT_EQ(run(nullptr), ExitStatus::done);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find(" complete "), std::string::npos) << results[0];
}

TEST_F(ScriptRun, AProgrammerThatDiesEndsTheRun) {
    // Takes the place of the bench's on_go: the programmer falls silent just before pass 2, whose
    // blank check then gets no answer. The run ends there although five parts were asked for.
    gate.on_go = [this](int) { programmer.set_silent(true); };
    EXPECT_EQ(run_auto(5, &gate), ExitStatus::line_failed);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].find(" no-response pass 2 blank=no-response "), std::string::npos)
        << results[1];
    EXPECT_EQ(gate.asked, (std::vector<int>{2}));
}

TEST(ScriptRuns, APartOfAnotherBrandIsProgrammedOnlyWithForeign) {
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "with --foreign" : "without");
        ScriptBench b;
        b.options.operation = BatchOperation::program;
        b.programmer.socket().foreign = true;
        b.options.foreign = foreign;
        EXPECT_EQ(b.run(nullptr), foreign ? ExitStatus::done : ExitStatus::device_failed);
        ASSERT_EQ(b.results.size(), 1u);
        EXPECT_NE(b.results[0].find(foreign ? " complete " : " failed (foreign part) "),
                  std::string::npos)
            << b.results[0];
        // The image has $10 at address $10, while an untouched location reads $FF, so this shows
        // whether the part itself was written.
        EXPECT_EQ(b.programmer.socket().rom[0x10], foreign ? 0x10 : 0xFF);
    }
}

TEST_F(ScriptRun, EachPassOfJsonCountsItsOwnBytes) {
    options.json = true;
    EXPECT_EQ(run_auto(3, &gate), ExitStatus::done);
    ASSERT_EQ(results.size(), 3u);
    std::vector<long> bytes;
    for (const std::string& object : results) {
        const auto at = object.find("\"bytes\":");
        ASSERT_NE(at, std::string::npos) << object;
        // Skips the 8 characters of "bytes": with its quotes and colon; stol then reads up to the
        // first character that is not a digit.
        bytes.push_back(std::stol(object.substr(at + 8)));
    }
    // The same work each pass: the same bytes, and together no more than crossed.
    EXPECT_GT(bytes[0], 256 * 2);
    EXPECT_EQ(bytes[1], bytes[2]);
    EXPECT_LE(bytes[0] + bytes[1] + bytes[2], counting.bytes_sent() + counting.bytes_received());
    EXPECT_NE(results[2].find("\"port\":\"/dev/ttyUSB0\",\"pass\":3,"), std::string::npos)
        << results[2];
}

TEST_F(ScriptRun, ProgressNamesTheStepAndCountsItsBytesFromNothing) {
    std::vector<std::string> lines;
    sinks.progress = [&lines](std::string_view text) {
        if (!text.empty()) {
            lines.emplace_back(text);
        }
    };
    // Starts from a stale address, so progress that trusted it without resetting would begin far
    // above zero.
    ctl.state.current_address = 8191; // what measuring a file leaves behind
    EXPECT_EQ(run_auto(1, nullptr), ExitStatus::done);
    std::vector<std::string> steps;
    for (const std::string& text : lines) {
        const std::string step = text.substr(0, text.find(' '));
        // Repeated lines of one step are folded into one entry. A step that came back later would
        // be listed again, so the comparison below also proves the order.
        if (steps.empty() || steps.back() != step) {
            steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"blank", "program", "verify"}));
    // 16 records of 43 bytes and the end record: 699 bytes, 1.5 s at 480 bytes a second.
    const auto first_program =
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& text) { return text.rfind("program [", 0) == 0; });
    ASSERT_NE(first_program, lines.end());
    EXPECT_NE(first_program->find("/699 B  2 s left"), std::string::npos) << *first_program;
    const auto first_verify = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
        return text.rfind("verify [", 0) == 0;
    });
    ASSERT_NE(first_verify, lines.end());
    // Each step counts from its own start, not from the bytes of the steps before it.
    for (const auto& line_text : {*first_program, *first_verify}) {
        // Reads the number after the bar, up to the slash. Had verify gone on from the program
        // step's count, it would start at 699 or more.
        EXPECT_LT(std::stoul(line_text.substr(line_text.find("] ") + 2)), 100u) << line_text;
    }
}

} // namespace

namespace {

/// A SQLite store that goes away at a chosen reservation, as a server stopped mid-run.
class StoreThatGoesAway : public SerialStore {
  public:
    // Takes ownership of the real store and forwards to it everything except the one reservation
    // chosen to fail.
    explicit StoreThatGoesAway(std::unique_ptr<SerialStore> store) : store_(std::move(store)) {}
    const std::string& name() const override { return store_->name(); }
    Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim& claim) override {
        // Counts from 1, so gone_at = 3 fails the third reservation and the default 0 fails none.
        // The failed claim does not reach the real store, which therefore gives out no number for
        // it.
        if (++reservations == gone_at) {
            return SystemError{0, "floor: server closed the connection unexpectedly"};
        }
        return store_->reserve(series, claim);
    }
    Status finish(const Reservation& reservation, SerialState state, const PassRow& row) override {
        return store_->finish(reservation, state, row);
    }
    // Still forwarded after the failure, as is report, so a test can read afterwards what the real
    // store recorded.
    Status record_pass(const PassRow& row) override { return store_->record_pass(row); }
    Result<std::vector<ReportRow>> report(const std::string& since) override {
        return store_->report(since);
    }
    int reservations = 0;
    int gone_at = 0;

  private:
    std::unique_ptr<SerialStore> store_;
};

// The store is a member of the derived struct and so is destroyed before the bench, whose scratch
// directory holds the database file.
struct SerialScriptRun : public ScriptRun {
    void SetUp() override {
        auto opened = open_serial_store(scratch.file("floor.db"));
        ASSERT_TRUE(opened.ok()) << opened.error().what;
        store = std::make_unique<StoreThatGoesAway>(std::move(opened.value()));
        serial_store = store.get();
        // The two-byte field at $0F00 lies clear of the image at $0000-$00FF. The first part gets
        // number 7 and the next 8.
        options.serial = SerialSettings{0x0F00, SerialFormat::le16, 7, 1, "demo"};
    }
    std::unique_ptr<StoreThatGoesAway> store;
};

TEST_F(SerialScriptRun, EachPartCarriesTheNextNumberAndAStoreThatGoesAwayStopsTheRun) {
    store->gone_at = 3;
    options.json = true;
    std::vector<int> numbers_in_parts;
    gate.on_go = [this, &numbers_in_parts](int) {
        // Reads the finished part before it is replaced, low byte first: 7 is stored as 7 and 0,
        // giving 7 + 256 * 0.
        numbers_in_parts.push_back(programmer.socket().stored(0x0F00) +
                                   256 * programmer.socket().stored(0x0F01));
        programmer.insert("ZT5B10");
    };
    EXPECT_EQ(run_auto(4, &gate), ExitStatus::store_failed);

    EXPECT_EQ(numbers_in_parts, (std::vector<int>{7, 8}));
    EXPECT_EQ(gate.asked, (std::vector<int>{2, 3})) << "no part after the failed one";
    // The third part is blank-checked before its number is asked for, so three blank checks go out
    // but only two program commands.
    EXPECT_EQ(count_of(sent(), blank_command), 3u);
    EXPECT_EQ(count_of(sent(), " NORLAKE SCZT5B10 PROGRAM"), 2u) << "the third is not programmed";
    EXPECT_EQ(programmer.socket().stored(0), 0xFF);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(results[0].find("\"serial\":7}"), std::string::npos) << results[0];
    EXPECT_NE(results[1].find("\"serial\":8}"), std::string::npos) << results[1];
    EXPECT_NE(results[2].find("\"steps\":{\"blank\":\"complete\",\"program\":\"fail\","),
              std::string::npos)
        << results[2];
    EXPECT_NE(results[2].find("\"message\":\"floor: server closed the connection "
                              "unexpectedly\",\"serial\":null}"),
              std::string::npos)
        << results[2];
    EXPECT_EQ(errors,
              (std::vector<std::string>{"floor: server closed the connection unexpectedly"}));
    const auto report = store->report("");
    ASSERT_TRUE(report.ok());
    // The failed third pass leaves the totals alone: two parts programmed, and 8 stays the last
    // number.
    ASSERT_EQ(report.value().size(), 1u);
    EXPECT_EQ(report.value()[0].programmed, 2);
    EXPECT_EQ(report.value()[0].last_number, 8);
}

TEST_F(SerialScriptRun, ASingleProgramGetsItsNumberAndTheFieldMustBeFree) {
    options.operation = BatchOperation::program;
    EXPECT_EQ(run(nullptr), ExitStatus::done);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find(" complete serial=7 "), std::string::npos) << results[0];
    EXPECT_EQ(programmer.socket().stored(0x0F00), 7);

    const std::size_t sent_before = sent().size();
    // A two-byte field here covers $00FE-$00FF, the last two bytes of the image.
    options.serial->address = 0x00FE;
    EXPECT_EQ(run(nullptr), ExitStatus::usage);
    EXPECT_EQ(errors.back(), "serial field $00FE-$00FF overlaps the image at $00FE-$00FF");
    EXPECT_EQ(sent().size(), sent_before) << "refused before the port is used";

    serial_store = nullptr;
    // Moved back to the free address, so that the lack of a database is the only reason left to
    // refuse.
    options.serial->address = 0x0F00;
    EXPECT_EQ(run(nullptr), ExitStatus::usage);
    EXPECT_EQ(errors.back().rfind("the serial options need a production database", 0), 0u);
}

} // namespace

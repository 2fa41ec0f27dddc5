/*
 * Plays a ReplayModel against a scripted controller on a simulated microsecond clock and compares
 * what it sends, when it sends it and how a failure is worded. A recording is written as text and
 * read back through parse_transcript; a Controller then feeds bytes to the model, runs its timers
 * in time order and gathers every output as a Sent. The model is powered on before the first byte,
 * and the times given to send and run_until never go backwards within a test. No real time passes,
 * so times can be compared to the microsecond.
 */
#include "sim/replay_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t ms = 1000;
constexpr std::int64_t byte_us = 2083;

struct Sent {
    std::int64_t at_us;
    std::string bytes;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it must stay
// in the namespace of Sent.
void PrintTo(const Sent& sent, std::ostream* out) {
    *out << sent.at_us << " \"" << sent.bytes << "\"";
}

Transcript transcript_of(const std::vector<WireRun>& runs) {
    std::string text;
    for (const WireRun& run : runs) {
        text += format_wire_run(run);
    }
    auto transcript = parse_transcript(text);
    EXPECT_TRUE(transcript.ok());
    return transcript.ok() ? transcript.value() : Transcript{};
}

constexpr auto pc = WireDirection::pc_to_programmer;
constexpr auto prog = WireDirection::programmer_to_pc;

// A blank check on a part that is not blank, as recorded: the reset text, the command in
// two runs, the report 100 ms later, the address asked for and told. Lines 1 to 7.
Transcript blank_check_recording() {
    return transcript_of({
        {200, prog, "MORVEX RESET\r\n"},
        {500 * ms, pc, " NORLAKE"},
        {500 * ms + 20, pc, " SCZT5B10 BLANK"},
        {600 * ms + 20, prog, "BLANK CHECK FAIL\r\n"},
        {700 * ms, WireDirection::programmer_to_pc, "", 4},
        {900 * ms, pc, " ADDRESS"},
        {900 * ms + 100, prog, "0124"},
    });
}

// Plays the controller's side: bytes at given times, the replay's timers run in between.
class Controller {
  public:
    explicit Controller(ReplayModel& replay) : replay_(replay) {}

    /// The bytes one byte time apart (all at once with gap 0), from at_us on.
    void send(std::int64_t at_us, std::string_view bytes, std::int64_t gap_us = byte_us) {
        // Timers due up to and including the byte's own time run first, so an answer due at
        // exactly at_us goes out before the byte arrives. Empty bytes do nothing here, not even
        // move the clock.
        for (const char byte : bytes) {
            run_until(at_us);
            replay_.receive(static_cast<std::uint8_t>(byte), at_us);
            collect();
            at_us += gap_us;
        }
    }
    void run_until(std::int64_t until_us) {
        // Steps from timer to timer instead of jumping to until_us, so the model is advanced at
        // exactly the times it asked for.
        for (auto next = replay_.next_timer_us(); next && *next <= until_us;) {
            replay_.advance(*next);
            collect();
            const auto after = replay_.next_timer_us();
            // A timer that is still due at the same time after advance would keep this loop going
            // forever; the test fails here instead.
            if (after == next) {
                ADD_FAILURE() << "the timer at " << *next << " us does nothing";
                break;
            }
            next = after;
        }
        // Brings the model to until_us itself, even when no timer falls there.
        replay_.advance(until_us);
        collect();
    }
    const std::vector<Sent>& heard() const { return heard_; }

  private:
    void collect() {
        for (auto& output : replay_.take_output()) {
            heard_.push_back({output.at_us, std::move(output.bytes)});
        }
    }

    ReplayModel& replay_;
    std::vector<Sent> heard_;
};

TEST(ReplayModel, AnswersOnceTheRecordedBytesHaveComeHoweverTheyAreSplit) {
    struct Case {
        const char* name;
        bool keep_time;
        std::vector<Sent> heard;
    };
    const std::int64_t command_end = 1100 * ms; // the controller's last byte of the command
    // Eight bytes have seven gaps between them, so the last one comes at 2,014,581 us and the
    // timed answer is due at 2,014,681 us.
    const std::int64_t address_end = 2000 * ms + 7 * byte_us;
    // With time kept, each answer repeats its recorded delay: the report was recorded at 600.020
    // ms and the run before it at 500.020 ms, so it is due 100 ms after the command's last byte.
    // Without it, each answer carries the time of the event that released it.
    const Case cases[] = {
        {"as recorded",
         true,
         {{10 * ms + 200, "MORVEX RESET\r\n"},
          {command_end + 100 * ms, "BLANK CHECK FAIL\r\n"},
          {address_end + 100, "0124"}}},
        {"fast",
         false,
         {{10 * ms, "MORVEX RESET\r\n"},
          {command_end, "BLANK CHECK FAIL\r\n"},
          {address_end, "0124"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only keep_time is given; quiet_us keeps its default.
        ReplayModel replay(blank_check_recording(), {c.keep_time});
        Controller controller(replay);
        replay.power_on(10 * ms);
        // Split otherwise than the recording: the runs' boundary falls inside a chunk.
        controller.send(1000 * ms, " NORLAKE SC", 0);
        // The pause of almost 100 ms in the middle of a command must neither release the report
        // nor count as a failure.
        controller.run_until(1099 * ms);
        controller.send(command_end, "ZT5B10 BLANK", 0);
        controller.run_until(1500 * ms);
        EXPECT_EQ(controller.heard().size(), 2u) << "nothing until the address is asked for";
        controller.send(2000 * ms, " ADDRESS");
        controller.run_until(3000 * ms);
        EXPECT_EQ(controller.heard(), c.heard);
        EXPECT_TRUE(replay.finished());
        EXPECT_FALSE(replay.failure());
    }
}

TEST(ReplayModel, AByteOutOfPlaceStopsTheAnswersAndTellsWhereAndWhat) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks; // each sent all at once, 50 ms apart
        std::string message;
        std::vector<std::string> heard;
    };
    const std::string reset = "MORVEX RESET\r\n";
    const Case cases[] = {
        {"another command",
         {" NORLAKE SCZT5B10 VERIFY"},
         "replay: at line 3 byte 11: expected \" NORLAKE SCZT5B10 BLANK\" [20 4E 4F 52 4C 41 4B 45 "
         "20 53 43 5A 54 35 42 31 30 20 42 4C 41 4E 4B] but the controller sent \" NORLAKE "
         "SCZT5B10 VERIFY\" [20 4E 4F 52 4C 41 4B 45 20 53 43 5A 54 35 42 31 30 20 56 45 52 49 "
         "46 59]",
         {reset}},
        {"before the answer due has gone",
         {" NORLAKE SCZT5B10 BLANK", "\x1B"},
         "replay: at line 6 byte 1: expected \" ADDRESS\" [20 41 44 44 52 45 53 53] but the "
         "controller sent \"\\x1B\" [1B]",
         {reset}},
        {"after the end",
         {" NORLAKE SCZT5B10 BLANK", "", " ADDRESS", "LED\"\r"},
         "replay: after the end of the transcript (line 8) the controller sent "
         "\"LED\\\"\\r\" [4C 45 44 22 0D]",
         {reset, "BLANK CHECK FAIL\r\n", "0124"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayModel replay(blank_check_recording(), {true, 50 * ms});
        Controller controller(replay);
        replay.power_on(0);
        std::int64_t at_us = 1000 * ms;
        for (const std::string& chunk : c.chunks) {
            controller.send(at_us, chunk, 0);
            at_us += 50 * ms;
        }
        // The loop has already moved at_us one step past the last chunk.
        const std::int64_t last_byte = at_us - 50 * ms;
        const std::vector<Sent> heard_before = controller.heard();
        std::vector<std::string> heard;
        heard.reserve(heard_before.size());
        for (const Sent& sent : heard_before) {
            heard.push_back(sent.bytes);
        }
        EXPECT_EQ(heard, c.heard);
        // The quiet time counts from the last byte sent: one microsecond short of 50 ms nothing is
        // told yet, at 50 ms it is.
        controller.run_until(last_byte + 50 * ms - 1);
        EXPECT_FALSE(replay.failure()) << "told before the controller went quiet";
        controller.run_until(last_byte + 50 * ms);
        ASSERT_TRUE(replay.failure());
        EXPECT_EQ(describe(*replay.failure()), c.message);
        EXPECT_FALSE(replay.finished());

        // It answers nothing more, whatever comes.
        controller.send(last_byte + 60 * ms, " ADDRESS");
        controller.run_until(last_byte + 2000 * ms);
        EXPECT_EQ(controller.heard(), heard_before);
        EXPECT_FALSE(replay.next_timer_us());
    }
}

TEST(ReplayModel, AFailureIsToldAtOnceWhenTheControllerGoesOnTalking) {
    ReplayModel replay(blank_check_recording());
    Controller controller(replay);
    replay.power_on(0);
    // The first 18 bytes match, then 31 wrong ones follow, which is still one too few. The Y is
    // the 32nd from the point of failure and makes the model tell it. All bytes come at the same
    // time, so the quiet time plays no part.
    controller.send(1000 * ms, " NORLAKE SCZT5B10 " + std::string(31, 'X'), 0);
    EXPECT_FALSE(replay.failure());
    controller.send(1000 * ms, "Y", 0);
    ASSERT_TRUE(replay.failure());
    EXPECT_EQ(replay.failure()->sent, " NORLAKE SCZT5B10 " + std::string(31, 'X') + "Y");
    EXPECT_EQ(replay.failure()->expected, " NORLAKE SCZT5B10 BLANK");
}

} // namespace

/*
 * Drives auto_sequence on a bench with a simulated programmer, virtual time and scripted keys, and
 * judges it by the bytes sent, the screen, the tones, the journal and the passes reported. Keys,
 * faults and probes are set up before run, because run comes back only when the sequence has
 * ended. Screen states that last only part of a run are copied into locals by key conditions and
 * timed samples, then compared afterwards. The sent bytes are turned into a list of commands by
 * commands_of and shortened by squeezed, so an expected exchange reads as a short list.
 */
#include "operations/auto_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"

namespace {

// The lamp tests read three screen cells and compare them with this, so a lit lamp must fill all
// three.
const std::string lit = "███";
// 65 characters with a blank middle that the questions are written over. Screen columns count from
// 1, so "Secure ROM ?" at column 35 starts at index 34, and "Start Program Sequence ?" at column
// 29 covers indexes 28 to 51.
const std::string heading = " AUTO PROGRAMMING SEQUENCE                            Yes/No/Quit";
// Each label is painted with a space on either side, so its first cell is one before the word.
// "Blank" is at index 13, which is column 14, and its label starts at column 13. In the same way
// Program starts at column 23, Verify at 36 and Security at 48, the columns where the tests read
// colours.
const std::string line_with_security =
    "             Blank     Program      Verify      Security         ";
const std::string line_without_security =
    "             Blank     Program      Verify                       ";
constexpr std::uint8_t running = colours(Colour::black, Colour::light_grey);
constexpr std::uint8_t failed = colours(Colour::white, Colour::red);

/// What the PC sent as a list of commands: the command lines by their word (" BLANK"),
/// the fixed commands as they are, each record as "record" or "end record", and any
/// other byte on its own.
std::vector<std::string> commands_of(const std::string& sent) {
    // The first matching text wins, so " NO IDENT " has to stand before " NO IDENT"; the other way
    // round, the trailing space would be left over as an entry of its own. The last text begins
    // with a space, so it is matched whole here and never reaches the record branch, which needs a
    // colon.
    const std::vector<std::string> fixed = {"LEDSTATUS",     " NO IDENT ", " NO IDENT",
                                            " RELEASEFAIL ", " HOLDFAIL ", " ADDRESS",
                                            " :00000001FF "};
    // Longer texts come before their own beginnings here too: " PROGRAM " is tried before "
    // PROGRAM", which keeps the two commands distinct in the result.
    const std::vector<std::string> words = {
        " SECURITY PROGRAM", " SECURITY VERIFY", " LOCK PROGRAM", " LOCK VERIFY", " PROGRAM ",
        " PROGRAM",          " VERIFY ",         " ENCRYPT ",     " BLANK",       " READ DEV"};
    const std::string prefix = " NORLAKE SC";
    std::vector<std::string> found;
    std::size_t at = 0;
    // Tries the texts in order at the given position. On a match it records the text and moves the
    // scan just past it, so the caller must not advance again; without a match nothing changes.
    const auto take = [&](const std::vector<std::string>& texts, std::size_t from) {
        for (const std::string& text : texts) {
            if (sent.compare(from, text.size(), text) == 0) {
                found.push_back(text);
                at = from + text.size();
                return true;
            }
        }
        return false;
    };
    while (at < sent.size()) {
        // The six characters between the prefix and the command word are skipped without being
        // looked at. When no listed word follows, the scan falls through and the header comes out
        // byte by byte, so an unexpected command shows up as a mismatch.
        if (sent.compare(at, prefix.size(), prefix) == 0 && take(words, at + prefix.size() + 6)) {
            continue;
        }
        // A record is a colon, two digits of byte count, four of address, two of type, the data
        // and two of checksum: 11 characters plus two for each data byte. A count of 10 hex is 16
        // bytes, so the scan moves on by 43; a count of zero is the 11-character end record.
        if (sent[at] == ':' && at + 3 <= sent.size()) {
            ControllerState scratch;
            const int count = hex_value(scratch, sent.substr(at + 1, 2));
            found.push_back(count == 0 ? "end record" : "record");
            at += static_cast<std::size_t>(11 + 2 * count);
            continue;
        }
        if (!take(fixed, at)) {
            found.push_back(sent.substr(at++, 1));
        }
    }
    return found;
}

/// Records consecutive "record" entries as one "records".
std::vector<std::string> squeezed(std::vector<std::string> commands) {
    // Keeps an expected list independent of how many records the data was split into: record,
    // record, end record becomes records, end record. Another command between two records starts a
    // new run, so separate transfers stay separate.
    std::vector<std::string> result;
    for (std::string& command : commands) {
        if (command == "record") {
            if (!result.empty() && result.back() == "records") {
                continue;
            }
            command = "records";
        }
        result.push_back(std::move(command));
    }
    return result;
}

// A bench with an answering programmer, a small code buffer and a hook that collects finished
// passes. The hook stores the address of this object, so an AutoBench must stay where it was built
// for as long as the controller may call it.
struct AutoBench {
    Bench bench;
    std::vector<AutoPass> passes;
    explicit AutoBench(int device = Device::zt5b10) {
        answering_programmer(bench, device);
        bench.state().config.verify_all_locations = false;
        Controller& ctl = bench.controller();
        // Fills 32 locations with the values 0, 3, 6 up to 93. The buffer is written directly, so
        // it has to be measured again afterwards, as the tests that change it do too.
        for (int address = 0; address < 32; ++address) {
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address * 3);
        }
        measure_code_buffer(ctl);
        ctl.auto_pass_finished = [this](Controller&, const AutoPass& pass) {
            passes.push_back(pass);
        };
    }
    // Gang mode is held on both sides: the controller's state and the simulated programmer have to
    // be switched together, or the two would disagree about the mode.
    void gang() {
        bench.state().gang_mode = true;
        bench.programmer().set_gang(true);
    }
    bool run() {
        return bench.run([](Controller& ctl) { auto_sequence(ctl); });
    }
    std::vector<std::string> sent() { return squeezed(commands_of(bench.line().sent_by_pc())); }
    /// Calls the probe every 10 ms of virtual time for the first minute.
    void sample(const std::function<void()>& probe) {
        // Schedules 6000 calls, from 0 to 59.99 seconds. They have to be queued before run, and
        // whatever the probe captures by reference must outlive the run.
        for (std::int64_t at = 0; at < 60'000'000; at += 10'000) {
            bench.clock().schedule(at, probe);
        }
    }
    std::vector<int> tone_frequencies() {
        std::vector<int> frequencies;
        for (const auto& tone : bench.tones()) {
            frequencies.push_back(tone.frequency_hz);
        }
        return frequencies;
    }
};

// The exchanges of steps that succeed outside encryption mode, from which the expected lists are
// put together.
const std::vector<std::string> one_blank = {"LEDSTATUS", " BLANK"};
const std::vector<std::string> program_and_verify = {" PROGRAM ", "records", "end record",
                                                     " VERIFY ",  "records", "end record"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(AutoSequence, APassWhereEveryStepCompletesEndsWithTheRisingTone) {
    AutoBench automatic;
    std::string question;
    // The condition is also the camera: each call overwrites question, so the text kept is from
    // the last look, when the security question was showing.
    automatic.bench.keys_when(
        [&] {
            question = automatic.bench.text(1, 21, 66);
            return automatic.bench.text(35, 21, 12) == "Secure ROM ?";
        },
        "n");
    automatic.bench.keys("y");
    std::string second_question;
    std::uint8_t second_colour = 0;
    // The same question also opens the first pass, so the text alone would let the quit key go too
    // early. The three notes of the rising tone tell that the first pass is over.
    automatic.bench.keys_when(
        [&] {
            second_question = automatic.bench.rectangle(1, 21, 66, 22);
            second_colour = automatic.bench.attribute(29, 21);
            return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                   automatic.bench.tones().size() == 3;
        },
        "q");
    std::uint8_t blank_colour = 0;
    std::uint8_t program_colour = 0;
    std::uint8_t verify_colour = 0;
    std::string step_line;
    // The step line is taken only once, at the first sample after the third tone, because the next
    // pass clears that row; a later sample would overwrite it with blanks. The colours are read
    // while the title of the matching step is on the screen.
    automatic.sample([&] {
        if (automatic.bench.tones().size() == 3 && step_line.empty()) {
            step_line = automatic.bench.text(1, 22, 65);
        }
        const std::string title = automatic.bench.text(41, 24, 11);
        if (title == "Blank Check") {
            blank_colour = automatic.bench.attribute(13, 22);
        } else if (title == "Programming") {
            program_colour = automatic.bench.attribute(23, 22);
        } else if (automatic.bench.text(43, 24, 9) == "Verifying") {
            verify_colour = automatic.bench.attribute(36, 22);
        }
    });
    EXPECT_TRUE(automatic.run());

    EXPECT_EQ(question.substr(0, 34), heading.substr(0, 34));
    EXPECT_EQ(automatic.sent(),
              joined({one_blank, program_and_verify, {" RELEASEFAIL ", " RELEASEFAIL "}}))
        << "the pass, then the release of the quit pass";
    EXPECT_EQ(blank_colour, running);
    EXPECT_EQ(program_colour, running);
    EXPECT_EQ(verify_colour, running);
    EXPECT_EQ(automatic.tone_frequencies(), (std::vector<int>{500, 900, 1300}));
    for (const auto& tone : automatic.bench.tones()) {
        EXPECT_EQ(tone.duration_ms, 50);
    }
    // The rectangle gives row 21 as 66 characters and a line break, so row 22 starts at index 67.
    // The expected row is 28 characters of heading, the 24 of the question, the last 13 of the
    // heading and one blank, then the break.
    EXPECT_EQ(second_question.substr(0, 67),
              heading.substr(0, 28) + "Start Program Sequence ?" + heading.substr(52) + " \n");
    EXPECT_EQ(second_colour, on_black(Colour::light_cyan));
    EXPECT_EQ(step_line, line_without_security.substr(0, 65))
        << "every label back to normal with the tone";
    EXPECT_EQ(second_question.substr(67, 65), std::string(65, ' '))
        << "the next pass starts on cleared status lines";

    ASSERT_EQ(automatic.passes.size(), 1u) << "the quit pass ran no step";
    const AutoPass& pass = automatic.passes.front();
    EXPECT_EQ(pass.number, 1);
    EXPECT_TRUE(pass.step(AutoStep::verify).ran);
    EXPECT_FALSE(pass.step(AutoStep::security).ran);
    // One journal entry for each step that ran: Blank, Program and Verify.
    EXPECT_EQ(automatic.bench.controller().journal.size(), 3u);
    EXPECT_FALSE(automatic.bench.state().auto_sequence_active);
}

TEST(AutoSequence, AFailedBlankCheckIsHeldAndOutsideGangModeEndsThePass) {
    for (const bool gang : {false, true}) {
        SCOPED_TRACE(gang ? "gang" : "single");
        AutoBench automatic;
        if (gang) {
            automatic.gang();
        }
        // One programmed byte is enough to fail the blank check. Address 0x0400 lies far beyond
        // the 32 locations that the buffer fills, so in gang mode Program and Verify can still
        // complete.
        automatic.bench.programmer().socket().rom[0x0400] = 0x00;
        std::string red_label;
        std::uint8_t red_colour = 0;
        std::string fail_lamp;
        automatic.bench.keys("n y");
        // No rising tone follows a failed pass, so a journal entry is what tells the second
        // question from the first.
        automatic.bench.keys_when(
            [&] {
                red_label = automatic.bench.text(13, 22, 7);
                red_colour = automatic.bench.attribute(13, 22);
                fail_lamp = automatic.bench.text(62, 8, 3);
                return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                       !automatic.bench.controller().journal.empty();
            },
            "q");
        EXPECT_TRUE(automatic.run());

        // Only the single run asks for " ADDRESS", because blank_check looks into a failure only
        // outside gang mode.
        const std::vector<std::string> blank =
            gang ? std::vector<std::string>{"LEDSTATUS", "LEDSTATUS", " BLANK", "LEDSTATUS"}
                 : std::vector<std::string>{"LEDSTATUS", " BLANK", " ADDRESS"};
        const std::vector<std::string> rest =
            gang ? std::vector<std::string>{" HOLDFAIL ", " NO IDENT ",    " PROGRAM ",
                                            "records",    "end record",    "LEDSTATUS",
                                            " VERIFY ",   "records",       "end record",
                                            "LEDSTATUS",  " RELEASEFAIL ", " RELEASEFAIL "}
                 : std::vector<std::string>{" HOLDFAIL ", " RELEASEFAIL ", " RELEASEFAIL "};
        EXPECT_EQ(automatic.sent(), joined({blank, rest}));
        EXPECT_EQ(red_label, " Blank ") << "still red at the next question";
        EXPECT_EQ(red_colour, failed);
        EXPECT_EQ(fail_lamp, lit);
        // A failure may sound tones of its own, so only the top note of the rising tone is
        // counted.
        const std::vector<int> tones = automatic.tone_frequencies();
        EXPECT_EQ(std::count(tones.begin(), tones.end(), 1300), 0) << "no success tone";
        ASSERT_EQ(automatic.passes.size(), 1u);
        EXPECT_EQ(automatic.passes[0].step(AutoStep::program).ran, gang);
        EXPECT_EQ(automatic.passes[0].step(AutoStep::verify).ran, gang);
    }
}

TEST(AutoSequence, TheSecurityStepSetsTheChosenBitAndVerifiesItForTheSixteenByteFamily) {
    struct Case {
        const char* name;
        int device;
        bool encryption;
        std::string answers;           // to "Secure ROM ?" and, when asked, the second
        std::vector<std::string> step; // what the Security step sends
        bool bit1;
        bool bit2;
    };
    // Secure ROM must set bit 2 and secure encryption bit 1, with the other bit left clear. A
    // verify command is expected only from the zt3a20 cases. In the first case encryption mode is
    // on, yet a single "y" is enough, since choosing secure ROM leaves the encryption question
    // out.
    const Case cases[] = {
        {"secure ROM, 16-byte, encryption mode",
         Device::zt3a20,
         true,
         "y",
         {" SECURITY PROGRAM", " SECURITY VERIFY"},
         false,
         true},
        {"secure ROM, 32-byte", Device::zt5b10, false, "y", {" SECURITY PROGRAM"}, false, true},
        {"secure encryption, 16-byte",
         Device::zt3a20,
         true,
         "n y",
         {" NO IDENT ", " LOCK PROGRAM", " LOCK VERIFY"},
         true,
         false},
        {"secure encryption, 32-byte",
         Device::zt6b20,
         true,
         "n y",
         {" NO IDENT ", " LOCK PROGRAM"},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoBench automatic(c.device);
        automatic.bench.state().config.encryption_enabled = c.encryption;
        automatic.bench.keys(c.answers);
        std::string step_line;
        std::uint8_t security_colour = 0;
        automatic.sample([&] {
            if (automatic.bench.text(41, 24, 20) == "Programming Security") {
                security_colour = automatic.bench.attribute(48, 22);
            }
            // The title of the Security step begins with the same word, so this matches in both
            // programming steps and step_line ends as the last one seen.
            if (automatic.bench.text(41, 24, 11) == "Programming") {
                step_line = automatic.bench.text(1, 22, 65);
            }
        });
        // Asked only now: a second security question would take this key and fail here.
        automatic.bench.keys_when(
            [&] { return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?"; }, "y");
        automatic.bench.keys_when(
            [&] {
                return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                       automatic.bench.tones().size() == 3;
            },
            "q");
        EXPECT_TRUE(automatic.run());

        EXPECT_EQ(step_line, line_with_security.substr(0, 65));
        EXPECT_EQ(security_colour, running);
        std::vector<std::string> sent = automatic.sent();
        // After squeezing, a verify is exactly three entries: the command, the records and the end
        // record. Three past the command is therefore the first entry after the Verify step.
        const auto verify_end = std::find(sent.begin(), sent.end(), " VERIFY ") + 3;
        ASSERT_LT(verify_end - sent.begin(), static_cast<long>(sent.size()));
        std::vector<std::string> security;
        for (auto entry = verify_end; entry != sent.end(); ++entry) {
            // Lamp polls, the encryption command and the releases are left out, so what remains is
            // compared with the Security step's own commands.
            if (*entry != "LEDSTATUS" && *entry != " ENCRYPT " && *entry != " RELEASEFAIL ") {
                security.push_back(*entry);
            }
        }
        EXPECT_EQ(security, c.step);
        EXPECT_EQ(automatic.bench.programmer().socket().security_bit_1, c.bit1);
        EXPECT_EQ(automatic.bench.programmer().socket().security_bit_2, c.bit2);
        EXPECT_EQ(automatic.tone_frequencies(), (std::vector<int>{500, 900, 1300}));
        ASSERT_EQ(automatic.passes.size(), 1u);
        EXPECT_EQ(automatic.passes[0].secure_rom, c.bit2);
        EXPECT_EQ(automatic.passes[0].secure_encryption, c.bit1);
        EXPECT_TRUE(automatic.passes[0].step(AutoStep::security).ran);
    }
}

TEST(AutoSequence, InEncryptionModeTheProgramStepProgramsTheArrayAfterNoIdent) {
    AutoBench automatic(Device::zt6b20);
    automatic.bench.state().config.encryption_enabled = true;
    // The answers are no to secure ROM, no to secure encryption and yes to the start. The second
    // "n" is needed because encryption mode is on; without it the "y" would choose secure
    // encryption.
    automatic.bench.keys("n n y");
    automatic.bench.keys_when(
        [&] {
            return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                   automatic.bench.tones().size() == 3;
        },
        "q");
    EXPECT_TRUE(automatic.run());
    EXPECT_EQ(automatic.sent(),
              joined({one_blank,
                      {" PROGRAM ", "records", "end record", " NO IDENT ", " ENCRYPT ", "records",
                       "end record", "LEDSTATUS", " VERIFY ", "records", "end record",
                       " RELEASEFAIL ", " RELEASEFAIL "}}))
        << "no release between program and verify inside the sequence";
}

TEST(AutoSequence, AFailedArrayInTheProgramStepStaysShownWithOneAlert) {
    AutoBench automatic(Device::zt6b20);
    automatic.bench.state().config.encryption_enabled = true;
    automatic.bench.programmer().faults().security_fails = "";
    automatic.bench.keys("n n y");
    std::string detail;
    std::string lamp;
    std::uint8_t label_colour = 0;
    // The pass fails, so there is no rising tone to wait for; the collected pass marks the second
    // question instead.
    automatic.bench.keys_when(
        [&] {
            detail = automatic.bench.text(67, 8, 10);
            lamp = automatic.bench.text(62, 8, 3);
            label_colour = automatic.bench.attribute(23, 22);
            return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                   automatic.passes.size() == 1;
        },
        "q");
    EXPECT_TRUE(automatic.run());
    EXPECT_EQ(detail, "ENCRYPTION") << "still shown at the next question";
    EXPECT_EQ(lamp, lit);
    EXPECT_EQ(label_colour, failed);
    EXPECT_EQ(automatic.tone_frequencies(), (std::vector<int>{1000}));
    // The Program step takes in the array, so its failure turns the Program label red, is held at
    // the programmer and ends the pass before any " VERIFY ".
    EXPECT_EQ(automatic.sent(), joined({one_blank,
                                        {" PROGRAM ", "records", "end record", " NO IDENT ",
                                         " ENCRYPT ", "records", "end record", "LEDSTATUS",
                                         " HOLDFAIL ", " RELEASEFAIL ", " RELEASEFAIL "}}));
}

TEST(AutoSequence, AProgrammerThatFallsSilentInAStepLeavesTheNoResponseHintWhole) {
    // The journal gains one entry per step, so its size tells which step is next: with one entry
    // Blank is done and the silence falls on Program, with three it falls on Security.
    struct Case {
        const char* name;
        std::size_t silent_after; // journal entries: the steps before it ran
    };
    const Case cases[] = {{"Program", 1}, {"Verify", 2}, {"Security", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoBench automatic;
        Controller& ctl = automatic.bench.controller();
        automatic.bench.keys("y y");
        // A probe that never stalls: the programmer falls silent once the steps before ran.
        automatic.bench.stall_when(
            [&] {
                if (ctl.journal.size() == c.silent_after) {
                    automatic.bench.programmer().set_silent(true);
                }
                return false;
            },
            0);
        EXPECT_TRUE(automatic.run()) << "the report ends the sequence";

        // The hint occupies columns 10 to 52 of row 22, the row of the step labels. A label
        // repainted after the report would damage its text or the colour of its 43 cells, so both
        // are checked.
        EXPECT_EQ(automatic.bench.text(10, 22, 43), "Attend to MORVEX  OR  Press ANY key to Quit");
        EXPECT_EQ(automatic.bench.colour_rectangle(10, 22, 52, 22),
                  reader_test::repeat("Yk", 43) + "\n");
        EXPECT_EQ(automatic.bench.text(14, 3, 25), " No Response from MORVEX ");
        EXPECT_FALSE(automatic.bench.state().auto_sequence_active);
        ASSERT_EQ(automatic.passes.size(), 1u);
        EXPECT_EQ(ctl.journal.back().final_status, LinkStatus::no_response);
    }
}

TEST(AutoSequence, EscDuringProgramAnsweredYesSkipsTheRestOfThePass) {
    AutoBench automatic;
    Controller& ctl = automatic.bench.controller();
    // 1024 locations instead of 32 make the Program step send far more records, which leaves time
    // for Esc to arrive while it runs. The mask keeps the values within 0 to 127, so address 200
    // holds 72.
    for (int address = 0; address < 1024; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address & 0x7F);
    }
    measure_code_buffer(ctl);
    automatic.bench.keys("y y");
    automatic.bench.keys_when([&] { return automatic.bench.text(41, 24, 11) == "Programming"; },
                              "Esc y");
    bool abort_cleared = false;
    std::string terminated;
    // Two journal entries, Blank and the interrupted Program, mark the question after the aborted
    // pass. user_abort is read at that moment because it must be clear before the next pass
    // starts, while the journal keeps its own record of the abort.
    automatic.bench.keys_when(
        [&] {
            abort_cleared = !automatic.bench.state().user_abort;
            terminated = automatic.bench.rectangle(67, 10, 76, 11);
            return automatic.bench.text(29, 21, 24) == "Start Program Sequence ?" &&
                   ctl.journal.size() == 2;
        },
        "q");
    EXPECT_TRUE(automatic.run());

    const std::vector<std::string> sent = automatic.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), " VERIFY "), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), " SECURITY PROGRAM"), 0);
    EXPECT_EQ(sent.back(), " RELEASEFAIL ");
    EXPECT_NE(terminated.find("   USER"), std::string::npos);
    EXPECT_NE(terminated.find("TERMINATED"), std::string::npos);
    EXPECT_TRUE(abort_cleared) << "the next pass starts with user_abort clear";
    EXPECT_TRUE(ctl.journal.back().user_abort);
    EXPECT_EQ(automatic.bench.tones().size(), 0u);
}

TEST(AutoSequence, QuittingAtTheFirstQuestionStillReleasesAndLogsNothing) {
    // The "n" answers the security question, and each of these keys must then end the sequence.
    // The release is sent although no step ran, but no pass is reported.
    for (const char* quit : {"q", "N", "Esc", "X"}) {
        SCOPED_TRACE(quit);
        AutoBench automatic;
        automatic.bench.keys(std::string("n ") + quit);
        EXPECT_TRUE(automatic.run());
        EXPECT_EQ(automatic.bench.line().sent_by_pc(), " RELEASEFAIL ");
        EXPECT_TRUE(automatic.passes.empty());
        EXPECT_FALSE(automatic.bench.state().auto_sequence_active);
    }
    // A quit at the security question comes before the first pass, so unlike the quits above it
    // sends nothing at all, not even the release.
    AutoBench automatic;
    automatic.bench.keys("q");
    EXPECT_TRUE(automatic.run()) << "a quit at Secure ROM ? asks nothing more";
    EXPECT_EQ(automatic.bench.line().sent_by_pc(), "");
}

TEST(AutoSequence, AnEmptyBufferShowsTheMessageForASecondAndAsksNothing) {
    AutoBench automatic;
    Controller& ctl = automatic.bench.controller();
    // The constructor has filled the buffer, so it is emptied and measured again before the run.
    flush_code_buffer(ctl);
    measure_code_buffer(ctl);
    std::string message;
    // Read half a second in, the middle of the one second for which the message stands. No keys
    // are queued, so a question would find no answer.
    automatic.bench.clock().schedule(500'000, [&] { message = automatic.bench.text(18, 23, 22); });
    EXPECT_TRUE(automatic.run());
    EXPECT_EQ(message, "  No File in Buffer   ");
    EXPECT_EQ(automatic.bench.now_ms(), 1000);
    EXPECT_EQ(automatic.bench.line().sent_by_pc(), "");
}

TEST(AutoSequence, HelpAtEachQuestionTakesTheClosingKeyAsTheAnswer) {
    AutoBench automatic;
    automatic.bench.state().config.encryption_enabled = true;
    std::string rom_help;
    std::string encryption_help;
    std::string start_help;
    // Encryption mode is on and secure ROM is declined, so all three questions come up in turn.
    // The key that closes each help text must also answer its question; if it only closed the
    // help, the next "?" would open the same text again and the comparisons below would fail.
    automatic.bench.keys("?");
    close_help_with(automatic.bench, "n", rom_help);
    automatic.bench.keys("?");
    close_help_with(automatic.bench, "n", encryption_help);
    automatic.bench.keys("?");
    close_help_with(automatic.bench, "q", start_help);
    EXPECT_TRUE(automatic.run());
    EXPECT_NE(rom_help, encryption_help);
    EXPECT_NE(encryption_help, start_help);
    EXPECT_FALSE(start_help.empty());
    EXPECT_EQ(automatic.bench.line().sent_by_pc(), " RELEASEFAIL ");
}

} // namespace

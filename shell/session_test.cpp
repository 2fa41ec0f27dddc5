/*
 * Runs confirm_exit and initialise_programmer on a Bench and checks the answer, the bytes sent and
 * the screen left behind. ExitBench first puts old text on the screen and a known link status in
 * the state, so that what gets erased or left alone can be seen. Keys and scripted replies have to
 * be in place before run, because the code under test reads them while it runs. What is visible
 * for a moment, such as the box or the announcement, is caught by a condition or a scheduled
 * probe. The last test replaces the scripts with the simulated programmer and goes on into the
 * main menu.
 */
#include "shell/session.h"

#include <gtest/gtest.h>

#include <functional>

#include "bench/test_scripts.h"
#include "core/link_constants.h"
#include "shell/main_menu.h"

namespace {

// The bytes of one identification in their order: the handshake sends the first two, the lamp
// query the third. A silent programmer is sent the same three.
const std::string identification =
    std::string(Link::release_fail) + std::string(Link::identify) + std::string(Link::led_status);

// Rows 2 to 4, columns 18 to 35, in the form bench.rectangle returns: 18 cells and a newline per
// row. The trailing spaces count, and the text starts right after the bracket because a line break
// there would be part of it.
constexpr const char* exit_box = R"(                  
 Exit to DOS Y/N  
                  
)";

// The same 18 by 3 cells after leaving. After staying, the middle row holds characters 5 to 22 of
// " No Response from MORVEX ", which starts at column 14: "Response from MORV".
const std::string blank_box =
    std::string(18, ' ') + "\n" + std::string(18, ' ') + "\n" + std::string(18, ' ') + "\n";

/// A controller showing the PC communication report, as the exit box finds it.
struct ExitBench {
    Bench bench;
    bool exit_requested = false;
    ExitBench() {
        open_line(bench);
        // Neither answer sets this value, so finding it afterwards proves that no identification
        // took place.
        bench.state().link_status = LinkStatus::complete;
        bench.screen().write_at(18, 11, " PC Comms Error. ");
        // Stands for the menu, which confirm_exit has to clear before it draws the box.
        bench.screen().write_at(1, 21, "menu row");
    }
    // True when confirm_exit came back, false when it was still waiting for a key.
    bool run() {
        return bench.run([this](Controller& ctl) { confirm_exit(ctl, exit_requested); });
    }
};

TEST(ConfirmExit, TheAnswerDecidesAndStayingReidentifiesTheProgrammer) {
    struct Case {
        std::string keys;
        bool prompt_on_exit;
        bool exit;
    };
    // F1, A and Esc settle nothing, so the loop reads on until "y". With prompt_on_exit off the
    // exit is set without a read, hence the empty key list.
    const Case cases[] = {
        {"y", true, true},          {"Y", true, true}, {"n", true, false}, {"N", true, false},
        {"F1 A Esc y", true, true}, {"", false, true}, // no question: no key is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ExitBench exit;
        exit.bench.state().config.prompt_on_exit = c.prompt_on_exit;
        std::string box;
        std::uint8_t box_attribute = 0;
        if (!c.keys.empty()) {
            // The box is erased before run returns, so it is read while the question waits. The
            // first key is handed over at that point and the others follow: "F1 A Esc y" splits
            // into "F1" and "A Esc y".
            exit.bench.keys_when(
                [&] {
                    box = exit.bench.rectangle(18, 2, 35, 4);
                    box_attribute = exit.bench.attribute(18, 3);
                    return true;
                },
                c.keys.substr(0, c.keys.find(' ')));
            if (c.keys.find(' ') != std::string::npos) {
                exit.bench.keys(c.keys.substr(c.keys.find(' ') + 1));
            }
        }
        ASSERT_TRUE(exit.run());
        EXPECT_EQ(exit.exit_requested, c.exit);
        if (!c.keys.empty()) {
            EXPECT_EQ(box, exit_box);
            EXPECT_EQ(box_attribute, colours(Colour::black, Colour::light_grey));
        }
        // Staying re-identifies the silent programmer, whose report crosses the box's row.
        EXPECT_EQ(exit.bench.rectangle(18, 2, 35, 4), c.exit ? blank_box
                                                             : std::string(18, ' ') +
                                                                   "\nResponse from MORV\n" +
                                                                   std::string(18, ' ') + "\n");
        // The old report and the menu row are gone whatever the answer: the first goes with the
        // box, the second before the box is drawn.
        EXPECT_EQ(exit.bench.text(18, 11, 17), std::string(17, ' '));
        EXPECT_EQ(exit.bench.text(1, 21, 8), std::string(8, ' '));
        // Leaving sends the programmer nothing.
        EXPECT_EQ(exit.bench.line().sent_by_pc(), c.exit ? "" : identification);
        EXPECT_EQ(exit.bench.text(24, 23, 21), std::string(21, ' '));
        // The silent programmer is reported quietly.
        EXPECT_EQ(exit.bench.state().link_status,
                  c.exit ? LinkStatus::complete : LinkStatus::no_response);
        EXPECT_TRUE(exit.bench.tones().empty());
    }
}

TEST(ConfirmExit, HelpShowsTopicTwentyDiscardsItsClosingKeyAndStays) {
    ExitBench exit;
    std::string shown;
    exit.bench.keys("?");
    // "y" closes the help on purpose: were it read again as an answer, exit_requested would become
    // true.
    close_help_with(exit.bench, "y", shown);
    ASSERT_TRUE(exit.run());
    EXPECT_NE(shown.find("Terminate program and return to DOS."), std::string::npos) << shown;
    EXPECT_FALSE(exit.exit_requested);
    EXPECT_EQ(exit.bench.line().sent_by_pc(), identification);
}

TEST(ConfirmExit, APcCommsErrorAfterNoForcesTheExit) {
    ExitBench exit;
    // The handshake succeeds and the lamp query then brings the error report, so "n" first clears
    // exit_requested and the link status sets it again.
    answer_commands(exit.bench, {{std::string(Link::identify), std::string(Link::single_answer)},
                                 {std::string(Link::led_status), "PC COMMS\n\x1A"}});
    exit.bench.keys("n");
    ASSERT_TRUE(exit.run());
    EXPECT_TRUE(exit.exit_requested);
    EXPECT_EQ(exit.bench.state().link_status, LinkStatus::pc_comms_error);
}

TEST(InitialiseProgrammer, IdentifiesAndReportsWithoutTheAlertBeep) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        LinkStatus status;
        // The row of the one lamp expected lit; 0 matches none of the rows 2, 4, 6 and 8, so all
        // four must be dark.
        int lit_row;
    };
    const std::string identify(Link::identify);
    const std::string led(Link::led_status);
    const Case cases[] = {
        {"ready",
         {{identify, std::string(Link::single_answer)}, {led, "Ardentis\n\x1A"}},
         LinkStatus::ready,
         0},
        {"failed",
         {{identify, std::string(Link::single_answer)}, {led, "FAILED\n\x1A"}},
         LinkStatus::fail,
         8},
        {"silent", {}, LinkStatus::no_response, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        open_line(bench);
        answer_commands(bench, c.replies);
        // A stale status: the silent case has to end at no_response and the ready case at ready,
        // not at this value.
        bench.state().link_status = LinkStatus::fail;
        std::string announced;
        // The clock counts microseconds, so this looks after 100 ms, while the announcement still
        // stands; it is overwritten with blanks before the function returns.
        bench.clock().schedule(100'000, [&] { announced = bench.text(24, 23, 21); });
        ASSERT_TRUE(bench.run([](Controller& ctl) { initialise_programmer(ctl); }));
        EXPECT_EQ(announced, "Initialising  MORVEX ");
        EXPECT_EQ(bench.text(24, 23, 21), std::string(21, ' '));
        EXPECT_EQ(bench.state().link_status, c.status);
        EXPECT_EQ(bench.line().sent_by_pc(), identification);
        EXPECT_TRUE(bench.tones().empty());
        for (int row : {2, 4, 6, 8}) {
            EXPECT_EQ(bench.character(62, row), row == c.lit_row ? 0xDB : 0xB0) << "row " << row;
        }
        const bool silent = c.status == LinkStatus::no_response;
        EXPECT_EQ(bench.text(14, 3, 25),
                  silent ? " No Response from MORVEX " : std::string(25, ' '));
    }
}

// A full start against the simulated programmer itself rather than scripted answers:
// identification, the lamp query and the report, then the main menu loop.
TEST(InitialiseProgrammer, StartsAgainstTheSimulatedProgrammer) {
    struct Case {
        const char* name;
        bool gang;
        bool silent;
        LinkStatus status;
        std::string sent;
    };
    const std::string led(Link::led_status);
    const std::string handshake_commands =
        std::string(Link::release_fail) + std::string(Link::identify);
    // A gang programmer gets the lamp query twice, a single or a silent one once.
    const Case cases[] = {
        {"single", false, false, LinkStatus::ready, handshake_commands + led},
        {"gang", true, false, LinkStatus::ready, handshake_commands + led + led},
        {"silent", false, true, LinkStatus::no_response, handshake_commands + led},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        open_line(bench);
        SimulatedProgrammer& programmer = bench.programmer();
        programmer.set_gang(c.gang);
        if (c.silent) {
            programmer.set_silent(true);
        } else {
            programmer.power_on(); // its reset text waits in the ring as the controller starts
        }
        // The moment all four lamps are first seen lit, probing every 10 ms.
        std::int64_t all_lit_ms = -1;
        // A std::function, because the probe passes itself to the clock again. It is captured by
        // reference and has to live until the run is over.
        std::function<void()> probe = [&] {
            bool lit = true;
            for (int row : {2, 4, 6, 8}) {
                lit = lit && bench.character(62, row) == 0xDB;
            }
            if (lit && all_lit_ms < 0) {
                all_lit_ms = bench.now_ms();
            }
            // The limit is in milliseconds and the step in microseconds: a look every 10 ms for
            // the first 10 s.
            if (bench.now_ms() < 10'000) {
                bench.clock().schedule(bench.clock().now_us() + 10'000, probe);
            }
        };
        bench.clock().schedule(0, probe);
        std::int64_t reported_ms = -1;
        // False is expected: no key is queued, so main_menu_loop is still waiting when the run
        // ends. The time is taken between the two calls, at the moment the report is complete.
        EXPECT_FALSE(bench.run([&](Controller& ctl) {
            initialise_programmer(ctl);
            reported_ms = bench.now_ms();
            main_menu_loop(ctl); // waits for a key, at the menu or for the programmer
        }));

        const ControllerState& state = bench.state();
        EXPECT_EQ(state.link_status, c.status);
        EXPECT_EQ(state.programmer_linked, !c.silent);
        EXPECT_EQ(state.gang_mode, c.gang);
        EXPECT_EQ(state.firmware_revision, c.silent ? 100 : 120);
        EXPECT_EQ(bench.line().sent_by_pc(), c.sent);
        EXPECT_TRUE(bench.tones().empty());
        EXPECT_EQ(bench.text(19, 8, 16), c.gang ? " - GANG  MODE - " : std::string(16, ' '));
        // The flash is over by now, and a ready programmer leaves no lamp lit.
        for (int row : {2, 4, 6, 8}) {
            EXPECT_EQ(bench.character(62, row), 0xB0) << "row " << row;
        }
        if (c.silent) {
            EXPECT_EQ(all_lit_ms, -1) << "no flash";
            EXPECT_EQ(bench.text(14, 3, 25), " No Response from MORVEX ");
            EXPECT_EQ(bench.text(10, 22, 43), "Attend to MORVEX  OR  Press ANY key to Quit");
            EXPECT_EQ(bench.text(1, 21, 66), std::string(66, ' ')) << "no menu";
        } else {
            // The flash is the report's last second.
            ASSERT_GE(all_lit_ms, 0) << "no flash";
            // The probe can see the flash up to one 10 ms step late, hence the margin. With
            // reported_ms at 3000, times from 1991 to 2010 pass.
            EXPECT_GT(all_lit_ms, reported_ms - 1000 - 10);
            EXPECT_LE(all_lit_ms, reported_ms - 1000 + 10);
            EXPECT_EQ(bench.text(14, 3, 25), std::string(25, ' '));
            EXPECT_EQ(bench.text(1, 21, 9), " F1.Blank") << "at the menu";
            EXPECT_EQ(bench.text(1, 23, 13), " F6.Read File");
        }
    }
}

} // namespace

/*
 * Runs the main menu loop on a test bench with scripted keys, then compares the screen, the
 * controller's state and the bytes sent to the programmer. MenuBench starts with the programmer
 * ready, SilentBench with no_response, so the latter enters the loop's waiting branch first. Keys
 * and line traffic are scripted before run is called. It gives true once the loop has returned and
 * false when the loop still waits after the last key, so an expected false also shows that no key
 * ended the program.
 */
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "core/link_constants.h"
#include "platform/key_codes.h"

namespace {

const std::string release_fail(Link::release_fail);
const std::string handshake_commands = release_fail + std::string(Link::identify);

// Rows 21 to 23 as rectangle returns them, 66 columns wide with a newline after each, so the
// spaces count too. Positions in the tests follow from this text: F2 stands at column 16, F10 at
// column 56.
constexpr const char* menu_rows =
    R"( F1.Blank      F2.Program    F3.Verify    F4.Security  F5. Auto   
                                                                  
 F6.Read File  F7.Read ROM   F8.Buffer    F9.Setup     F10.Quit   
)";

/// A controller at the main menu with the programmer answering.
struct MenuBench {
    Bench bench;
    // Opening the line and setting the status by hand skips start-up, so sent_by_pc holds only
    // what the menu loop itself sends.
    MenuBench() {
        open_line(bench);
        bench.state().link_status = LinkStatus::ready;
    }
    bool run() {
        return bench.run([](Controller& ctl) { main_menu_loop(ctl); });
    }
};

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int index = 0; index < times; ++index) {
        result += text;
    }
    return result;
}

/// Answers the exit question with the key once the box is up, noting that it was asked.
void answer_exit_question(Bench& bench, std::string_view key, bool& asked) {
    // The condition is evaluated during bench.run, so asked, held by reference, has to outlive
    // that call. If the box never appears, asked stays false and the key is not given.
    bench.keys_when(
        [&bench, &asked] {
            asked = bench.text(18, 3, 18) == " Exit to DOS Y/N  ";
            return asked;
        },
        key);
}

TEST(MainMenu, DrawsTheMenuWithTheEncryptionKeysInRed) {
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption ? "encryption mode" : "plain");
        MenuBench menu;
        menu.bench.state().config.encryption_enabled = encryption;
        EXPECT_FALSE(menu.run());
        EXPECT_EQ(menu.bench.rectangle(1, 21, 66, 23), menu_rows);
        // In encryption mode F2 to F6 and F8 change colour, while F1, F7, F9 and F10 in the second
        // list stay light cyan. Column 16 of row 21, for example, is the F of F2: light cyan when
        // plain, light red with encryption.
        const auto changed = on_black(encryption ? Colour::light_red : Colour::light_cyan);
        for (auto [x, y] : {std::pair{16, 21}, {30, 21}, {43, 21}, {56, 21}, {2, 23}, {30, 23}}) {
            EXPECT_EQ(menu.bench.attribute(x, y), changed) << x << "," << y;
        }
        for (auto [x, y] : {std::pair{2, 21}, {16, 23}, {43, 23}, {56, 23}}) {
            EXPECT_EQ(menu.bench.attribute(x, y), on_black(Colour::light_cyan)) << x << "," << y;
        }
        EXPECT_EQ(menu.bench.attribute(5, 21), on_black(Colour::light_grey));
    }
}

TEST(MainMenu, HelpKeysShowTheirTopicInAndOutOfEncryptionMode) {
    struct Case {
        std::string key;
        bool encryption;
        std::string line; // a line that only this topic has
    };
    // Red caps and differing help do not go together: F4 turns red but shows the same topic in
    // both modes, whereas F7 keeps its colour and has another topic for encryption.
    const Case cases[] = {
        {"?", false, "LEDs show result of last operation."},               // 4
        {"Alt+F1", true, "Address is shown if operation FAILS."},          // 5
        {"Alt+F2", false, "Device is programmed with current buffer"},     // 6
        {"Alt+F2", true, "encryption array is programmed with"},           // 53
        {"Alt+F3", true, "buffer contents via the encryption"},            // 54
        {"Alt+F4", false, "Invokes Security Menu"},                        // 8
        {"Alt+F4", true, "Invokes Security Menu"},                         // 8
        {"Alt+F5", false, "Automatically does programming sequence."},     // 9
        {"Alt+F6", true, "code or encryption buffer."},                    // 56
        {"Alt+F7", false, "Buffer is cleared first."},                     // 11
        {"Alt+F7", true, "Data is read through the encryption"},           // 57
        {"Alt+F8", true, "Includes Save, Flush & Encrypt buffer command"}, // 12
        {"Alt+F9", false, "Invokes Setup Menu"},                           // 16
        {"Alt+F10", false, "Terminate program and return to DOS."},        // 20
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + (c.encryption ? " in encryption mode" : ""));
        MenuBench menu;
        menu.bench.state().config.encryption_enabled = c.encryption;
        std::string shown;
        menu.bench.keys(c.key);
        close_help_with(menu.bench, "Esc", shown); // the closing key is no command
        EXPECT_FALSE(menu.run());
        EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
        // The question mark is a plain key, so nothing is sent for it; the Alt+F keys are extended
        // ones and cost one release. The Esc that closes the help adds nothing.
        EXPECT_EQ(menu.bench.line().sent_by_pc(), c.key == "?" ? "" : release_fail);
        EXPECT_EQ(menu.bench.rectangle(1, 21, 66, 23), menu_rows) << "no exit question";
    }
}

TEST(MainMenu, ReleasesAFailAfterExtendedKeysOnly) {
    MenuBench menu;
    // Keys without a command, so that only the releases go out.
    menu.bench.keys("Home A End Left z Ins Del Space 7");
    EXPECT_FALSE(menu.run());
    // Home, End, Left, Ins and Del are the five extended keys here; A, z, Space and 7 are plain
    // and send nothing.
    EXPECT_EQ(menu.bench.line().sent_by_pc(), repeated(release_fail, 5));
    EXPECT_EQ(menu.bench.rectangle(1, 21, 66, 23), menu_rows);
}

TEST(MainMenu, AltXEndsAtOnceWithoutTheQuestion) {
    MenuBench menu;
    menu.bench.keys("Alt+X");
    EXPECT_TRUE(menu.run());
    EXPECT_EQ(menu.bench.line().sent_by_pc(), release_fail);
    EXPECT_EQ(menu.bench.rectangle(1, 21, 66, 23), menu_rows) << "the exit box clears the menu";
}

TEST(MainMenu, QuitKeysAskTheExitQuestion) {
    for (const std::string key : {"F10", "Esc", "Q", "q", "X", "x"}) {
        SCOPED_TRACE(key);
        MenuBench menu;
        bool asked = false;
        menu.bench.keys(key);
        answer_exit_question(menu.bench, "y", asked);
        EXPECT_TRUE(menu.run());
        EXPECT_TRUE(asked);
        // Only F10 is an extended key here; Esc and the letters are plain, so leaving with them
        // sends nothing.
        EXPECT_EQ(menu.bench.line().sent_by_pc(), key == "F10" ? release_fail : "");
    }
}

TEST(MainMenu, KeysTypedAheadDuringACommandAreDiscarded) {
    MenuBench menu;
    menu.bench.programmer().insert("ZT5B10");
    // The first two codes together are F1; the x and the Esc behind it would each ask the exit
    // question if they survived the blank check.
    menu.bench.key_codes_raw({Key::extended, Key::f1, 'x', Key::escape});
    EXPECT_FALSE(menu.run());
    EXPECT_EQ(menu.bench.line().sent_by_pc(), " NORLAKE SCZT5B10 BLANK" + release_fail)
        << "the blank check ran once and nothing after it";
    EXPECT_EQ(menu.bench.text(18, 3, 18), std::string(18, ' '));
    EXPECT_EQ(menu.bench.rectangle(1, 21, 66, 23), menu_rows);
}

TEST(MainMenu, ClearsTheFaultFlagsAndReidentifiesAfterAReportedReset) {
    MenuBench menu;
    answer_commands(menu.bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    ControllerState& state = menu.bench.state();
    state.device_secured = state.chip_fault = state.operation_error = true;
    state.reset_reported = true;
    EXPECT_FALSE(menu.run());
    EXPECT_FALSE(state.device_secured || state.chip_fault || state.operation_error);
    EXPECT_FALSE(state.reset_reported);
    EXPECT_EQ(menu.bench.line().sent_by_pc(), handshake_commands);
    EXPECT_TRUE(state.programmer_linked);
}

TEST(MainMenu, AResetReportWhileWaitingReidentifies50MillisecondsLater) {
    MenuBench menu;
    answer_commands(menu.bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    menu.bench.line().send("\r\nRESET\r\n", 2'000'000);
    EXPECT_FALSE(menu.run());
    EXPECT_EQ(menu.bench.line().sent_by_pc(), handshake_commands);
    EXPECT_EQ(menu.bench.state().link_status, LinkStatus::complete);
    const auto& transcript = menu.bench.line().transcript();
    // The transcript opens with the first byte of the report, as the next assertion confirms by
    // its direction. The PC's first byte is expected 50,000 microseconds later plus one byte time,
    // the time that byte itself takes on the line.
    const std::int64_t first_seen = transcript.front().time_us;
    ASSERT_EQ(transcript.front().direction, WireDirection::programmer_to_pc);
    EXPECT_EQ(pc_byte_times(menu.bench).front(),
              first_seen + 50'000 + menu.bench.line().byte_time_us());
}

TEST(MainMenu, OtherTextCostsAnotherLookAfter1100Milliseconds) {
    MenuBench menu;
    answer_commands(menu.bench, {{std::string(Link::identify), std::string(Link::single_answer)}});
    menu.bench.line().send("HELLO\r\n", 2'000'000);
    // The first look finds HELLO only, and the next follows 1.1 seconds later. With HELLO sent at
    // 2.0 s that is no earlier than 3.1 s, so the RESET of 2.5 s is there by then. The expected
    // 1,150,000 is the 50,000 of a plain report plus 1,100,000 for this extra look.
    menu.bench.line().send("RESET\r\n", 2'500'000); // there by the second look
    EXPECT_FALSE(menu.run());
    EXPECT_EQ(menu.bench.line().sent_by_pc(), handshake_commands);
    const std::int64_t first_seen = menu.bench.line().transcript().front().time_us;
    EXPECT_EQ(pc_byte_times(menu.bench).front(),
              first_seen + 1'150'000 + menu.bench.line().byte_time_us());
}

TEST(MainMenu, APcCommsErrorAsksTheExitQuestionFirst) {
    MenuBench menu;
    menu.bench.state().link_status = LinkStatus::pc_comms_error;
    bool asked = false;
    // No key is scripted ahead of the answer, so the question has to come from the status alone.
    answer_exit_question(menu.bench, "Y", asked);
    EXPECT_TRUE(menu.run());
    EXPECT_TRUE(asked);
    EXPECT_EQ(menu.bench.line().sent_by_pc(), "");
}

/// A controller whose programmer has not answered.
struct SilentBench : MenuBench {
    SilentBench() {
        // The base constructor has set the status to ready, which this overrides. The message
        // written next is 25 columns wide, and tests read just those columns to see that the wait
        // has erased it.
        bench.state().link_status = LinkStatus::no_response;
        bench.screen().write_at(14, 3, " No Response from MORVEX ");
    }
};

TEST(WaitForProgrammer, ShowsNoMenuOffersHelpAndTheExitQuestion) {
    SilentBench silent;
    std::string shown;
    bool asked = false;
    silent.bench.keys("?");
    close_help_with(silent.bench, "Esc", shown); // the closing key asks the exit question
    answer_exit_question(silent.bench, "y", asked);
    EXPECT_TRUE(silent.run());
    EXPECT_NE(shown.find("Check that the MORVEX is plugged in and"), std::string::npos) << shown;
    EXPECT_TRUE(asked);
    EXPECT_EQ(silent.bench.text(14, 3, 25), std::string(25, ' '));
    EXPECT_EQ(silent.bench.line().sent_by_pc(), "");
}

TEST(WaitForProgrammer, HelpAgainAndAgainWhileTheClosingKeyIsQuestionMark) {
    SilentBench silent;
    std::string first;
    std::string second;
    silent.bench.keys("?");
    // The key that closes the help is also taken as the wait's next key, so the question mark
    // opens the help again and Esc goes on to the exit question.
    close_help_with(silent.bench, "?", first);
    close_help_with(silent.bench, "Esc", second);
    EXPECT_FALSE(silent.run()); // then waits at the exit question
    EXPECT_NE(first.find("Check that the MORVEX is plugged in and"), std::string::npos);
    EXPECT_NE(second.find("Check that the MORVEX is plugged in and"), std::string::npos);
    EXPECT_EQ(silent.bench.text(18, 3, 18), " Exit to DOS Y/N  ");
}

TEST(WaitForProgrammer, DecliningTheExitTriesTheProgrammerAgain) {
    SilentBench silent;
    // Declining sends the handshake and then led_status, and with both answered the status becomes
    // ready. After a reset report only the handshake goes out and the status stops at complete.
    answer_commands(silent.bench, {{std::string(Link::identify), std::string(Link::single_answer)},
                                   {std::string(Link::led_status), "Ardentis\n\x1A"}});
    silent.bench.keys("Space n");
    EXPECT_FALSE(silent.run()); // at the menu, waiting for a key
    EXPECT_EQ(silent.bench.state().link_status, LinkStatus::ready);
    EXPECT_EQ(silent.bench.line().sent_by_pc(), handshake_commands + std::string(Link::led_status));
    EXPECT_EQ(silent.bench.rectangle(1, 21, 66, 23), menu_rows);
}

TEST(WaitForProgrammer, AProgrammerThatResetsEndsTheWaitByItself) {
    SilentBench silent;
    answer_commands(silent.bench,
                    {{std::string(Link::identify), std::string(Link::single_answer)}});
    silent.bench.line().send("RESET\r\n", 3'000'000);
    EXPECT_FALSE(silent.run());
    EXPECT_EQ(silent.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(silent.bench.text(14, 3, 25), std::string(25, ' '));
    EXPECT_EQ(silent.bench.rectangle(1, 21, 66, 23), menu_rows);
}

TEST(WaitForProgrammer, AResetDuringHelpLeavesTheClosingKeyToTheMenu) {
    SilentBench silent;
    answer_commands(silent.bench,
                    {{std::string(Link::identify), std::string(Link::single_answer)}});
    silent.bench.keys("?");
    // The report arrives at 1 s with the help open; the look at 1.5 s shows that the help stays up
    // regardless. During the wait the A would ask the exit question, but by then the status is no
    // longer no_response, so the key falls to the menu.
    silent.bench.line().send("RESET\r\n", 1'000'000);
    bool help_up = false;
    silent.bench.clock().schedule(1'500'000,
                                  [&] { help_up = silent.bench.text(21, 2, 6) == " Help "; });
    silent.bench.keys_at(2000, "A"); // closes the help; at the menu it does nothing
    EXPECT_FALSE(silent.run());
    EXPECT_TRUE(help_up);
    EXPECT_EQ(silent.bench.state().link_status, LinkStatus::complete);
    EXPECT_EQ(silent.bench.text(18, 3, 18), std::string(18, ' ')) << "no exit question";
    EXPECT_EQ(silent.bench.rectangle(1, 21, 66, 23), menu_rows);
    EXPECT_EQ(silent.bench.line().sent_by_pc(), handshake_commands);
}

} // namespace

namespace {

TEST(MainMenu, FileAndBufferKeysOpenTheirScreens) {
    struct Case {
        const char* key;
        bool encryption;
        int x, y;
        const char* expected;
    };
    const Case cases[] = {
        {"F6", false, 1, 22, " Enter File Name :"},
        {"F6", true, 1, 23, " F1.Read Hex File"},
        {"F8", false, 2, 1, "\u2550"}, // the viewer's window frame over the picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.encryption ? " in encryption mode" : ""));
        MenuBench menu;
        menu.bench.state().config.encryption_enabled = c.encryption;
        std::string seen;
        menu.bench.keys(c.key);
        const std::string expected = c.expected;
        const int length = static_cast<int>(std::string_view(c.expected).size());
        menu.bench.keys_when(
            [&] {
                // The frame character takes three bytes in UTF-8 but one screen column, so its
                // byte length would read too far; x is 2 only in that case. The other texts are
                // plain ASCII, where bytes and columns agree.
                seen = menu.bench.text(c.x, c.y, c.x == 2 ? 1 : length);
                return seen == expected;
            },
            "Esc");
        menu.run();
        EXPECT_EQ(seen, expected);
    }
}

} // namespace

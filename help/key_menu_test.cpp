/*
 * Checks the submenu code by feeding it scripted keys on a Bench and reading the screen
 * afterwards. Both tests build their menu with menu_of from the same two entries: F2 runs mark,
 * which leaves a star for each run, and F10 has no action and so leaves. The first test takes a
 * table of cases through run_key_menu; the second calls draw_key_menu alone and checks text and
 * colours.
 */
#include "help/key_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/test_scripts.h"
#include "help/help_texts.h"
#include "platform/key_codes.h"

namespace {

constexpr ScreenPlace mark_place{70, 1};

// Each run adds a star to a row of them, so that the screen shows how often it ran.
void mark(Controller& ctl) {
    // The count is kept on the screen itself: the first cell from column 70 on without a star gets
    // one, so a third run writes to column 72.
    int column = mark_place.column;
    while (ctl.screen().cell(column, mark_place.row).character == '*') {
        ++column;
    }
    write_at(ctl, column, mark_place.row, Colour::white, "*");
}

void clear_nothing(Controller&) {}

constexpr int menu_row = 21;
// Both entries share a row with a gap between them: F2.Mark ends at column 7, and F10.Quit runs
// from 20 to 27.
constexpr MenuEntry entries[] = {
    {Key::f2, {1, menu_row}, "F2.", "Mark", HelpTopic::blank_check, mark},
    {Key::f10, {20, menu_row}, "F10.", "Quit", HelpTopic::quit_menu, nullptr},
};

KeyMenu menu_of(AfterAction after_action, HelpClose close) {
    // The menu holds a span, not a copy, of entries; that array is static, so the menu stays
    // usable after this returns.
    return {.entries = entries,
            .overview_topic = HelpTopic::main_menu,
            .entry_help_close = close,
            .overview_help_close = close,
            .after_action = after_action,
            .clear = clear_nothing,
            .title_place = {},
            .title = {},
            .rest = Place::rest};
}

TEST(KeyMenu, KeysActAsTheTableSaysAndOthersAreIgnored) {
    struct Case {
        const char* name;
        AfterAction after_action;
        HelpClose close;
        const char* keys;
        const char* help_closed_by; // nullptr: no help is to be shown
        HelpTopic topic;
        bool left;
        std::string_view marks;
    };
    constexpr AfterAction stay = AfterAction::stay;
    constexpr AfterAction leave = AfterAction::leave;
    constexpr HelpClose swallowed = HelpClose::swallowed;
    constexpr HelpClose q_leaves = HelpClose::q_leaves;
    constexpr HelpClose next_key = HelpClose::next_key;
    const Case cases[] = {
        {"an action that stays", stay, q_leaves, "F2 F2 Esc", nullptr, {}, true, "**"},
        {"an action that leaves", leave, swallowed, "F2 F2", nullptr, {}, true, "*"},
        {"F10 leaves", stay, q_leaves, "F10 F2", nullptr, {}, true, ""},
        {"X leaves", leave, swallowed, "X", nullptr, {}, true, ""},
        // Each ignored key is followed by F2: had one been acted on (a help opened by
        // Alt+F1, say), its F2 would have been taken as the closing key.
        {"keys not in the table",
         stay,
         q_leaves,
         "F1 F2 F3 F2 Alt+F1 F2 Alt+F3 F2 Home F2 z F2 5 F2 Enter F2",
         nullptr,
         {},
         false,
         "********"},
        {"a key not in the table, leave mode",
         leave,
         swallowed,
         "Alt+F1 F2",
         nullptr,
         {},
         true,
         "*"},
        {"an entry's help", stay, q_leaves, "Alt+F2", "Space", HelpTopic::blank_check, false, ""},
        {"an upper-case Q closing the help", stay, q_leaves, "Alt+F2", "Q", HelpTopic::blank_check,
         true, ""},
        {"a lower-case q closing the help", stay, q_leaves, "Alt+F2", "q", HelpTopic::blank_check,
         false, ""},
        {"the quit key's help", leave, swallowed, "Alt+F10", "Space", HelpTopic::quit_menu, false,
         ""},
        {"a swallowed closing key", leave, swallowed, "Alt+F2", "F2", HelpTopic::blank_check, false,
         ""},
        {"a closing key left for the menu", leave, next_key, "?", "F2", HelpTopic::main_menu, true,
         "*"},
        {"the overview", stay, q_leaves, "?", "Space", HelpTopic::main_menu, false, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new bench for each case, so that the stars of one do not count in the next.
        Bench bench;
        std::string shown;
        bench.keys(test.keys);
        if (test.help_closed_by != nullptr) {
            close_help_with(bench, test.help_closed_by, shown);
        }
        const KeyMenu menu = menu_of(test.after_action, test.close);

        // left is false where no key acted on leaves the menu, as when F2 is swallowed in closing
        // the help.
        EXPECT_EQ(bench.run([&menu](Controller& ctl) { run_key_menu(ctl, menu); }), test.left);

        // Columns 70 to 77 are read, and unused ones must be blank: "**" is padded with six
        // spaces. marks may hold eight stars at most, as the unsigned subtraction would wrap
        // beyond that.
        EXPECT_EQ(bench.text(mark_place.column, mark_place.row, 8),
                  std::string(test.marks) + std::string(8 - test.marks.size(), ' '));
        EXPECT_EQ(bench.controller().windows.open_count, 0);
        if (test.help_closed_by != nullptr) {
            // A case that shows help needs a topic with text, as front() on an empty vector is
            // undefined.
            const std::string first(help_text(test.topic, false).front());
            EXPECT_EQ(shown.substr(0, first.size()), first) << shown;
        }
    }
}

TEST(KeyMenu, DrawsCapsAndLabelsAndBlanksARowOnlyToItsLastLabel) {
    Bench bench;
    // The x marks make a cell the menu leaves alone differ from a blanked one.
    write_at(bench.controller(), 1, menu_row, Colour::white, std::string(80, 'x'));
    bench.run([](Controller& ctl) {
        draw_key_menu(ctl, menu_of(AfterAction::stay, HelpClose::q_leaves));
    });

    // Seven characters, twelve blanks up to column 19, eight characters up to column 27, then the
    // x marks from 28, where the blanking stopped.
    EXPECT_EQ(bench.text(1, menu_row, 30), "F2.Mark            F10.Quitxxx");
    EXPECT_EQ(bench.attribute(1, menu_row), on_black(Colour::light_cyan));
    EXPECT_EQ(bench.attribute(4, menu_row), on_black(Colour::light_grey));
    // Column 10 lies in the gap, so its colour comes from the blanking and not from a label.
    EXPECT_EQ(bench.attribute(10, menu_row), on_black(Colour::light_grey));
    EXPECT_EQ(bench.attribute(20, menu_row), on_black(Colour::light_cyan));
    EXPECT_EQ(bench.attribute(24, menu_row), on_black(Colour::light_grey));
    EXPECT_EQ(bench.attribute(29, menu_row), on_black(Colour::white));
}

} // namespace

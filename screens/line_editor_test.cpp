/*
 * Runs read_line on a Bench with scripted keys and checks the returned value together with its
 * echo, colour and cursor position. The shared edit helper draws the prompt and sets the cursor
 * and colour, since read_line leaves these to its caller. Keys are queued before edit is called,
 * because edit returns only when the run is over.
 */
#include "screens/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/bench.h"

namespace {

// The prompt as the file dialogues set it up: typing from column 20 of row 22 in light
// cyan, with a marker just before the field that must survive every key.
std::string edit(Bench& bench, std::string value,
                 HelpTopic help_topic = HelpTopic::file_name_prompt) {
    TextScreen& screen = bench.screen();
    screen.write_at(1, 22, " Enter File Name :");
    screen.go_to(20, 22);
    screen.text_colour(Colour::light_cyan);
    // The lambda takes value by reference, so the edited text is what edit returns.
    bench.run([&](Controller& ctl) {
        cursor_on(ctl);
        read_line(ctl, value, help_topic);
    });
    return value;
}

// Both previous and value are needed to tell an empty result from a restored one.
struct Case {
    const char* name;
    const char* previous;
    const char* typed; // characters typed one by one, before the keys
    const char* keys;
    const char* value;
    const char* field; // columns 20 to 29 of row 22 afterwards
    int cursor_column;
};

// The path has 12 characters, so the ten-column field shows it without its last two and the cursor
// stands at 20 + 12 = 32.
constexpr Case cases[] = {
    {"Enter at once empties the value", "OLD.HEX", "", "Enter", "", "          ", 20},
    {"F10 at once gives the previous value back", "OLD.HEX", "", "F10", "OLD.HEX", "          ",
     20},
    {"F10 after typing gives it back too and leaves the echo", "OLD.HEX", "ab", "F10", "OLD.HEX",
     "ab        ", 22},
    {"Backspace removes the last characters", "", "abcd", "Backspace Backspace x y Enter", "abxy",
     "abxy      ", 24},
    {"Backspace at the start column changes nothing", "OLD", "", "Backspace Backspace Enter", "",
     "          ", 20},
    {"Space, wildcards, Escape and extended keys are ignored", "", "a *",
     "Esc Left Right F1 b Enter", "ab", "ab        ", 22},
    {"Punctuation of paths is accepted", "", "..\\x/y:z.hex", "Enter", "..\\x/y:z.hex",
     "..\\x/y:z.h", 32},
};

TEST(LineEditor, KeysEditTheValueAndItsEcho) {
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Bench bench;
        bench.type(test.typed);
        bench.keys(test.keys);

        const std::string value = edit(bench, test.previous);

        EXPECT_EQ(value, test.value);
        // The 18 characters of the prompt, the gap in column 19 and the ten of the field make up
        // the 29 columns.
        EXPECT_EQ(bench.rectangle(1, 22, 29, 22),
                  std::string(" Enter File Name : ") + test.field + "\n");
        EXPECT_EQ(bench.screen().absolute_cursor_x(), test.cursor_column);
        EXPECT_EQ(bench.screen().absolute_cursor_y(), 22);
        if (test.field[0] != ' ') {
            EXPECT_EQ(bench.attribute(20, 22) & 0x0F, Colour::light_cyan);
        }
    }
}

TEST(LineEditor, HelpSwallowsTheClosingKeyWholeAndTypingGoesOn) {
    // Each key would leave its own trace if it reached the editor: Enter would end with "ab", F10
    // would give back OLD.HEX, and x would make "abxc".
    for (const char* closing_key : {"Enter", "F10", "x"}) {
        SCOPED_TRACE(closing_key);
        Bench bench;
        int topic_windows_seen = 0;
        std::string topic_title;
        bench.type("ab?");
        bench.keys_when(
            [&] {
                topic_windows_seen = bench.controller().windows.open_count;
                topic_title = bench.text(3, 3, 12);
                return topic_windows_seen > 0;
            },
            closing_key);
        bench.type("c");
        bench.keys("Enter");

        const std::string value = edit(bench, "OLD.HEX", HelpTopic::save_to_file);

        EXPECT_EQ(topic_windows_seen, 1);
        EXPECT_EQ(topic_title, "Save to File"); // the topic that the caller passed
        EXPECT_EQ(value, "abc");
        EXPECT_EQ(bench.text(20, 22, 4), "abc ");
        EXPECT_EQ(bench.controller().windows.open_count, 0);
        EXPECT_TRUE(bench.screen().cursor_visible());
        // Column 22 holds the "c" typed after the help, so the echo colour must have been
        // restored.
        EXPECT_EQ(bench.attribute(22, 22) & 0x0F, Colour::light_cyan);
    }
}

TEST(LineEditor, TypingStopsAtTheEndOfTheScreenRow) {
    Bench bench;
    bench.screen().write_at(1, 23, "next row");
    // Nine more than the 61 columns can take. The Backspace that follows must remove the last x on
    // screen and not one of the nine that were ignored.
    bench.type(std::string(70, 'x'));
    bench.keys("Backspace y Enter");

    const std::string value = edit(bench, "");

    // 61 columns from 20 to 80; the last one was rubbed out and typed again.
    EXPECT_EQ(value, std::string(60, 'x') + "y");
    EXPECT_EQ(bench.text(20, 22, 61), std::string(60, 'x') + "y");
    EXPECT_EQ(bench.text(1, 23, 8), "next row");
    // The next character would belong in column 81, but the cursor is held at the last column so
    // that it does not wrap to row 23.
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 80);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 22);
}

} // namespace

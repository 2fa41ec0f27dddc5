#include "help/help.h"
#include "ui/window_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/bench.h"
#include "core/device_catalogue.h"
#include "help/help_texts.h"

namespace {

struct Frame {
    int x1, y1, x2, y2;
};

constexpr Frame lower_right{33, 14, 79, 24};
constexpr Frame upper_left{2, 2, 48, 12};

// Runs the help for a topic and returns the rectangle as it stood while the help waited
// for its key; the key ("x") is pressed once the picture is taken.
std::string shown(Bench& bench, int topic, const Frame& area) {
    std::string picture;
    bench.keys_when(
        [&] {
            if (bench.controller().windows.open_count == 0) {
                return false;
            }
            picture = bench.rectangle(area.x1, area.y1, area.x2, area.y2);
            return true;
        },
        "x");
    bench.run([topic](Controller& ctl) { show_help(ctl, static_cast<HelpTopic>(topic)); });
    return picture;
}

TEST(Help, UpperLeftWindowShowsTheTopicUnderItsTitle) {
    Bench bench;
    std::uint8_t frame_attribute = 0, title_attribute = 0, text_attribute = 0;
    bench.keys_when(
        [&] {
            frame_attribute = bench.attribute(2, 2);
            title_attribute = bench.attribute(22, 2);
            text_attribute = bench.attribute(3, 3);
            return bench.controller().windows.open_count > 0;
        },
        "x");
    bench.run([](Controller& ctl) { show_help(ctl, HelpTopic::blank_check); });
    EXPECT_EQ(frame_attribute, on_black(Colour::red));
    EXPECT_EQ(title_attribute, on_black(Colour::yellow));
    EXPECT_EQ(text_attribute, on_black(Colour::light_cyan));

    // The 45-character line fills its row, so the break after it leaves an empty row.
    Bench again;
    EXPECT_EQ(shown(again, 5, upper_left), R"(╔══════════════════ Help ═════════════════════╗
║BLANK                                        ║
║                                             ║
║Checks every location of device for "FF" hex.║
║                                             ║
║                                             ║
║                                             ║
║                                             ║
║                                             ║
║Address is shown if operation FAILS.         ║
╚═════════════════════════════════════════════╝
)");
}

TEST(Help, ConfigurationTopicsShowAtTheLowerRight) {
    Bench bench;
    EXPECT_EQ(shown(bench, 25, lower_right), R"(╔══════════════════ Help ═════════════════════╗
║Exit Params                                  ║
║Program will reset the parameters of the     ║
║        Comm Port to these settings.         ║
║                                             ║
║Default is 4800,8,N,1.                       ║
║                                             ║
║Pressing the "D" key toggles through the     ║
║        available settings.                  ║
║                                             ║
╚═════════════════════════════════════════════╝
)");

    struct Case {
        int topic;
        Frame frame;
    };
    const Case cases[] = {{21, lower_right}, {22, lower_right}, {28, lower_right},
                          {51, lower_right}, {1, upper_left},   {20, upper_left},
                          {29, upper_left},  {50, upper_left},  {52, upper_left}};
    for (const auto& test : cases) {
        Bench fresh;
        Frame opened{};
        fresh.keys_when(
            [&] {
                const auto& slot = fresh.controller().windows.window_stack[1];
                opened = {slot.x1, slot.y1, slot.x2, slot.y2};
                return fresh.controller().windows.open_count > 0;
            },
            "x");
        fresh.run([&](Controller& ctl) { show_help(ctl, static_cast<HelpTopic>(test.topic)); });
        EXPECT_EQ(opened.x1, test.frame.x1) << "topic " << test.topic;
        EXPECT_EQ(opened.y1, test.frame.y1) << "topic " << test.topic;
        EXPECT_EQ(opened.x2, test.frame.x2) << "topic " << test.topic;
        EXPECT_EQ(opened.y2, test.frame.y2) << "topic " << test.topic;
    }
}

TEST(Help, SecurityMenuOverviewBecomesBitTwoForDevicesWithoutTheChoice) {
    struct Case {
        int device;
        const char* third_line;
    };
    const Case cases[] = {
        {Device::zt3a01, "The menu displays the security options"},
        {Device::zt3a20, "The menu displays the security options"},
        {Device::zt6b20, "Programs security bit #2."},
        {Device::zt5b10, "Programs security bit #2."},
        {Device::zt3a00, "The menu displays the security options"},
    };
    for (const auto& test : cases) {
        Bench bench;
        bench.state().device = static_cast<std::int16_t>(test.device);
        const std::string row = shown(bench, 30, {3, 5, 47, 5});
        EXPECT_EQ(row.substr(0, row.find_last_not_of(" \n") + 1), test.third_line)
            << "device " << test.device;
    }
}

TEST(Help, BufferTopicEndsWithTheLineOfTheEncryptionMode) {
    Bench plain;
    EXPECT_EQ(shown(plain, 12, {2, 8, 48, 12}), R"(║         printable ASCII is shown as "."     ║
║Access to Save File & Flush Buffer commands. ║
║                                             ║
║                                             ║
╚═════════════════════════════════════════════╝
)");

    Bench encrypting;
    encrypting.state().config.encryption_enabled = true;
    EXPECT_EQ(shown(encrypting, 12, {2, 8, 48, 12}),
              R"(║         printable ASCII is shown as "."     ║
║Includes Save, Flush & Encrypt buffer command║
║s.                                           ║
║                                             ║
╚═════════════════════════════════════════════╝
)");
}

TEST(Help, EveryTopicFitsItsTextAreaWithoutScrolling) {
    for (int topic = 1; topic <= help_topic_count; ++topic) {
        const auto lines = help_text(static_cast<HelpTopic>(topic), false);
        if (topic == 17 || topic == 18) {
            EXPECT_TRUE(lines.empty()) << "topic " << topic;
            continue;
        }
        ASSERT_FALSE(lines.empty()) << "topic " << topic;
        const bool lower = (topic >= 21 && topic <= 28) || topic == 51;
        const int x = lower ? 34 : 3;
        const int y = lower ? 15 : 3;
        Bench bench;
        bench.state().device = Device::zt3a01; // topic 30 as itself
        const std::string area = shown(bench, topic, {x, y, x + 44, y + 8});
        EXPECT_EQ(area.substr(0, lines.front().size()), lines.front())
            << "topic " << topic << " scrolled its first line away:\n"
            << area;
        EXPECT_NE(area.find(lines.back()), std::string::npos) << "topic " << topic;
    }
}

TEST(Help, LeavesTheScreenAsItWasAndTheClosingKeyForTheCaller) {
    Bench bench;
    TextScreen& screen = bench.screen();
    for (int y = 1; y <= screen_height; ++y) {
        for (int x = 1; x <= screen_width; ++x) {
            screen.cell(x, y) = Cell{static_cast<std::uint8_t>('A' + (x * y) % 26),
                                     static_cast<std::uint8_t>((x + y * 5) % 128)};
        }
    }
    screen.set_attribute(colours(Colour::white, Colour::blue));
    screen.go_to(1, 24);
    const auto cells = screen.copy_out(1, 1, screen_width, screen_height);

    bench.keys("Alt+F2");
    int first = -1, second = -1;
    ASSERT_TRUE(bench.run([&](Controller& ctl) {
        show_help(ctl, HelpTopic::main_menu);
        first = ctl.console.read_key();
        second = ctl.console.read_key();
    }));

    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 105);
    EXPECT_TRUE(screen.copy_out(1, 1, screen_width, screen_height) == cells);
    EXPECT_EQ(screen.window(), (TextWindow{1, 1, 80, 25}));
    EXPECT_EQ(screen.attribute(), colours(Colour::white, Colour::blue));
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 24);
    EXPECT_EQ(bench.controller().windows.open_count, 0);
}

TEST(Help, WaitsForAKeyBeforeClosing) {
    Bench bench;
    EXPECT_FALSE(bench.run([](Controller& ctl) { show_help(ctl, HelpTopic::main_menu); }))
        << "with no key to come, the help must still be waiting";
    EXPECT_EQ(bench.controller().windows.open_count, 1);
}

TEST(Help, ARefusedWindowLeavesTheWindowBeneathOpen) {
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.windows.allocation_budget = 14 * 20 * 2; // room for the picker's list alone
    ASSERT_FALSE(open_window(
        ctl.windows, ctl.console, {67, 1, 80, 20},
        {.text = {Colour::yellow, Colour::black}, .frame = {Colour::black, Colour::black}}));
    const auto cells = bench.screen().copy_out(1, 1, screen_width, screen_height);

    bench.keys("Esc");
    int key = -1;
    ASSERT_TRUE(bench.run([&](Controller& controller) {
        show_help(controller, HelpTopic::file_name_prompt);
        key = controller.console.read_key();
    }));

    EXPECT_EQ(key, 27);
    EXPECT_EQ(bench.tones().size(), 3u) << "the error beep";
    EXPECT_EQ(ctl.windows.open_count, 1);
    EXPECT_EQ(bench.screen().window(), (TextWindow{68, 2, 79, 19}));
    EXPECT_TRUE(bench.screen().copy_out(1, 1, screen_width, screen_height) == cells);
}

} // namespace

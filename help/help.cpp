#include "help/help.h"

#include "core/device_catalogue.h"
#include "help/help_texts.h"
#include "help/help_topics.h"
#include "platform/whole_key.h"
#include "ui/window_manager.h"

namespace {

// Placed so as not to cover the screen that asked: the configuration menu's topics at
// the lower right, every other topic at the upper left.
constexpr ScreenRect lower_right{33, 14, 79, 24};
constexpr ScreenRect upper_left{2, 2, 48, 12};

constexpr int title_column = 20;

const ScreenRect& placement_of(HelpTopic topic) {
    const bool configuration_topic =
        (topic >= HelpTopic::configuration_menu && topic <= HelpTopic::configuration_save) ||
        topic == HelpTopic::configuration_encryption;
    return configuration_topic ? lower_right : upper_left;
}

// For these two devices the description of security bit #2 replaces the overview of
// the security menu.
HelpTopic substituted_topic(const Controller& ctl, HelpTopic topic) {
    const int device = ctl.state.device;
    if (topic == HelpTopic::security_menu &&
        (device == Device::zt6b20 || device == Device::zt5b10)) {
        return HelpTopic::security_bit_2;
    }
    return topic;
}

void write_text(TextScreen& screen, HelpTopic topic, bool encryption_enabled) {
    bool first = true;
    for (const auto line : help_text(topic, encryption_enabled)) {
        if (!first) {
            screen.new_line();
        }
        first = false;
        screen.write(line);
    }
}

} // namespace

void show_help(Controller& ctl, HelpTopic topic) {
    const ScreenRect& frame = placement_of(topic);
    TextScreen& screen = ctl.screen();
    const bool failed = open_window(
        ctl.windows, ctl.console, frame,
        {.text = {Colour::yellow, Colour::black}, .frame = {Colour::red, Colour::black}});
    if (failed) {
        // Nothing was saved, so nothing is drawn and nothing is closed: the window on top
        // belongs to someone else. The wait stays, so that the caller still gets the key
        // it expects after the help (the refusal beep has told the user why).
        wait_for_key(ctl.console);
        return;
    }
    screen.set_window(frame.left, frame.top, frame.right, frame.bottom);
    screen.go_to(title_column, 1);
    screen.write(" Help ");
    screen.set_window(frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1);
    screen.text_colour(Colour::light_cyan);
    write_text(screen, substituted_topic(ctl, topic), ctl.state.config.encryption_enabled);
    wait_for_key(ctl.console);
    close_window(ctl.windows, ctl.console);
}

void show_help_and_swallow_key(Controller& ctl, HelpTopic topic, int colour) {
    show_help(ctl, topic);
    ctl.screen().text_colour(colour);
    read_whole_key(ctl.console);
}

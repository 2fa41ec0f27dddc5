#include "shell/setup_menu.h"

#include "buffers/code_buffer.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "shell/choosers.h"
#include "shell/configuration_menu.h"
#include "shell/session.h"
#include "ui/screen_map.h"

namespace {

struct KeyCap {
    int column;
    std::string_view cap;
};
constexpr KeyCap key_caps[] = {{1, "F1."}, {19, "F2."}, {39, "F3."}, {57, "F10."}};

struct CommandHelp {
    int scan_code;
    HelpTopic topic;
};
constexpr CommandHelp command_help[] = {{Key::alt_f1, HelpTopic::select_port},
                                        {Key::alt_f2, HelpTopic::select_device},
                                        {Key::alt_f3, HelpTopic::configuration},
                                        {Key::alt_f10, HelpTopic::quit_menu}};

void select_port(Controller& ctl) {
    clear_status_lines(ctl);
    ctl.port.close_port();
    ctl.state.port_confirmed = false;
    choose_port(ctl);
    initialise_programmer(ctl);
}

void select_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    clear_status_lines(ctl);
    state.device_confirmed = false;
    choose_device(ctl);
    undefine_blank_bytes(ctl);
    measure_code_buffer(ctl);
    if (state.buffer_has_data) {
        state.checksum_text = "$" + hex_text(state.checksum, 4);
    }
    show_buffer_status(ctl);
}

enum class SetupStep { stay, done };

SetupStep act_on_extended_key(Controller& ctl, int scan_code) {
    switch (scan_code) {
    case Key::f1:
        select_port(ctl);
        return SetupStep::done;
    case Key::f2:
        select_device(ctl);
        return SetupStep::done;
    case Key::f3:
        configuration_menu(ctl);
        show_encryption_indicator(ctl);
        return SetupStep::done;
    case Key::f10:
        return SetupStep::done;
    default:
        break;
    }
    for (const CommandHelp& help : command_help) {
        if (help.scan_code == scan_code) {
            show_help_and_swallow_key(ctl, help.topic, Colour::white);
        }
    }
    return SetupStep::stay;
}

SetupStep act_on(Controller& ctl, int key) {
    if (key == '?') {
        // The key that closes the help is read next as a setup key.
        show_help(ctl, HelpTopic::setup_menu);
        ctl.screen().text_colour(Colour::white);
        return SetupStep::stay;
    }
    if (is_leave_key(key)) {
        return SetupStep::done;
    }
    if (key == Key::extended) {
        return act_on_extended_key(ctl, ctl.console.read_key());
    }
    return SetupStep::stay;
}

} // namespace

void setup_menu(Controller& ctl) {
    draw_setup_menu(ctl);
    while (act_on(ctl, ctl.console.read_key()) == SetupStep::stay) {
    }
}

void draw_setup_menu(Controller& ctl) {
    clear_status_lines(ctl);
    write_at(ctl, 1, ScreenRow::prompt_middle, Colour::light_grey,
             "   Select Port       Select Device       Configuration       Quit ");
    for (const KeyCap& key_cap : key_caps) {
        write_at(ctl, key_cap.column, ScreenRow::prompt_middle, Colour::light_cyan, key_cap.cap);
    }
    rest_cursor(ctl);
}

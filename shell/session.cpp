#include "shell/session.h"

#include <string>

#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/status_reports.h"
#include "shell/choosers.h"
#include "ui/screen_map.h"

namespace {

constexpr int box_column = 18;
constexpr int box_width = 18;

void announce(Controller& ctl) {
    ctl.screen().text_colour(Colour::yellow);
    ctl.screen().write_at(24, ScreenRow::prompt_bottom, "Initialising  MORVEX ");
}

/// A port whose device went away is opened again first: an adapter plugged in again or a
/// simulator restarted on the same link can then answer. Row 24 says how that went.
void reopen_lost_port(Controller& ctl) {
    if (!ctl.port.port_lost()) {
        return;
    }
    if (const Status reopened = ctl.port.reopen_lost_port(); reopened) {
        ctl.screen().go_to(1, ScreenRow::work);
        ctl.screen().clear_to_end_of_line();
    } else {
        show_port_error(ctl, reopened.error());
    }
}

/// Handshake and lamp query, reported without the alert beep, then the announcement
/// erased.
void identify_quietly(Controller& ctl) {
    reopen_lost_port(ctl);
    handshake(ctl);
    read_led_status(ctl);
    show_status(ctl, Alert::quiet);
    ctl.screen().text_colour(Colour::light_grey);
    ctl.screen().write_at(24, ScreenRow::prompt_bottom, std::string(21, ' '));
}

void draw_exit_box(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.set_attribute(colour_attribute(Colour::black, Colour::light_grey));
    screen.write_at(box_column, 2, std::string(box_width, ' '));
    screen.write_at(box_column, 3, " Exit to DOS Y/N  ");
    screen.write_at(box_column, 4, std::string(box_width, ' '));
    rest_cursor(ctl);
}

void erase_exit_box(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.set_attribute(colour_attribute(Colour::white, Colour::black));
    for (int row = 2; row <= 4; ++row) {
        screen.write_at(box_column, row, std::string(box_width, ' '));
    }
    // The PC communication report sits below the box and goes with it.
    erase_pc_comms_error(ctl);
    go_to(ctl, Place::rest);
}

/// Reads keys until one settles the question.
void ask_exit(Controller& ctl, bool& exit_requested) {
    while (true) {
        // An extended key's scan code is no answer of its own.
        const int key = read_whole_key(ctl.console).code;
        if (key == 'Y' || key == 'y') {
            exit_requested = true;
            return;
        }
        if (key == 'N' || key == 'n') {
            exit_requested = false;
            return;
        }
        if (key == '?') {
            show_help_and_swallow_key(ctl, HelpTopic::exit_program, Colour::white);
            return;
        }
    }
}

} // namespace

void initialise_programmer(Controller& ctl) {
    announce(ctl);
    ctl.state.link_status = LinkStatus::no_response;
    ctl.screen().text_colour(Colour::light_grey);
    identify_quietly(ctl);
    rest_cursor(ctl);
}

void confirm_exit(Controller& ctl, bool& exit_requested) {
    clear_status_lines(ctl);
    draw_exit_box(ctl);
    if (!ctl.state.config.prompt_on_exit) {
        exit_requested = true;
    } else {
        ask_exit(ctl, exit_requested);
    }
    erase_exit_box(ctl);
    if (!exit_requested) {
        clear_status_lines(ctl);
        announce(ctl);
        ctl.screen().text_colour(Colour::light_grey);
        identify_quietly(ctl);
    }
    if (ctl.state.link_status == LinkStatus::pc_comms_error) {
        exit_requested = true;
    }
    rest_cursor(ctl);
}

void show_lost_port(Controller& ctl) {
    if (const Status health = ctl.port.port_health(); !health) {
        show_port_error(ctl, health.error());
        rest_cursor(ctl);
    }
}

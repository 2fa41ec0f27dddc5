/*
 * Runs the setup menu from one constant table that ties a key, a place on the row and a help topic
 * to a handler. Drawing and key reading share that table, so the row shown and the keys obeyed
 * agree. The handlers work on the controller's state and then refresh what depends on it: the
 * programmer's identification, the buffer's measure or the encryption indicator.
 */
#include "shell/setup_menu.h"

#include "buffers/code_buffer.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "help/key_menu.h"
#include "platform/key_codes.h"
#include "shell/choosers.h"
#include "shell/configuration_menu.h"
#include "shell/session.h"
#include "ui/screen_map.h"

namespace {

void select_port(Controller& ctl) {
    clear_status_lines(ctl);
    ctl.port.close_port();
    ctl.state.port_confirmed = false;
    choose_port(ctl);
    // Comes last because the handshake needs the port that choose_port has opened.
    initialise_programmer(ctl);
}

void select_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    clear_status_lines(ctl);
    state.device_confirmed = false;
    choose_device(ctl);
    undefine_blank_bytes(ctl);
    // Has to follow the choice, since the new ROM's size decides which bytes count; the text below
    // is made from the fresh checksum.
    measure_code_buffer(ctl);
    if (state.buffer_has_data) {
        state.checksum_text = "$" + hex_text(state.checksum, 4);
    }
    show_buffer_status(ctl);
}

void configure(Controller& ctl) {
    configuration_menu(ctl);
    show_encryption_indicator(ctl);
}

constexpr int setup_row = ScreenRow::prompt_middle;

// F10 has no handler: choosing it just ends the menu.
constexpr MenuEntry setup_entries[] = {
    {Key::f1, {1, setup_row}, "F1.", "Select Port", HelpTopic::select_port, select_port},
    {Key::f2, {19, setup_row}, "F2.", "Select Device", HelpTopic::select_device, select_device},
    {Key::f3, {39, setup_row}, "F3.", "Configuration", HelpTopic::configuration, configure},
    {Key::f10, {57, setup_row}, "F10.", " Quit", HelpTopic::quit_menu, nullptr},
};

// The key that closes the overview is read next as a setup key.
constexpr KeyMenu setup_key_menu = {.entries = setup_entries,
                                    .overview_topic = HelpTopic::setup_menu,
                                    .entry_help_close = HelpClose::swallowed,
                                    .overview_help_close = HelpClose::next_key,
                                    .after_action = AfterAction::leave,
                                    .clear = clear_status_lines,
                                    .title_place = {},
                                    .title = {},
                                    .rest = Place::rest};

} // namespace

void setup_menu(Controller& ctl) {
    run_key_menu(ctl, setup_key_menu);
}

void draw_setup_menu(Controller& ctl) {
    draw_key_menu(ctl, setup_key_menu);
}

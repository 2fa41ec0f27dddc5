#include "shell/main_menu.h"

#include <string>
#include <string_view>

#include "core/link_constants.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "operations/auto_sequence.h"
#include "operations/blank_check.h"
#include "operations/encryption_array.h"
#include "operations/program_device.h"
#include "operations/read_device.h"
#include "operations/security_menus.h"
#include "operations/verify_device.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/reset_check.h"
#include "protocol/status_reports.h"
#include "screens/buffer_viewer.h"
#include "screens/file_pickers.h"
#include "shell/session.h"
#include "shell/setup_menu.h"
#include "ui/screen_map.h"

namespace {

// F6: in encryption mode the user chooses between a hex and an encryption file.
void read_file(Controller& ctl) {
    if (ctl.state.config.encryption_enabled) {
        read_file_menu(ctl);
        return;
    }
    pick_hex_file(ctl);
}

using MenuAction = void (*)(Controller& ctl, bool& exit_requested);

/// One function key of the main menu: its command, the help topics of Alt with it (the
/// second while encryption mode is on), and its key cap on the menu rows.
struct MenuCommand {
    int scan_code;
    MenuAction action;
    HelpTopic help_topic;
    HelpTopic encryption_help_topic;
    int cap_x;
    int cap_y;
    std::string_view cap;
    bool cap_differs_in_encryption_mode;
};

constexpr MenuCommand menu_commands[] = {
    {Key::f1, [](Controller& ctl, bool&) { blank_check(ctl); }, HelpTopic::blank_check,
     HelpTopic::blank_check, 2, 21, "F1.", false},
    {Key::f2,
     [](Controller& ctl, bool&) {
         if (ctl.state.config.encryption_enabled) {
             program_with_encryption(ctl);
         } else {
             program_device(ctl);
         }
     },
     HelpTopic::program, HelpTopic::program_in_encryption_mode, 16, 21, "F2.", true},
    {Key::f3, [](Controller& ctl, bool&) { verify_device(ctl); }, HelpTopic::verify,
     HelpTopic::verify_in_encryption_mode, 30, 21, "F3.", true},
    {Key::f4,
     [](Controller& ctl, bool&) {
         if (ctl.state.config.encryption_enabled) {
             encryption_security_menu(ctl);
         } else {
             security_menu(ctl);
         }
     },
     HelpTopic::security, HelpTopic::security, 43, 21, "F4.", true},
    {Key::f5, [](Controller& ctl, bool&) { auto_sequence(ctl); }, HelpTopic::auto_sequence,
     HelpTopic::auto_sequence_in_encryption_mode, 56, 21, "F5.", true},
    {Key::f6, [](Controller& ctl, bool&) { read_file(ctl); }, HelpTopic::read_file,
     HelpTopic::read_file_in_encryption_mode, 2, 23, "F6.", true},
    {Key::f7, [](Controller& ctl, bool&) { read_device(ctl); }, HelpTopic::read_rom,
     HelpTopic::read_rom_in_encryption_mode, 16, 23, "F7.", false},
    {Key::f8, [](Controller& ctl, bool&) { view_buffer(ctl); }, HelpTopic::buffer,
     HelpTopic::buffer, 30, 23, "F8.", true},
    {Key::f9, [](Controller& ctl, bool&) { setup_menu(ctl); }, HelpTopic::setup, HelpTopic::setup,
     43, 23, "F9.", false},
    {Key::f10, [](Controller& ctl, bool& exit_requested) { confirm_exit(ctl, exit_requested); },
     HelpTopic::exit_program, HelpTopic::exit_program, 56, 23, "F10.", false},
};

/// The programmer has sent something: give a reset report time to arrive in full, and
/// look once more after a further 1100 ms. True when a reset was found (and handled).
bool programmer_reset(Controller& ctl) {
    ctl.console.delay_ms(50);
    if (check_for_reset(ctl)) {
        return true;
    }
    ctl.console.delay_ms(1100);
    return check_for_reset(ctl);
}

/// Waits for a key without reading it; a reset report ends the wait too.
void idle_wait(Controller& ctl) {
    while (!ctl.console.key_pressed()) {
        if (ctl.port.rx_available() && programmer_reset(ctl)) {
            return;
        }
        show_lost_port(ctl);
        ctl.console.wait_for_input(Console::no_timeout, ctl.port.wait_descriptor());
    }
}

/// Runs the command of a function key, or shows the help topic of an Alt+function key
/// (the encryption-mode topic while encryption is on).
void dispatch_extended_key(Controller& ctl, int scan_code, bool& exit_requested) {
    if (scan_code == Key::alt_x) {
        exit_requested = true;
        return;
    }
    const bool encryption = ctl.state.config.encryption_enabled;
    for (const auto& command : menu_commands) {
        if (command.scan_code == scan_code) {
            command.action(ctl, exit_requested);
            return;
        }
        if (Key::with_alt(command.scan_code) == scan_code) {
            show_help_and_swallow_key(
                ctl, encryption ? command.encryption_help_topic : command.help_topic,
                Colour::light_grey);
            return;
        }
    }
}

void dispatch_key(Controller& ctl, int key, bool& exit_requested) {
    if (is_leave_key(key)) {
        confirm_exit(ctl, exit_requested);
        return;
    }
    switch (key) {
    case '?':
        show_help_and_swallow_key(ctl, HelpTopic::main_menu, Colour::light_grey);
        break;
    case Key::extended:
        dispatch_extended_key(ctl, ctl.console.read_key(), exit_requested);
        // Every command key releases a failure that the programmer may still hold.
        send_command(ctl, Link::release_fail);
        break;
    default:
        break;
    }
}

/// The program was asked to end by a signal: the menu closes without its question.
bool ending(Controller& ctl, bool& exit_requested) {
    exit_requested = exit_requested || ctl.console.ending_signal() != 0;
    return exit_requested;
}

void wait_while_silent(Controller& ctl, bool& exit_requested) {
    while (ctl.state.link_status == LinkStatus::no_response && !ending(ctl, exit_requested)) {
        wait_for_programmer(ctl, exit_requested);
    }
}

} // namespace

void main_menu_loop(Controller& ctl) {
    ControllerState& state = ctl.state;
    bool exit_requested = false;
    if (state.link_status == LinkStatus::pc_comms_error) {
        confirm_exit(ctl, exit_requested);
    }
    wait_while_silent(ctl, exit_requested);
    while (!ending(ctl, exit_requested) && state.link_status != LinkStatus::no_response) {
        draw_main_menu(ctl);
        state.device_secured = false;
        state.chip_fault = false;
        state.operation_error = false;
        if (state.reset_reported) {
            handshake(ctl);
            state.reset_reported = false;
        }
        idle_wait(ctl);
        if (ending(ctl, exit_requested)) {
            break;
        }
        dispatch_key(ctl, ctl.console.read_key(), exit_requested);
        // Keys typed during a command must not start another one.
        discard_waiting_keys(ctl.console);
        wait_while_silent(ctl, exit_requested);
        if (state.link_status == LinkStatus::pc_comms_error && !ending(ctl, exit_requested)) {
            confirm_exit(ctl, exit_requested);
        }
    }
}

void wait_for_programmer(Controller& ctl, bool& exit_requested) {
    discard_waiting_keys(ctl.console);
    bool waiting = true;
    while (waiting && !ending(ctl, exit_requested)) {
        if (ctl.console.key_pressed()) {
            if (ctl.console.read_key() != '?') {
                erase_no_response(ctl);
                discard_waiting_keys(ctl.console);
                confirm_exit(ctl, exit_requested);
                waiting = false;
                continue;
            }
            // The key that closes the help is handled by the next pass, unless the
            // programmer reset while the help was up: then the menu loop gets it.
            show_help(ctl, HelpTopic::waiting_for_programmer);
            ctl.screen().text_colour(Colour::light_grey);
        }
        if (ctl.port.rx_available() && programmer_reset(ctl)) {
            waiting = false;
            continue;
        }
        show_lost_port(ctl);
        if (!ctl.console.key_pressed()) {
            ctl.console.wait_for_input(Console::no_timeout, ctl.port.wait_descriptor());
        }
    }
    if (!exit_requested && ctl.state.link_status != LinkStatus::no_response) {
        erase_no_response(ctl);
    }
}

void draw_main_menu(Controller& ctl) {
    show_encryption_indicator(ctl);
    TextScreen& screen = ctl.screen();
    screen.set_attribute(colour_attribute(Colour::light_grey, Colour::black));
    screen.write_at(1, ScreenRow::prompt_top,
                    "    Blank         Program       Verify       Security      Auto  ");
    screen.write_at(1, ScreenRow::prompt_middle, std::string(65, ' '));
    screen.write_at(1, ScreenRow::prompt_bottom,
                    "    Read File     Read ROM      Buffer       Setup         Quit   ");
    const bool encryption = ctl.state.config.encryption_enabled;
    for (const auto& command : menu_commands) {
        const bool red = encryption && command.cap_differs_in_encryption_mode;
        screen.text_colour(red ? Colour::light_red : Colour::light_cyan);
        screen.write_at(command.cap_x, command.cap_y, command.cap);
    }
    rest_cursor(ctl);
}

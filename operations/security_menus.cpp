#include "operations/security_menus.h"

#include <span>
#include <string_view>

#include "help/help.h"
#include "help/help_topics.h"
#include "operations/encryption_array.h"
#include "operations/operation_frame.h"
#include "operations/security_bits.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "ui/screen_map.h"

namespace {

using Action = void (*)(Controller& ctl);

/// A function key of a security menu: its operation and the help topic of Alt with it.
struct MenuKey {
    int scan_code;
    Action action;
    HelpTopic help_topic;
};

struct KeyCap {
    int x;
    int y;
    std::string_view text;
};

constexpr MenuKey plain_keys[] = {
    {Key::f3, program_security_bit2, HelpTopic::security_bit_2},
    {Key::f10, nullptr, HelpTopic::quit_menu},
};
// The 16-byte family also verifies bit 2.
constexpr MenuKey plain_verify_key = {Key::f4, verify_security_bit2, HelpTopic::verify_bit_2};

constexpr MenuKey sixteen_byte_keys[] = {
    {Key::f1, program_security_bit1, HelpTopic::secure_bit_1},
    {Key::f2, verify_security_bit1, HelpTopic::verify_bit_1},
    {Key::f3, program_encryption_array, HelpTopic::program_encryption_array},
    {Key::f4, program_security_bit2, HelpTopic::security_bit_2},
    {Key::f5, verify_security_bit2, HelpTopic::verify_bit_2},
    {Key::f10, nullptr, HelpTopic::quit_menu},
};

constexpr MenuKey thirty_two_byte_keys[] = {
    {Key::f1, program_encryption_array, HelpTopic::program_encryption_array},
    {Key::f2, secure_encryption, HelpTopic::secure_bit_1},
    {Key::f3, program_security_bit2, HelpTopic::security_bit_2},
    {Key::f10, nullptr, HelpTopic::quit_menu},
};

// The menus take the upper two prompt rows.
constexpr int upper_row = ScreenRow::prompt_top;
constexpr int lower_row = ScreenRow::prompt_middle;

constexpr KeyCap sixteen_byte_caps[] = {
    {1, upper_row, "F1."}, {29, upper_row, "F2."}, {47, upper_row, "F3."},
    {1, lower_row, "F4."}, {29, lower_row, "F5."}, {47, lower_row, "F10."},
};
constexpr KeyCap thirty_two_byte_caps[] = {
    {1, lower_row, "F1."}, {21, lower_row, "F2."}, {40, lower_row, "F3."}, {56, lower_row, "F10."}};

void start_drawing(Controller& ctl) {
    if (!ctl.state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    ctl.screen().text_colour(Colour::light_grey);
}

void write_caps(Controller& ctl, std::span<const KeyCap> caps) {
    for (const KeyCap& cap : caps) {
        write_at(ctl, cap.x, cap.y, Colour::light_cyan, cap.text);
    }
    rest_cursor(ctl);
}

void draw_security_menu(Controller& ctl) {
    start_drawing(ctl);
    ctl.screen().go_to(1, upper_row);
    ctl.screen().clear_to_end_of_line();
    write_at(ctl, 1, lower_row, Colour::light_grey,
             "                       Program      Verify                   Quit");
    write_at(ctl, 2, lower_row, Colour::light_cyan, "Security Bit");
    write_at(ctl, 21, lower_row, Colour::light_cyan, "F3.");
    write_at(ctl, 34, lower_row, Colour::light_cyan,
             ctl.state.bit_verify_supported ? "F4." : "            ");
    write_at(ctl, 58, lower_row, Colour::light_cyan, "F10.");
    rest_cursor(ctl);
}

void draw_encryption_security_menu(Controller& ctl) {
    start_drawing(ctl);
    if (ctl.state.bit_verify_supported) {
        write_at(ctl, 1, upper_row, Colour::light_grey,
                 "F1.Secure Encrypt (Bit#1)   F2.Verify Bit#1   F3.Program Encrypt");
        write_at(ctl, 1, lower_row, Colour::light_grey,
                 "F4.Secure ROM     (Bit#2)   F5.Verify Bit#2   F10.Quit");
        write_caps(ctl, sixteen_byte_caps);
        return;
    }
    write_at(ctl, 1, lower_row, Colour::light_grey,
             "F1.Program Encrypt  F2.Secure Encrypt  F3.Secure ROM   F10.Quit");
    write_caps(ctl, thirty_two_byte_caps);
}

/// Help, then the key that closed it; an upper-case Q there leaves the menu.
bool help_then_leave(Controller& ctl, HelpTopic topic) {
    show_help(ctl, topic);
    const int key = read_whole_key(ctl.console).code;
    return key == 'Q';
}

/// Acts on a function key or Alt+function key; true when the menu is to be left.
bool act_on_scan_code(Controller& ctl, std::span<const MenuKey> keys, int scan_code) {
    for (const MenuKey& key : keys) {
        if (scan_code == key.scan_code) {
            if (key.action == nullptr) {
                return true;
            }
            key.action(ctl);
            return false;
        }
        if (scan_code == Key::with_alt(key.scan_code)) {
            return help_then_leave(ctl, key.help_topic);
        }
    }
    return false;
}

/// One key of a menu; true when the menu is to be left.
bool act_on_key(Controller& ctl, std::span<const MenuKey> keys) {
    const WholeKey key = read_whole_key(ctl.console);
    if (key.code == Key::extended) {
        return act_on_scan_code(ctl, keys, key.scan_code);
    }
    if (key.code == '?') {
        return help_then_leave(ctl, HelpTopic::security_menu);
    }
    return is_leave_key(key.code);
}

void run_menu(Controller& ctl, void (*draw)(Controller&), std::span<const MenuKey> keys) {
    ctl.screen().text_colour(Colour::light_grey);
    bool leave = false;
    while (!leave) {
        draw(ctl);
        leave = act_on_key(ctl, keys);
        discard_waiting_keys(ctl.console);
    }
}

} // namespace

void security_menu(Controller& ctl) {
    if (!ctl.state.bit_verify_supported) {
        run_menu(ctl, draw_security_menu, plain_keys);
        return;
    }
    constexpr MenuKey with_verify[] = {plain_keys[0], plain_verify_key, plain_keys[1]};
    run_menu(ctl, draw_security_menu, with_verify);
}

void encryption_security_menu(Controller& ctl) {
    if (ctl.state.bit_verify_supported) {
        run_menu(ctl, draw_encryption_security_menu, sixteen_byte_keys);
        return;
    }
    run_menu(ctl, draw_encryption_security_menu, thirty_two_byte_keys);
}

/*
 * Offers the security operations as key menus. Constant tables tie a key and its place on the
 * prompt rows to a help topic and the function to call; security_menu and encryption_security_menu
 * pick a table by bit_verify_supported, security_key_menu wraps it with the settings the menus
 * share, and run_key_menu does the rest. Each menu also hands over a clear function that prepares
 * its rows.
 */
#include "operations/security_menus.h"

#include "help/help_topics.h"
#include "help/key_menu.h"
#include "operations/encryption_array.h"
#include "operations/security_bits.h"
#include "platform/key_codes.h"
#include "ui/screen_map.h"

namespace {

// The menus take the upper two prompt rows.
constexpr int upper_row = ScreenRow::prompt_top;
constexpr int lower_row = ScreenRow::prompt_middle;

// Quit has no operation to run, hence the null action. The place is a parameter because the entry
// stands at column 58, 47 or 56, depending on the menu.
constexpr MenuEntry quit_entry(ScreenPlace cap_place) {
    return {Key::f10, cap_place, "F10.", "Quit", HelpTopic::quit_menu, nullptr};
}

// Shared by both plain tables, so F3 has the same place and action whether or not verify is
// offered.
constexpr MenuEntry plain_program = {Key::f3,   {21, lower_row},           "F3.",
                                     "Program", HelpTopic::security_bit_2, program_security_bit2};
constexpr MenuEntry plain_quit = quit_entry({58, lower_row});

constexpr MenuEntry plain_entries[] = {plain_program, plain_quit};
// The 16-byte family also verifies bit 2.
constexpr MenuEntry plain_entries_with_verify[] = {
    plain_program,
    {Key::f4, {34, lower_row}, "F4.", "Verify", HelpTopic::verify_bit_2, verify_security_bit2},
    plain_quit,
};

// Keys are bound per table: F4 programs bit 2 here but verifies it in the plain menu.
constexpr MenuEntry sixteen_byte_entries[] = {
    {Key::f1,
     {1, upper_row},
     "F1.",
     "Secure Encrypt (Bit#1)",
     HelpTopic::secure_bit_1,
     program_security_bit1},
    {Key::f2,
     {29, upper_row},
     "F2.",
     "Verify Bit#1",
     HelpTopic::verify_bit_1,
     verify_security_bit1},
    {Key::f3,
     {47, upper_row},
     "F3.",
     "Program Encrypt",
     HelpTopic::program_encryption_array,
     program_encryption_array},
    {Key::f4,
     {1, lower_row},
     "F4.",
     "Secure ROM     (Bit#2)",
     HelpTopic::security_bit_2,
     program_security_bit2},
    {Key::f5,
     {29, lower_row},
     "F5.",
     "Verify Bit#2",
     HelpTopic::verify_bit_2,
     verify_security_bit2},
    quit_entry({47, lower_row}),
};

// F2 calls secure_encryption rather than program_security_bit1, so that a failed lock is followed
// by the recovery run.
constexpr MenuEntry thirty_two_byte_entries[] = {
    {Key::f1,
     {1, lower_row},
     "F1.",
     "Program Encrypt",
     HelpTopic::program_encryption_array,
     program_encryption_array},
    {Key::f2, {21, lower_row}, "F2.", "Secure Encrypt", HelpTopic::secure_bit_1, secure_encryption},
    {Key::f3,
     {40, lower_row},
     "F3.",
     "Secure ROM",
     HelpTopic::security_bit_2,
     program_security_bit2},
    quit_entry({56, lower_row}),
};

// While the auto sequence runs, its step line stays on the prompt rows.
void clear_for_menu(Controller& ctl) {
    if (!ctl.state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    ctl.screen().text_colour(Colour::light_grey);
}

// The plain menu's title and entries stand on lower_row alone, so upper_row is blanked here in
// either case, even when clear_for_menu skips its clearing.
void clear_for_plain_menu(Controller& ctl) {
    clear_for_menu(ctl);
    ctl.screen().go_to(1, upper_row);
    ctl.screen().clear_to_end_of_line();
}

// The span refers to the caller's table without copying it, so the table must outlive the menu;
// those here last for the whole program. The title stays empty unless the caller fills it in.
KeyMenu security_key_menu(std::span<const MenuEntry> entries, void (*clear)(Controller&)) {
    return {.entries = entries,
            .overview_topic = HelpTopic::security_menu,
            .entry_help_close = HelpClose::q_leaves,
            .overview_help_close = HelpClose::q_leaves,
            .after_action = AfterAction::stay,
            .clear = clear,
            .title_place = {},
            .title = {},
            .rest = Place::rest};
}

void run_security_menu(Controller& ctl, const KeyMenu& menu) {
    ctl.screen().text_colour(Colour::light_grey);
    run_key_menu(ctl, menu);
}

} // namespace

void security_menu(Controller& ctl) {
    // The tables have three and two entries and so are different types; the conditional needs both
    // sides converted to a span.
    KeyMenu menu = security_key_menu(ctl.state.bit_verify_supported
                                         ? std::span<const MenuEntry>(plain_entries_with_verify)
                                         : std::span<const MenuEntry>(plain_entries),
                                     clear_for_plain_menu);
    menu.title_place = {2, lower_row};
    menu.title = "Security Bit";
    run_security_menu(ctl, menu);
}

void encryption_security_menu(Controller& ctl) {
    run_security_menu(ctl,
                      security_key_menu(ctl.state.bit_verify_supported
                                            ? std::span<const MenuEntry>(sixteen_byte_entries)
                                            : std::span<const MenuEntry>(thirty_two_byte_entries),
                                        clear_for_menu));
}

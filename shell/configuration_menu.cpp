/*
 * Runs the configuration window: it draws the fixed labels once, then repeats a cycle of writing
 * the current values and acting on one key until a key leaves. Keys edit ctl.state.config in
 * place, so changes hold for this run even when the user quits without saving; only S also writes
 * the file. Positions are relative to the current text window, so the file name prompt, which
 * switches to the whole screen, has to restore the menu's interior before it returns.
 */
#include "shell/configuration_menu.h"

#include <string>
#include <string_view>

#include "buffers/code_buffer.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "screens/file_pickers.h"
#include "screens/line_editor.h"
#include "shell/configuration.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

namespace {

// The window's interior, the text window while the menu runs.
constexpr int interior_x1 = 10;
constexpr int interior_y1 = 5;
constexpr int interior_x2 = 55;
constexpr int interior_y2 = 16;
constexpr int value_column = 25;
// Counts the columns from value_column to the right edge, both included: the interior is 55 - 10 +
// 1 = 46 wide, and 46 - 25 + 1 leaves 22.
constexpr int value_width = interior_x2 - interior_x1 + 1 - value_column + 1;

constexpr std::string_view select_at_start = "Select at Start";

// The rows 1 to 11 as drawn, letters apart: the seven settings, an empty row, Save, an
// empty row, Quit.
constexpr std::string_view labels[] = {
    "             Com Port :",
    "                Device :",
    "              Hex File :",
    "       Exit Parameters :",
    "                Verify :",
    "        Prompt on Exit :",
    "            Encryption :",
    "",
    "    Save Configuration",
    "",
    "    Quit",
};

// Letters are drawn over the labels in their own colour. Each takes three cells, which the labels
// leave blank at their start.
struct ItemLetter {
    int row;
    std::string_view letter;
};
constexpr ItemLetter item_letters[] = {
    {1, " A)"}, {2, " B)"}, {3, " C)"}, {4, " D)"},  {5, " E)"},
    {6, " F)"}, {7, " G)"}, {9, " S)"}, {11, " Q)"},
};

// The help topic of Alt with each letter.
struct LetterHelp {
    char letter;
    HelpTopic topic;
};
constexpr LetterHelp letter_help[] = {
    {'A', HelpTopic::configuration_port},
    {'B', HelpTopic::configuration_device},
    {'C', HelpTopic::configuration_hex_file},
    {'D', HelpTopic::configuration_exit_settings},
    {'E', HelpTopic::configuration_verify},
    {'F', HelpTopic::configuration_prompt_on_exit},
    {'G', HelpTopic::configuration_encryption},
    {'S', HelpTopic::configuration_save},
    {'Q', HelpTopic::quit_menu},
};

// What the menu loop does after a key: stay goes round again, the other two end it, and only
// save_and_leave writes the file.
enum class MenuStep { stay, leave, save_and_leave };

std::string port_value(int port) {
    return port == 0 ? std::string(select_at_start) : std::to_string(port);
}

// 0 is no device but the wish to choose at start, so it is answered before the catalogue is asked.
std::string device_value(std::int16_t device) {
    return device == 0 ? std::string(select_at_start) : std::string(device_info(device).name);
}

// A long name would wrap into the rows below: only what fits beside the label is shown.
std::string hex_file_value(const std::string& name) {
    if (name.empty()) {
        return std::string(select_at_start);
    }
    // The path is shortened first, and the cut to 22 characters catches what is still too long.
    return shorten_path(name).substr(0, value_width);
}

void write_value(Controller& ctl, int row, std::string_view value) {
    ctl.screen().text_colour(Colour::white);
    ctl.screen().go_to(value_column, row);
    ctl.screen().write(value);
}

// Clears the old value first, since a shorter one would leave its tail behind: "1" written over
// "Select at Start" would read "1elect at Start".
void rewrite_value(Controller& ctl, int row, std::string_view value) {
    ctl.screen().go_to(value_column, row);
    ctl.screen().clear_to_end_of_line();
    write_value(ctl, row, value);
}

// Called before each key is read, so a handler for D to G only has to change its setting.
void write_values(Controller& ctl) {
    Configuration& config = ctl.state.config;
    write_value(ctl, 1, port_value(config.startup_port));
    write_value(ctl, 2, device_value(config.startup_device));
    write_value(ctl, 3, hex_file_value(config.startup_hex_file));
    // Turns an unset exit setting into 5 in the configuration itself, not just on screen, so a
    // later save writes 5.
    if (config.exit_setting == 0) {
        config.exit_setting = 5;
    }
    write_value(ctl, 4, exit_setting(config.exit_setting).label);
    write_value(ctl, 5, config.verify_all_locations ? "All Locations    " : "Defined Locations");
    // Both texts of each pair below have the same length, padded where needed, so one covers the
    // other without clearing the row.
    write_value(ctl, 6, config.prompt_on_exit ? "Prompt - Quit(Y/N)" : "Exit direct to DOS");
    write_value(ctl, 7, config.encryption_enabled ? "Enabled  " : "Disabled ");
}

// Steps through the devices as a ring with "Select at Start" in it: 0 leads to ZT5B10, the
// catalogue's order follows, and ZT3A20 leads back to 0.
std::int16_t next_startup_device(std::int16_t device) {
    if (device == 0) {
        return Device::zt5b10;
    }
    // ZT3A20 ends the chooser's row; after it comes "Select at Start".
    if (device == Device::zt3a20) {
        return 0;
    }
    return device_info(device).next_device;
}

void step_port(Controller& ctl) {
    Configuration& config = ctl.state.config;
    // Also a ring: with two ports the values run 0, 1, 2 and back to 0. The >= brings a configured
    // port beyond port_count back to 0 as well.
    config.startup_port = static_cast<std::int16_t>(
        config.startup_port >= ctl.state.port_count ? 0 : config.startup_port + 1);
    rewrite_value(ctl, 1, port_value(config.startup_port));
}

/// Alt with a letter: that item's help; the key that closes it, whole, is only the close.
/// (Reading just its first code, as the original did, would hand the scan code of, say,
/// Delete to the menu as "S" and save.)
void show_item_help(Controller& ctl, int scan_code) {
    for (const LetterHelp& help : letter_help) {
        if (alt_letter_scan_code(help.letter) == scan_code) {
            show_help_and_swallow_key(ctl, help.topic, Colour::white);
            return;
        }
    }
}

// An extended key arrives as two codes; the second is read here, so that it cannot reach the menu
// as a letter.
MenuStep act_on_extended_key(Controller& ctl) {
    const int scan_code = ctl.console.read_key();
    if (scan_code == Key::f10) {
        return MenuStep::leave;
    }
    show_item_help(ctl, scan_code);
    return MenuStep::stay;
}

// Port, device and file are rewritten at once because their texts vary in length and the row must
// be cleared. Unknown keys change nothing.
MenuStep act_on(Controller& ctl, int key) {
    Configuration& config = ctl.state.config;
    switch (key) {
    case 'A':
    case 'a':
        step_port(ctl);
        break;
    case 'B':
    case 'b':
        config.startup_device = next_startup_device(config.startup_device);
        rewrite_value(ctl, 2, device_value(config.startup_device));
        break;
    case 'C':
    case 'c':
        enter_startup_file(ctl);
        rewrite_value(ctl, 3, hex_file_value(config.startup_hex_file));
        break;
    case 'D':
    case 'd':
        // Steps from 1 to exit_setting_count - 1 and back to 1; it never gives 0, which stands for
        // unset.
        config.exit_setting = static_cast<std::int16_t>(
            config.exit_setting >= exit_setting_count - 1 ? 1 : config.exit_setting + 1);
        break;
    case 'E':
    case 'e':
        config.verify_all_locations = !config.verify_all_locations;
        break;
    case 'F':
    case 'f':
        config.prompt_on_exit = !config.prompt_on_exit;
        break;
    case 'G':
    case 'g':
        config.encryption_enabled = !config.encryption_enabled;
        break;
    case 'S':
    case 's':
        return MenuStep::save_and_leave;
    case Key::escape:
    case 'Q':
    case 'q':
        return MenuStep::leave;
    case '?':
        // The key that closes the help is the next menu key.
        show_help(ctl, HelpTopic::configuration_menu);
        ctl.screen().text_colour(Colour::white);
        break;
    case Key::extended:
        return act_on_extended_key(ctl);
    default:
        break;
    }
    return MenuStep::stay;
}

std::string firmware_text(int revision) {
    return std::to_string(revision / 100) + "." + std::to_string(revision % 100);
}

} // namespace

// Returns true when the window was refused, in which case nothing of the menu is drawn and the
// caller must not close a window.
bool draw_configuration_menu(Controller& ctl) {
    clear_status_lines(ctl);
    // Keys typed before the menu appeared would otherwise act as menu letters, S among them.
    discard_waiting_keys(ctl.console);
    // The frame lies one cell outside the interior on each side, from column 9, row 4 to column
    // 56, row 17.
    if (open_window(
            ctl.windows, ctl.console,
            {interior_x1 - 1, interior_y1 - 1, interior_x2 + 1, interior_y2 + 1},
            {.text = {Colour::cyan, Colour::black}, .frame = {Colour::red, Colour::black}})) {
        return true;
    }
    TextScreen& screen = ctl.screen();
    for (const std::string_view label : labels) {
        screen.write(label);
        screen.new_line();
    }
    screen.text_colour(Colour::yellow);
    for (const ItemLetter& item : item_letters) {
        screen.go_to(1, item.row);
        screen.write(item.letter);
    }
    screen.text_colour(Colour::red);
    // Row 12 is the interior's last, 16 - 5 + 1, just below the eleven labels.
    screen.go_to(14, 12);
    screen.write("Firmware Rev: " + firmware_text(ctl.state.firmware_revision));
    return false;
}

void configuration_menu(Controller& ctl, FileOperations& files) {
    const bool refused = draw_configuration_menu(ctl);
    // A refused window starts the loop at leave, so no key is read for a menu the user cannot see.
    MenuStep step = refused ? MenuStep::leave : MenuStep::stay;
    while (step == MenuStep::stay) {
        write_values(ctl);
        step = act_on(ctl, ctl.console.read_key());
    }
    if (step == MenuStep::save_and_leave) {
        save_configuration(ctl, files);
    }
    // Applies however the menu was left, saved or not, because the setting is already in force for
    // this run.
    if (!ctl.state.config.encryption_enabled) {
        clear_encryption_buffer(ctl);
    }
    // A refused window was never opened: closing would take down the one beneath.
    if (!refused) {
        close_window(ctl.windows, ctl.console);
    }
}

// Edits the configured name in place, so the field starts with the present one. The loop ends with
// an empty name or one holding ".HEX". Whether the file opens is not tested here but when the
// configuration is applied at start.
void enter_startup_file(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    std::string& name = ctl.state.config.startup_hex_file;
    // The prompt lies outside the menu's interior, so the whole screen becomes the text window
    // until the end of the method.
    screen.set_window(1, 1, screen_width, screen_height);
    screen.set_attribute(colour_attribute(Colour::black, Colour::light_grey));
    screen.write_at(1, ScreenRow::prompt_middle, " Enter File Name :");
    screen.set_attribute(colour_attribute(Colour::white, Colour::black));
    while (true) {
        edit_file_name(ctl, name, HelpTopic::startup_hex_file_prompt);
        // An empty answer is valid: it removes the start-up file, and the menu shows "Select at
        // Start" again.
        if (name.empty()) {
            break;
        }
        normalise_file_name(ctl, name, ".HEX");
        if (name.find(".HEX") != std::string::npos) {
            // The completed name may be longer than the field; it must not wrap onto row 23.
            screen.write(name.substr(
                0, static_cast<std::size_t>(screen_width - Place::file_name.column + 1)));
            break;
        }
        if (name.empty()) {
            // Only the extension was typed: the field is emptied for the next answer.
            go_to(ctl, Place::file_name);
            screen.clear_to_end_of_line();
            continue;
        }
        // Reached when the completed name still lacks ".HEX". The message is shown and the name
        // kept, so the user can correct it in the next round.
        show_file_required(ctl, FileKind::hex);
    }
    screen.go_to(1, ScreenRow::prompt_middle);
    screen.clear_to_end_of_line();
    // Without this the menu's next values would be placed relative to the whole screen and land
    // outside the window.
    screen.set_window(interior_x1, interior_y1, interior_x2, interior_y2);
    screen.text_colour(Colour::white);
}

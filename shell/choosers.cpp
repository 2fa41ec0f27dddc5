/*
 * Asks for the serial port and the device type on the bottom rows of the screen and leaves the
 * answers in ControllerState. Both choosers run the same loop: show the prompt, read one key, let
 * a handler change the state, and repeat until the confirmed flag is set. A flag that is already
 * set skips the questions, except that a port which fails to open clears its flag and so starts
 * the loop. The drawing helpers share the screen's current colours, so most of them put light grey
 * back before they return.
 */
#include "shell/choosers.h"

#include "core/link_constants.h"

#include <string>
#include <string_view>

#include "core/device_catalogue.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "ui/screen_map.h"

namespace {

constexpr std::uint8_t prompt_attribute = colour_attribute(Colour::black, Colour::light_grey);
constexpr std::uint8_t plain_attribute = colour_attribute(Colour::light_grey, Colour::black);

/// Shows the chooser's prompt at (10, 21), one space after it, and reads the answer.
int prompt_for_key(Controller& ctl, std::string_view prompt) {
    TextScreen& screen = ctl.screen();
    screen.set_attribute(prompt_attribute);
    screen.write_at(10, ScreenRow::prompt_top, prompt);
    // Plain colours come back before the space, so the prompt's bar ends with its text and later
    // writing does not inherit it.
    screen.set_attribute(plain_attribute);
    screen.write(" ");
    return ctl.console.read_key();
}

void clear_line_from(Controller& ctl, int x, int y) {
    ctl.screen().go_to(x, y);
    ctl.screen().clear_to_end_of_line();
}

/// Opens the chosen port; on failure the user hears it, reads why on row 24, and is
/// asked again.
void open_chosen_port(Controller& ctl) {
    ControllerState& state = ctl.state;
    state.port_confirmed = true;
    // Done before each open because opening alone keeps the old high-water mark.
    ctl.port.reset_statistics();
    const Status opened = ctl.port.open_port(state.port, Link::baud, 'N', 8, 1);
    if (opened) {
        // Removes the reason that an earlier failed try may have left on this row.
        clear_line_from(ctl, 1, ScreenRow::work);
        return;
    }
    // Taking the flag back is what keeps the loop in choose_port asking.
    state.port_confirmed = false;
    show_port_error(ctl, opened.error());
    ctl.console.tone(1000, 100);
}

void write_connector_letters(Controller& ctl, int colour) {
    ctl.screen().text_colour(colour);
    ctl.screen().write_at(68, 13, "C");
    ctl.screen().write_at(68, 14, "O");
    ctl.screen().write_at(68, 15, "M");
}

// Steps through 1 to port_count as a circle. With two ports, 2 + 1 = 3 gives 1, and 1 - 1 = 0
// gives 2.
int wrapped_port(int port, int step, int port_count) {
    const int next = port + step;
    if (next > port_count) {
        return 1;
    }
    return next < 1 ? port_count : next;
}

// Space and the arrows just move the highlight and wait for Enter, while a digit selects and opens
// at once. Digits above port_count and other keys change nothing.
void handle_port_key(Controller& ctl, int key) {
    ControllerState& state = ctl.state;
    int step = 0;
    if (key == Key::enter) {
        open_chosen_port(ctl);
    } else if (key == '?') {
        show_help_and_swallow_key(ctl, HelpTopic::port_chooser, Colour::light_grey);
    } else if (key == Key::space) {
        step = 1;
    } else if (key == Key::extended) {
        // The second half of an extended key is read whatever it is; left waiting, it would be
        // taken as a key of its own on the next pass.
        const int scan = ctl.console.read_key();
        step = scan == Key::right ? 1 : scan == Key::left ? -1 : 0;
    } else if (key >= '1' && key <= '4' && key - '0' <= state.port_count) {
        state.port = static_cast<std::uint8_t>(key - '0');
        // Shown before the open: if it fails, the row must name the port Enter retries.
        draw_port_row(ctl, state.port);
        open_chosen_port(ctl);
    }
    if (step != 0) {
        state.port = static_cast<std::uint8_t>(wrapped_port(state.port, step, state.port_count));
        draw_port_row(ctl, state.port);
    }
}

// Eight characters for a one-digit port. Labels start 12 columns apart, at 10 and 22 for the first
// two, so redrawing one covers its old highlight exactly.
std::string port_label(int port) {
    return "  Com" + std::to_string(port) + "  ";
}

// Names stand in catalogue order, not by device number: list position 1 starts at column 5, 2 at
// 17 and 4 at 41.
int device_column(DeviceNumber device) {
    return 12 * device_info(device).list_position - 7;
}

void write_device_name(Controller& ctl, DeviceNumber device, int colour) {
    ctl.screen().text_colour(colour);
    ctl.screen().write_at(device_column(device), ScreenRow::prompt_bottom,
                          device_info(device).name);
}

void draw_device_row(Controller& ctl) {
    ctl.screen().set_attribute(plain_attribute);
    for (int device = 1; device <= device_count; ++device) {
        write_device_name(ctl, DeviceNumber::of(device), Colour::light_grey);
    }
}

/// Data beyond the new device's ROM: the user decides; the buffer is not cut either way.
bool accept_oversized_device(Controller& ctl) {
    // Keys typed before the question appeared must not answer it.
    discard_waiting_keys(ctl.console);
    TextScreen& screen = ctl.screen();
    screen.set_attribute(prompt_attribute);
    screen.write_at(8, ScreenRow::prompt_bottom, " Currently defined data exceeds new ROM size. ");
    screen.write_at(16, ScreenRow::work, " Select this device ?  (Y/N) ");
    screen.set_attribute(plain_attribute);
    // An extended key's scan code is no key of its own for the chooser.
    const int key = read_whole_key(ctl.console).code;
    clear_line_from(ctl, 1, ScreenRow::prompt_bottom);
    clear_line_from(ctl, 1, ScreenRow::work);
    // The question covered the device row: redraw all of it rather than patch the names
    // it overwrote, so the row looks as it did before the question.
    draw_device_row(ctl);
    // Any other key, Esc included, declines. The caller then leaves device_confirmed unset and the
    // chooser goes on asking with the same device selected.
    return key == 'y' || key == 'Y';
}

void step_device(Controller& ctl, DeviceNumber next_device) {
    // The old name is dimmed first, because the next line overwrites the state it is found by.
    write_device_name(ctl, ctl.state.device, Colour::light_grey);
    ctl.state.device = static_cast<std::int16_t>(next_device.number());
    write_device_name(ctl, ctl.state.device, Colour::yellow);
    ctl.screen().text_colour(Colour::light_grey);
}

void handle_device_key(Controller& ctl, int key) {
    ControllerState& state = ctl.state;
    const DeviceInfo& info = device_info(state.device);
    if (key == Key::enter) {
        // Addresses count from 0, so data fits while its highest address is below the ROM size; an
        // address equal to the size is already one too far. The question comes up only when the
        // data does not fit.
        if (state.highest_defined_address < info.rom_size || accept_oversized_device(ctl)) {
            state.device_confirmed = true;
        }
    } else if (key == '?') {
        show_help_and_swallow_key(ctl, HelpTopic::device_chooser, Colour::light_grey);
    } else if (key == Key::space) {
        // The catalogue's links also lead from the last device to the first, so no wrapping is
        // needed here.
        step_device(ctl, info.next_device);
    } else if (key == Key::extended) {
        const int scan = ctl.console.read_key();
        if (scan == Key::right) {
            step_device(ctl, info.next_device);
        } else if (scan == Key::left) {
            step_device(ctl, info.previous_device);
        }
    }
}

} // namespace

void choose_port(Controller& ctl) {
    ControllerState& state = ctl.state;
    if (state.port_confirmed) {
        ctl.port.reset_statistics();
        // A configured port that fails shows its reason without the beep, and with the flag
        // cleared the loop below takes over.
        if (const Status opened = ctl.port.open_port(state.port, Link::baud, 'N', 8, 1); !opened) {
            state.port_confirmed = false;
            show_port_error(ctl, opened.error());
        }
    }
    write_connector_letters(ctl, Colour::yellow);
    ctl.screen().text_colour(Colour::light_grey);
    draw_port_row(ctl, state.port);
    while (!state.port_confirmed) {
        handle_port_key(ctl, prompt_for_key(ctl, " Select a Port with Space Bar and Enter "));
    }
    // Repaints the letters, and then the digit, in light grey to show that the choice is settled.
    write_connector_letters(ctl, Colour::light_grey);
    ctl.screen().write_at(68, 17, std::to_string(state.port));
    clear_line_from(ctl, 10, ScreenRow::prompt_top);
    clear_line_from(ctl, 1, ScreenRow::prompt_bottom);
    rest_cursor(ctl);
}

void draw_port_row(Controller& ctl, int highlighted_port) {
    TextScreen& screen = ctl.screen();
    for (int port = 1; port <= ctl.state.port_count; ++port) {
        screen.write_at(12 * port - 2, ScreenRow::prompt_bottom, port_label(port));
    }
    screen.set_attribute(prompt_attribute);
    screen.write_at(12 * highlighted_port - 2, ScreenRow::prompt_bottom,
                    port_label(highlighted_port));
    // The digit is yellow while the port is still being chosen. Light grey on black is left
    // behind, and the next call relies on it for the labels that are not highlighted.
    screen.set_attribute(colour_attribute(Colour::yellow, Colour::black));
    screen.write_at(68, 17, std::to_string(highlighted_port));
    screen.text_colour(Colour::light_grey);
}

void choose_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    draw_device_package(ctl, Highlight::off);
    draw_device_row(ctl);
    while (!state.device_confirmed) {
        // Painted on each pass, since a declined size question has redrawn the whole row in light
        // grey.
        write_device_name(ctl, state.device, Colour::yellow);
        handle_device_key(ctl, prompt_for_key(ctl, " Select a Device with Space Bar and Enter "));
    }
    draw_device_package(ctl, Highlight::on);
    ctl.screen().set_attribute(plain_attribute);
    clear_line_from(ctl, 10, ScreenRow::prompt_top);
    clear_line_from(ctl, 1, ScreenRow::prompt_bottom);
    // Stands after the loop so that it also follows a device that was configured and not asked
    // for.
    state.bit_verify_supported = device_supports_bit_verify(state.device);
    rest_cursor(ctl);
}

void show_port_error(Controller& ctl, const SystemError& error) {
    TextScreen& screen = ctl.screen();
    screen.go_to(1, ScreenRow::work);
    screen.set_attribute(colour_attribute(Colour::light_red, Colour::black));
    // Cut to leave the last column free. Clearing the rest of the row then removes the tail of a
    // longer earlier message.
    screen.write(error.what.substr(0, screen_width - 1));
    screen.clear_to_end_of_line();
    screen.set_attribute(plain_attribute);
}

void draw_device_package(Controller& ctl, Highlight highlight) {
    draw_package(ctl, ctl.state.device, highlight);
}

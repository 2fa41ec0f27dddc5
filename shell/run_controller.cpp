#include "shell/run_controller.h"

#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "core/texts.h"
#include "screens/file_load_screen.h"
#include "screens/file_pickers.h"
#include "screens/line_editor.h"
#include "screens/start_up_screen.h"
#include "shell/choosers.h"
#include "shell/configuration.h"
#include "shell/main_menu.h"
#include "shell/session.h"
#include "ui/packages.h"
#include "ui/screen_map.h"
#include "ui/window_manager.h"

std::string compose_banner() {
    std::string banner;
    for (const auto part : {Text::program_title, Text::version_text, Text::maker_text}) {
        banner += part;
        banner += Text::banner_separator;
    }
    banner += Text::location_text;
    return banner;
}

namespace {

// A start-up file that opened is read without asking; otherwise the user picks one, or none.
void load_start_up_file(Controller& ctl) {
    if (ctl.state.hex_file_ready) {
        read_hex_file_on_screen(ctl);
        return;
    }
    pick_hex_file(ctl);
}

LineParameters exit_parameters(const Configuration& config) {
    return decode_serial_init_byte(exit_setting(config.exit_setting).serial_init_byte);
}

} // namespace

void start_up(Controller& ctl) {
    auto& screen = ctl.screen();
    detect_screen_segment(ctl.windows);
    screen.set_window(1, 1, screen_width, screen_height);
    screen.text_colour(Colour::light_grey);
    screen.text_background(Colour::black);
    screen.clear_window();

    ctl.state.port = 1;
    ctl.state.device = Device::zt5b10;
    ctl.state.reset_reported = false;
    ctl.state.device_secured = false;
    ctl.state.foreign_part = false;
    ctl.state.chip_fault = false;
    ctl.state.banner_text = compose_banner();

    initialise_state(ctl);
    draw_start_up_screen(ctl);
    screen.go_to(1, ScreenRow::status);
    screen.write(ctl.state.banner_text);

    ctl.state.port_count = 2;
    choose_port(ctl);
    if (ctl.state.device_confirmed) {
        draw_device_package(ctl, Highlight::on);
    }
    choose_device(ctl);
    load_start_up_file(ctl);
    show_buffer_status(ctl);
    initialise_programmer(ctl);
}

void shut_down(Controller& ctl) {
    ctl.port.send_string(Link::goodbye, ctl.state.programmer_linked);
    // The port is left in the exit setting before it is released, so the next program on
    // the line finds it as configured. A pseudo-terminal refuses parity and 7-bit words;
    // that failure is ignored as the original ignored the service's status.
    if (ctl.port.is_open()) {
        (void)ctl.port.set_exit_parameters(exit_parameters(ctl.state.config));
    }
    ctl.port.close_port();

    auto& screen = ctl.screen();
    screen.set_window(1, 1, screen_width, screen_height);
    screen.text_colour(Colour::light_grey);
    screen.text_background(Colour::black);
    cursor_on(ctl);
    screen.clear_window();
    screen.new_line();
    screen.write(Text::farewell);
    screen.new_line();
    screen.new_line();
}

int run_controller(Controller& ctl) {
    start_up(ctl);
    main_menu_loop(ctl);
    shut_down(ctl);
    return 0;
}

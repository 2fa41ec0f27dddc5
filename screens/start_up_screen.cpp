/*
 * Paints the picture of the programmer unit onto a cleared screen in a fixed order, in which later
 * drawings overwrite earlier ones. The plain outline therefore comes before the help hint and the
 * connector, which both replace parts of it, and overlapping packages are drawn so that the wanted
 * one ends on top. Positions are column then row, counted from 1.
 */
#include "screens/start_up_screen.h"

#include <string_view>

#include "core/device_catalogue.h"
#include "platform/text_screen.h"
#include "protocol/gang_banner.h"
#include "protocol/lamp_panel.h"
#include "ui/packages.h"
#include "ui/screen_map.h"

namespace {

constexpr int outline_right = 66;
constexpr int outline_bottom = 20;
// Five characters wide, so its last column is 62 + 4 = 66, the right edge of the outline.
constexpr int connector_column = 62;
constexpr int connector_top = 12;

// The connector's rows read RS232 downwards; its right column replaces the outline edge.
constexpr std::string_view connector_rows[] = {
    "\xC9\xCD\xCD\xCD\xB5", "\xBA R \xB3", "\xBA S \xB3",          "\xBA 2 \xB3",
    "\xBA 3 \xB3",          "\xBA 2 \xB3", "\xC8\xCD\xCD\xCD\xB5",
};

// Later drawings overwrite earlier ones: ZT3A01 after ZT3A00 is the one left in view.
constexpr DeviceNumber package_order[] = {Device::zt5b10, Device::zt6b20, Device::zt3a00,
                                          Device::zt3a01, Device::zt3a20};

void draw_unit_texts(Controller& ctl) {
    write_at(ctl, 18, 5, Colour::white, "NORLAKE COMPONENTS");
    write_at(ctl, 14, 7, Colour::white, "Microcontroller Programmer");
    write_at(ctl, 24, 9, Colour::white, "MORVEX");
}

void draw_horizontal_edges(Controller& ctl) {
    write_at(ctl, 1, 1, Colour::light_cyan, "\xDA");
    write_at(ctl, outline_right, 1, Colour::light_cyan, "\xBF");
    write_at(ctl, 1, outline_bottom, Colour::light_cyan, "\xC0");
    write_at(ctl, outline_right, outline_bottom, Colour::light_cyan, "\xD9");
    // Columns 2 to 65 only, which leaves the corners standing.
    for (int column = 2; column < outline_right; ++column) {
        write_at(ctl, column, 1, Colour::light_cyan, "\xC4");
        write_at(ctl, column, outline_bottom, Colour::light_cyan, "\xC4");
    }
}

void draw_help_hint(Controller& ctl) {
    // Covers columns 24 to 40 of the top edge, so the edge has to be there already. The question
    // mark is the seventh character, at 24 + 6 = 30, and is written again in the brighter colour.
    write_at(ctl, 24, 1, Colour::cyan, " Type ? for Help ");
    write_at(ctl, 30, 1, Colour::light_cyan, "?");
}

void draw_vertical_edges(Controller& ctl) {
    for (int row = 2; row < outline_bottom; ++row) {
        write_at(ctl, 1, row, Colour::light_cyan, "\xB3");
        write_at(ctl, outline_right, row, Colour::light_cyan, "\xB3");
    }
}

void draw_connector(Controller& ctl) {
    int row = connector_top;
    for (std::string_view text : connector_rows) {
        write_at(ctl, connector_column, row++, Colour::light_cyan, text);
    }
}

} // namespace

void draw_start_up_screen(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    // The window and colours come before the clearing, which works on the current window and
    // leaves its cells in the current colours.
    screen.set_window(1, 1, screen_width, screen_height);
    screen.text_colour(Colour::light_grey);
    screen.text_background(Colour::black);
    screen.clear_window();

    draw_unit_texts(ctl);
    show_gang_banner(ctl);
    draw_lamp_labels(ctl);
    write_at(ctl, 1, ScreenRow::status, Colour::yellow, "BUFFER CONTENTS:");
    draw_horizontal_edges(ctl);
    draw_help_hint(ctl);
    draw_vertical_edges(ctl);
    draw_connector(ctl);
    rest_cursor(ctl);
    clear_lamps(ctl);
    for (const DeviceNumber device : package_order) {
        draw_package(ctl, device, Highlight::off);
    }
    // Drawing the packages has moved the cursor, so it is put back.
    rest_cursor(ctl);
}

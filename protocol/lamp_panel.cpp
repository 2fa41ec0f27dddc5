#include "protocol/lamp_panel.h"

#include <string>
#include <string_view>

#include "platform/text_screen.h"
#include "ui/screen_map.h"

namespace {

constexpr int lamp_column = 62;
constexpr std::string_view lit_lamp = "\xDB\xDB\xDB";
constexpr std::string_view unlit_lamp = "\xB0\xB0\xB0";

struct Lamp {
    int unlit_colour;
    int lit_colour;
    int label_column; // 0: the label is never rewritten
    std::string_view label;
    bool alerts;
};

// Indexed by link_status working..fail; the lamp sits on row 2 * status.
constexpr Lamp lamps[] = {
    {},
    {Colour::green, Colour::light_green, 0, "WORKING", false},
    {Colour::red, Colour::light_red, 49, "COMMS ERROR", true},
    {Colour::green, Colour::light_green, 52, "COMPLETE", false},
    {Colour::red, Colour::light_red, 56, "FAIL", true},
};
constexpr int first_lamp = 1;
constexpr int last_lamp = 4;

int lamp_row(int status) {
    return 2 * status;
}

// The lamps exist only for working..fail; any other status has no place on the panel.
bool has_lamp(LinkStatus status) {
    const int value = static_cast<int>(status);
    return value >= first_lamp && value <= last_lamp;
}

struct DetailField {
    int row;
    int width;
};
constexpr DetailField detail_fields[] = {{4, 7}, {6, 7}, {8, 10}, {10, 8}, {11, 10}};
constexpr int detail_column = 67;

void light(Controller& ctl, Alert alert) {
    if (!has_lamp(ctl.state.link_status)) {
        return;
    }
    const int status = static_cast<int>(ctl.state.link_status);
    const Lamp& lamp = lamps[status];
    write_at(ctl, lamp_column, lamp_row(status), lamp.lit_colour, lit_lamp);
    if (lamp.label_column != 0) {
        write_at(ctl, lamp.label_column, lamp_row(status), Colour::white, lamp.label);
    }
    if (lamp.alerts) {
        alert_beep(ctl, alert);
    }
    rest_cursor(ctl);
}

} // namespace

void alert_beep(Controller& ctl, Alert alert) {
    if (alert == Alert::sound) {
        ctl.console.tone(1000, 200);
    }
}

void clear_lamps(Controller& ctl) {
    for (int status = first_lamp; status <= last_lamp; ++status) {
        write_at(ctl, lamp_column, lamp_row(status), lamps[status].unlit_colour, unlit_lamp);
    }
    for (int status = last_lamp; status > first_lamp; --status) {
        write_at(ctl, lamps[status].label_column, lamp_row(status), Colour::light_grey,
                 lamps[status].label);
    }
    for (const DetailField& field : detail_fields) {
        write_at(ctl, detail_column, field.row, Colour::light_grey,
                 std::string(static_cast<std::size_t>(field.width), ' '));
    }
    rest_cursor(ctl);
}

void light_lamp(Controller& ctl) {
    light(ctl, Alert::sound);
}

void light_lamp_quietly(Controller& ctl) {
    light(ctl, Alert::quiet);
}

void dim_lamp(Controller& ctl) {
    if (!has_lamp(ctl.state.link_status)) {
        return;
    }
    const int status = static_cast<int>(ctl.state.link_status);
    write_at(ctl, lamp_column, lamp_row(status), lamps[status].unlit_colour, unlit_lamp);
    rest_cursor(ctl);
}

void flash_ready(Controller& ctl) {
    for (int status = first_lamp; status <= last_lamp; ++status) {
        write_at(ctl, lamp_column, lamp_row(status), lamps[status].lit_colour, lit_lamp);
    }
    rest_cursor(ctl);
    ctl.console.delay_ms(1000);
    clear_lamps(ctl);
}

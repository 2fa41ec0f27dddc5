/*
 * Shows link_status as one of four lamps, with a table giving each its colours, label and whether
 * it alerts. The status as a number picks both the table entry and the screen row, so light and
 * dim_lamp ask has_lamp first and do nothing for other values. light_lamp and light_lamp_quietly
 * share light and differ only in the alert they pass. flash_ready lights all four lamps and ends
 * in clear_lamps, which also blanks the detail fields.
 */
#include "protocol/lamp_panel.h"

#include <string>
#include <string_view>

#include "platform/text_screen.h"
#include "ui/screen_map.h"

namespace {

constexpr std::string_view lit_lamp = "\xDB\xDB\xDB";
constexpr std::string_view unlit_lamp = "\xB0\xB0\xB0";

struct Lamp {
    int unlit_colour;
    int lit_colour;
    std::string_view label;
    bool label_rewritten; // WORKING's stays as the picture drew it
    bool alerts;
};

// Indexed by link_status working..fail; the lamp sits on row 2 * status.
constexpr Lamp lamps[] = {
    {},
    {Colour::green, Colour::light_green, "WORKING", false, false},
    {Colour::red, Colour::light_red, "COMMS ERROR", true, true},
    {Colour::green, Colour::light_green, "COMPLETE", true, false},
    {Colour::red, Colour::light_red, "FAIL", true, true},
};
// Entry 0 of the table is an empty filler that keeps index and status equal, so loops start at 1;
// last_lamp has to match the table's last index.
constexpr int first_lamp = 1;
constexpr int last_lamp = 4;

int lamp_row(int status) {
    return 2 * status;
}

ScreenPlace lamp_place(int status) {
    return {Place::lamp_column, lamp_row(status)};
}

ScreenPlace label_place(const Lamp& lamp, int status) {
    // Aligns labels on the right: WORKING, 7 characters, starts 6 columns before lamp_label_end
    // and COMMS ERROR, 11 characters, starts 10 before it.
    return {Place::lamp_label_end + 1 - static_cast<int>(lamp.label.size()), lamp_row(status)};
}

// The lamps exist only for working..fail; any other status has no place on the panel.
bool has_lamp(LinkStatus status) {
    const int value = static_cast<int>(status);
    return value >= first_lamp && value <= last_lamp;
}

// clear_lamps blanks just the fields listed here.
constexpr ScreenField detail_fields[] = {
    Place::comms_detail,          Place::complete_detail,       Place::failure_detail,
    Place::user_terminated_upper, Place::user_terminated_lower,
};

void light(Controller& ctl, Alert alert) {
    // Must come before the table is indexed, as a status outside 1 to 4 has no usable entry.
    if (!has_lamp(ctl.state.link_status)) {
        return;
    }
    const int status = static_cast<int>(ctl.state.link_status);
    const Lamp& lamp = lamps[status];
    write_at(ctl, lamp_place(status), lamp.lit_colour, lit_lamp);
    if (lamp.label_rewritten) {
        write_at(ctl, label_place(lamp, status), Colour::white, lamp.label);
    }
    // Sound needs both an alerting lamp and Alert::sound, so light_lamp is silent for WORKING and
    // COMPLETE.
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

void draw_lamp_labels(Controller& ctl) {
    for (int status = last_lamp; status >= first_lamp; --status) {
        // Draws WORKING too; light and clear_lamps leave that label alone.
        write_at(ctl, label_place(lamps[status], status), Colour::light_grey, lamps[status].label);
    }
}

void clear_lamps(Controller& ctl) {
    for (int status = first_lamp; status <= last_lamp; ++status) {
        write_at(ctl, lamp_place(status), lamps[status].unlit_colour, unlit_lamp);
    }
    for (int status = last_lamp; status >= first_lamp; --status) {
        // Takes back the white that light gave a label; WORKING never received it.
        if (lamps[status].label_rewritten) {
            write_at(ctl, label_place(lamps[status], status), Colour::light_grey,
                     lamps[status].label);
        }
    }
    for (const ScreenField& field : detail_fields) {
        // Spaces over the field's full width, so a long text leaves no tail behind.
        write_at(ctl, field.place, Colour::light_grey,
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
    // Only the lamp goes dark; its label keeps the colour it has.
    write_at(ctl, lamp_place(status), lamps[status].unlit_colour, unlit_lamp);
    rest_cursor(ctl);
}

void flash_ready(Controller& ctl) {
    for (int status = first_lamp; status <= last_lamp; ++status) {
        // Lights the lamps without looking at link_status, with no beep and no change to the
        // labels.
        write_at(ctl, lamp_place(status), lamps[status].lit_colour, lit_lamp);
    }
    rest_cursor(ctl);
    ctl.console.delay_ms(1000);
    // Leaves every lamp unlit, including one that was lit before the flash.
    clear_lamps(ctl);
}

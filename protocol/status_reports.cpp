#include "protocol/status_reports.h"

#include <cstdint>
#include <string>

#include "core/device_catalogue.h"
#include "core/hex_text.h"
#include "core/link_constants.h"
#include "platform/ascii_text.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "ui/screen_map.h"

namespace {

/// Black on light grey, blinking: the attribute of both reports.
constexpr std::uint8_t report_attribute =
    colour_attribute(Colour::black + Colour::blink, Colour::light_grey);
constexpr std::string_view no_response_report = " No Response from MORVEX ";
constexpr std::string_view pc_comms_report = " PC Comms Error. ";
static_assert(no_response_report.size() == Place::no_response_report.width);
static_assert(pc_comms_report.size() == Place::pc_comms_report.width);

/// The whole field in spaces, in the current colours.
void write_blank(Controller& ctl, const ScreenField& field) {
    ctl.screen().write_at(field.place.column, field.place.row,
                          std::string(static_cast<std::size_t>(field.width), ' '));
}

struct StatusWord {
    std::string_view word;
    LinkStatus status;
};

// A report the programmer sent by itself: the first of these words decides.
constexpr StatusWord report_words[] = {
    {"COMPLETE", LinkStatus::complete},
    {"FAIL", LinkStatus::fail},
    {"COMMS", LinkStatus::comms_error},
};

// A line of the answer to "LEDSTATUS": the first of these words decides.
constexpr StatusWord led_words[] = {
    {"Completed", LinkStatus::complete},      {"FAILED", LinkStatus::fail},
    {"PC COMMS", LinkStatus::pc_comms_error}, {"COMMUN", LinkStatus::comms_error},
    {"Ardentis", LinkStatus::ready},
};

struct FlagWord {
    std::string_view word;
    bool ControllerState::*flag;
};

// A report's fault words, each on its own.
constexpr FlagWord report_flags[] = {
    {"SECURED", &ControllerState::device_secured},
    {"RESET", &ControllerState::reset_reported},
    {"QUILLMARK", &ControllerState::foreign_part},
};

struct TransferWord {
    std::string_view word;
    bool is_error;
    bool ControllerState::*flag; // nullptr: no fault flag of its own
};

// The words of a line received during a device read, each on its own.
constexpr TransferWord transfer_words[] = {
    {"RESET", true, nullptr},
    {"FAIL", true, nullptr},
    {"COMMS", true, nullptr},
    {"Incomplete File", true, nullptr},
    {"SECURED", true, &ControllerState::device_secured},
    {"FAULTY", true, &ControllerState::chip_fault},
    {"NOT QUILLMARK", false, &ControllerState::foreign_part},
};

void classify_report(ControllerState& state, std::string_view report) {
    for (const auto& entry : report_words) {
        if (contains(report, entry.word)) {
            state.link_status = entry.status;
            break;
        }
    }
    for (const auto& entry : report_flags) {
        if (contains(report, entry.word)) {
            state.*entry.flag = true;
        }
    }
    // A faulty chip is a failure whatever else the report says.
    if (contains(report, "FAULTY")) {
        state.chip_fault = true;
        state.link_status = LinkStatus::fail;
    }
}

/// Asks "LEDSTATUS" and classifies each line that ends in LF. The line buffer is the
/// caller's: a gang pass goes on from whatever the previous pass left in it.
void ask_led_status(Controller& ctl, std::string& line) {
    ctl.port.flush_input();
    bool ok = true; // a lost query shows as no answer, which is what the read reports
    ctl.port.send_string(Link::led_status, ok);
    ctl.console.delay_ms(1100);
    std::uint8_t byte = 0;
    // A line that never sends the end-of-text byte (a babbling line) must not hold the
    // controller here: a ring's worth is more than any lamp status.
    for (int taken = 0;
         taken < SerialPort::ring_size && ctl.port.get_byte(byte) && byte != Link::end_of_text;
         ++taken) {
        if (byte == '\n') {
            parse_status_line(ctl, line);
            line.clear();
        } else if (line.size() < reply_limit) {
            line.push_back(static_cast<char>(byte));
        }
    }
}

} // namespace

void read_led_status(Controller& ctl) {
    clear_lamps(ctl);
    ctl.state.link_status = LinkStatus::no_response;
    std::string line;
    if (ctl.port.rx_available()) {
        ctl.console.delay_ms(100);
        line = ascii_upper_case(collect_reply(ctl));
        classify_report(ctl.state, line);
    } else {
        ask_led_status(ctl, line);
    }
    if (ctl.state.gang_mode) {
        ask_led_status(ctl, line);
    }
}

std::string parse_report(ControllerState& state, std::string_view report) {
    std::string upper = ascii_upper_case(std::string(report));
    classify_report(state, upper);
    return upper;
}

void parse_status_line(Controller& ctl, std::string_view line) {
    if (line.size() <= 3) {
        return;
    }
    for (const auto& entry : led_words) {
        if (contains(line, entry.word)) {
            ctl.state.link_status = entry.status;
            return;
        }
    }
}

void parse_transfer_line(Controller& ctl, std::string_view line) {
    ControllerState& state = ctl.state;
    for (const auto& entry : transfer_words) {
        if (!contains(line, entry.word)) {
            continue;
        }
        if (entry.is_error) {
            state.operation_error = true;
            state.error_reply_text = std::string(line.substr(0, reply_limit));
        }
        if (entry.flag != nullptr) {
            state.*entry.flag = true;
        }
    }
}

bool report_failure_detail(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    ControllerState& state = ctl.state;
    screen.text_colour(Colour::yellow);
    if (state.device_secured || state.chip_fault) {
        write_at(ctl, Place::failure_detail.place, Colour::yellow,
                 state.device_secured ? "SECURED  " : "CHIP FAULT");
        rest_cursor(ctl);
        return false;
    }
    ctl.console.delay_ms(100);
    ctl.port.flush_input();
    send_command(ctl, Link::address);
    ctl.console.delay_ms(50);
    go_to(ctl, Place::failure_detail.place);
    const std::string reply = collect_reply(ctl);
    // Silence reads as 0 on the screen, as it always has; only digits are an answer.
    ControllerState scratch;
    const int number = hex_value(scratch, reply);
    const bool named = !scratch.operation_error;
    state.operation_error = state.operation_error || !named;
    // The programmer names the location after the failing one. Answers stay within the
    // largest ROM; a larger one keeps its low 16 bits, as the address field holds no more.
    state.fail_address =
        static_cast<std::int16_t>(number == 0 ? 0 : static_cast<std::uint16_t>(number - 1));
    screen.write("$" + hex_text(state.fail_address, 4));
    rest_cursor(ctl);
    return named && number >= 1 && number <= device_info(state.device).rom_size;
}

void show_status(Controller& ctl, Alert alert) {
    clear_lamps(ctl);
    switch (ctl.state.link_status) {
    case LinkStatus::comms_error:
    case LinkStatus::complete:
    case LinkStatus::fail:
        if (alert == Alert::quiet) {
            light_lamp_quietly(ctl);
        } else {
            light_lamp(ctl);
        }
        break;
    case LinkStatus::no_response:
        show_no_response(ctl, alert);
        break;
    case LinkStatus::pc_comms_error:
        show_pc_comms_error(ctl);
        break;
    case LinkStatus::ready:
        flash_ready(ctl);
        break;
    case LinkStatus::working:
        break;
    }
}

void show_no_response(Controller& ctl, Alert alert) {
    ControllerState& state = ctl.state;
    if (state.auto_sequence_active) {
        state.auto_sequence_active = false;
        clear_status_lines(ctl);
    }
    alert_beep(ctl, alert);
    TextScreen& screen = ctl.screen();
    screen.set_attribute(report_attribute);
    screen.write_at(Place::no_response_report.place.column, Place::no_response_report.place.row,
                    no_response_report);
    screen.text_background(Colour::black);
    write_at(ctl, Place::no_response_hint, Colour::yellow,
             "Attend to MORVEX  OR  Press ANY key to Quit");
    screen.text_colour(Colour::light_grey);
}

void erase_no_response(Controller& ctl) {
    ctl.screen().set_attribute(colour_attribute(Colour::light_grey, Colour::black));
    write_blank(ctl, Place::no_response_report);
    rest_cursor(ctl);
}

void show_pc_comms_error(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    go_to(ctl, Place::pc_comms_report.place);
    alert_beep(ctl);
    screen.set_attribute(report_attribute);
    screen.write(pc_comms_report);
    screen.text_colour(Colour::light_grey);
    go_to(ctl, Place::rest);
    screen.text_background(Colour::black);
    screen.text_colour(Colour::white);
}

void erase_pc_comms_error(Controller& ctl) {
    write_blank(ctl, Place::pc_comms_report);
}

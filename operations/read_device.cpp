#include "operations/read_device.h"

#include <cstdint>
#include <string>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "operations/operation_frame.h"
#include "operations/outcome_journal.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

constexpr double hold_above = 0.75;    // more than 6144 bytes waiting
constexpr double release_below = 0.25; // fewer than 2048
// The keyboard is looked at whenever the ring runs dry and at every line end; a stream
// without line ends still gets a look this often, so ESC always works.
constexpr int bytes_between_key_looks = 64;

/// One read in progress.
struct Read {
    bool paused = false; // an XOFF has gone out and no XON since
    bool blink = true;
    bool terminator_seen = false;
    bool stop_storing = false;
    bool done = false;
    std::string line;
    int bytes_since_key_look = 0;
    int records = 0;
};

/// Sends one flow-control byte; true when it went out.
bool send_control(Controller& ctl, char byte) {
    bool ok = true;
    ctl.port.put_byte(static_cast<std::uint8_t>(byte), ok);
    return ok;
}

/// The user ends the read: the programmer is released if held, told ESC and space, and
/// whatever it still sends within 200 ms is dropped.
void abort_read(Controller& ctl, Read& read) {
    if (read.paused) {
        send_control(ctl, Link::xon);
        read.paused = false; // released: no second XON once the ring has been flushed
    }
    send_control(ctl, Link::escape);
    send_control(ctl, ' ');
    ctl.console.delay_ms(200);
    ctl.port.flush_input();
    ctl.state.user_abort = true;
    ctl.state.operation_error = true;
    read.done = true;
}

void look_at_keys(Controller& ctl, Read& read) {
    read.bytes_since_key_look = 0;
    if (!ctl.console.key_pressed()) {
        return;
    }
    int key = read_whole_key(ctl.console).code;
    if (key == '?') {
        // The programmer waits while the help is up, so the ring cannot fill meanwhile.
        if (!read.paused) {
            send_control(ctl, Link::xoff);
        }
        show_help(ctl, ctl.state.config.encryption_enabled
                           ? HelpTopic::device_read_in_encryption_mode
                           : HelpTopic::device_read);
        rest_cursor(ctl);
        key = read_whole_key(ctl.console).code;
        if (!read.paused) {
            send_control(ctl, Link::xon);
        }
    }
    if (key == Key::escape) {
        abort_read(ctl, read);
    }
}

/// The record type of a line is the two characters 7 after its first ":".
bool is_end_record(std::string_view line) {
    const std::size_t mark = line.find(':');
    if (mark == std::string_view::npos || line.size() < mark + 9) {
        return false;
    }
    return line.substr(mark + 7, 2) == "01";
}

void complete_line(Controller& ctl, Read& read) {
    ControllerState& state = ctl.state;
    parse_transfer_line(ctl, read.line);
    read.blink = !read.blink;
    if (read.blink) {
        light_lamp(ctl);
    } else {
        dim_lamp(ctl);
    }
    if (state.operation_error) {
        read.done = true;
    } else if (contains(read.line, ":10") && !contains(read.line, END_RECORD)) {
        if (!read.stop_storing) {
            parse_code_record(ctl, read.line);
        }
        if (state.device == Device::zt3a00 && state.current_address > 0x3FF) {
            read.stop_storing = true;
        }
        echo_transfer(ctl, read.line);
        ++read.records;
    }
    if (is_end_record(read.line)) {
        read.terminator_seen = true;
    }
    read.line.clear();
    if (read.terminator_seen) {
        read.done = true;
    }
}

void handle_byte(Controller& ctl, Read& read, std::uint8_t byte) {
    if (byte == static_cast<std::uint8_t>(Link::end_of_text)) {
        read.done = true;
        // The programmer ended the transfer before its end record: what arrived is only
        // part of the ROM, and the read has failed.
        if (!read.terminator_seen) {
            ctl.state.operation_error = true;
        }
        return;
    }
    if (byte == '\n') {
        complete_line(ctl, read);
        if (!read.done) {
            look_at_keys(ctl, read);
        }
        return;
    }
    if (read.line.size() < reply_limit) {
        read.line.push_back(static_cast<char>(byte));
    }
}

void receive_records(Controller& ctl, Read& read) {
    while (!read.done) {
        std::uint8_t byte = 0;
        if (!ctl.port.get_byte(byte)) {
            look_at_keys(ctl, read);
            if (read.done) {
                break;
            }
            ctl.console.delay_ms(50);
            if (!ctl.port.get_byte(byte)) {
                // The programmer has gone quiet before the end of the transfer.
                ctl.state.operation_error = true;
                break;
            }
        }
        if (++read.bytes_since_key_look >= bytes_between_key_looks) {
            look_at_keys(ctl, read);
            if (read.done) {
                break;
            }
        }
        if (!read.paused && ctl.port.fill_ratio() > hold_above) {
            read.paused = send_control(ctl, Link::xoff);
        }
        handle_byte(ctl, read, byte);
        if (read.paused && ctl.port.fill_ratio() < release_below) {
            read.paused = !send_control(ctl, Link::xon);
        }
    }
}

/// The read ended without its end record: keep what arrived, or flush both buffers.
void ask_flush(Controller& ctl) {
    ControllerState& state = ctl.state;
    const bool encryption = state.config.encryption_enabled;
    TextScreen& screen = ctl.screen();
    screen.go_to(16, 22);
    screen.text_colour(Colour::light_grey);
    if (state.user_abort) {
        screen.write("User Terminated at Address  $" + hex_text(state.current_address, 4));
    }
    write_at(ctl, 22, 23, Colour::yellow,
             encryption ? " Flush Buffers (Y/N) " : " Flush Buffer  (Y/N) ");
    rest_cursor(ctl);
    while (true) {
        const int key = read_whole_key(ctl.console).code;
        if (key == '?') {
            show_help_and_swallow_key(ctl,
                                      encryption ? HelpTopic::flush_question_in_encryption_mode
                                                 : HelpTopic::flush_question,
                                      Colour::light_grey);
        } else if (key == 'Y' || key == 'y') {
            clear_encryption_buffer(ctl);
            flush_code_buffer(ctl);
            break;
        } else if (key == 'N' || key == 'n') {
            break;
        }
    }
    screen.go_to(16, 23);
    screen.text_colour(Colour::light_grey);
}

void set_buffer_texts(Controller& ctl, bool complete_read) {
    ControllerState& state = ctl.state;
    undefine_blank_bytes(ctl);
    measure_code_buffer(ctl);
    if (state.buffer_has_data) {
        state.buffer_source_text = complete_read ? "Master ROM Contents" : "Truncated ROM Contents";
        state.checksum_text = "$" + hex_text(state.checksum, 4);
    } else {
        state.buffer_source_text = " ***** EMPTY ***** ";
        state.checksum_text = "----";
    }
    ctl.screen().go_to(41, 24);
    ctl.screen().clear_to_end_of_line();
    show_buffer_status(ctl);
}

} // namespace

void read_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::read_device);
    clear_status_lines(ctl);
    clear_lamps(ctl);
    Read read;
    state.link_status = LinkStatus::working;
    light_lamp(ctl);
    show_abort_hint(ctl);
    discard_waiting_keys(ctl.console);
    ctl.port.flush_input();
    flush_code_buffer(ctl);
    // The error line and a record error, if any, are then this read's.
    state.error_reply_text.clear();
    state.record_error = false;
    // Not judged: a lost command shows as a programmer that sends nothing.
    send_command(ctl, command_line(ctl, " READ DEV"));
    state.reading_device = true;
    state.current_address = 0;
    ctl.console.delay_ms(1100);
    write_at(ctl, 41, 24, Colour::yellow, "   Reading ");
    hide_checksum_field(ctl);

    receive_records(ctl, read);

    state.link_status = state.operation_error ? LinkStatus::fail : LinkStatus::complete;
    state.reading_device = false;
    if (state.record_error) {
        // The status line shows the checksum of what was kept; the journal keeps the cause.
        outcome.reply_text = state.checksum_text;
    }
    show_status(ctl);
    if (state.link_status == LinkStatus::fail) {
        report_failure_into(ctl, outcome);
    }
    if (!read.terminator_seen) {
        ask_flush(ctl);
    }
    set_buffer_texts(ctl, read.terminator_seen);
    outcome.records = read.records;
    // The abort was this read's; a later operation must not show it as its own.
    outcome.user_abort = state.user_abort;
    state.user_abort = false;
    finish_outcome(ctl, std::move(outcome));
}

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
#include "operations/read_lines.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

constexpr double hold_above = 0.75;
constexpr double release_below = 0.25;
// The keyboard is looked at whenever the ring runs dry and at every line end; a stream
// without line ends still gets a look this often, so ESC always works.
constexpr int bytes_between_key_looks = 64;
// After an abort the line counts as quiet once this long passes without a byte; a
// programmer that never falls quiet is left after the bound.
constexpr int quiet_gap_ms = 50;
constexpr int quiet_bound_ms = 2000;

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
    int next_address = 0; // where the next data record must start for the copy to be whole
    int stream_end = 0;   // one past the last location the programmer sends
    std::uint64_t lost_at_start = 0;
    LineFault fault = LineFault::none;
    bool device_report = false; // the programmer reported a failure of the part itself
};

/// The locations the programmer streams: the whole ROM of the device the command names
/// (a ZT3A00 is read as the part it is sold as, of which only the first 1 KiB is kept).
int streamed_size(const Controller& ctl) {
    const DeviceInfo& info = device_info(ctl.state.device);
    const int named = device_by_name(info.command_name);
    return named == 0 ? info.rom_size : device_info(DeviceNumber::of(named)).rom_size;
}

/// Sends one flow-control byte; true when it went out.
bool send_control(Controller& ctl, char byte) {
    bool ok = true;
    ctl.port.put_byte(static_cast<std::uint8_t>(byte), ok);
    return ok;
}

/// A held programmer is released; the hold stays noted until the XON really went out.
void release(Controller& ctl, Read& read) {
    if (read.paused) {
        read.paused = !send_control(ctl, Link::xon);
    }
}

/// Ends the programmer's stream as ESC does: released if held, told ESC and space, and
/// whatever it still sends within 200 ms dropped; then, so that the next command is
/// answered, the line is given a bounded time to fall quiet.
void stop_stream(Controller& ctl, Read& read) {
    release(ctl, read);
    send_control(ctl, Link::escape);
    send_control(ctl, ' ');
    ctl.console.delay_ms(200);
    ctl.port.flush_input();
    release(ctl, read); // a failed XON is tried once more
    for (int waited = 0; waited < quiet_bound_ms; waited += quiet_gap_ms) {
        if (!ctl.port.rx_available()) {
            ctl.console.delay_ms(quiet_gap_ms);
            if (!ctl.port.rx_available()) {
                return;
            }
        }
        ctl.port.flush_input();
    }
}

/// The user ends the read.
void abort_read(Controller& ctl, Read& read) {
    ctl.state.user_abort = true;
    ctl.state.operation_error = true;
    read.done = true;
}

/// The line failed the read for this reason (the first one found is kept).
void fail_read(Controller& ctl, Read& read, LineFault fault) {
    ctl.state.operation_error = true;
    if (read.fault == LineFault::none) {
        read.fault = fault;
    }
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

/// A data record: stored when it continues the copy where the last one ended. A record
/// the parser finds broken ends the read at the next line, as any record error does; one
/// that is repeated, out of place or carries noise the parser would pass ends it now.
void take_record(Controller& ctl, Read& read) {
    ControllerState& state = ctl.state;
    const bool plain = is_plain_record(read.line);
    if (plain && record_start(read.line) != read.next_address) {
        fail_read(ctl, read, LineFault::broken_record);
        return;
    }
    if (!read.stop_storing) {
        parse_code_record(ctl, read.line, RecordSource::device_read);
    } else if (plain && !checksum_holds(read.line)) {
        // Not kept, but still part of the copy: a record the line damaged fails it.
        fail_read(ctl, read, LineFault::broken_record);
        return;
    }
    if (state.operation_error) {
        read.fault = LineFault::broken_record;
    } else if (!plain) {
        fail_read(ctl, read, LineFault::broken_record);
        return;
    }
    read.next_address += 16;
    if (state.device == Device::zt3a00 && state.current_address > 0x3FF) {
        read.stop_storing = true;
    }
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
        if (read.fault == LineFault::none) {
            read.fault = fault_of_report(state, read.line);
            read.device_report = read.fault == LineFault::none;
        }
        read.done = true;
    } else if (contains(read.line, ":10") && !contains(read.line, END_RECORD)) {
        take_record(ctl, read);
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
        read.done = true; // the end of the transfer; without the end record, a short one
        return;
    }
    if (byte == '\n') {
        complete_line(ctl, read);
        if (!read.done) {
            look_at_keys(ctl, read);
        }
        return;
    }
    if (read.line.size() >= reply_limit) {
        // Noise: no line of the programmer's is this long, and whatever record it hides
        // would be cut.
        fail_read(ctl, read, LineFault::babble);
        return;
    }
    read.line.push_back(static_cast<char>(byte));
}

/// The gap rule: nothing waiting, then nothing after 50 ms more, ends the read.
bool next_byte(Controller& ctl, Read& read, std::uint8_t& byte) {
    if (ctl.port.get_byte(byte)) {
        return true;
    }
    look_at_keys(ctl, read);
    if (read.done) {
        return false;
    }
    ctl.console.delay_ms(50);
    if (ctl.port.get_byte(byte)) {
        return true;
    }
    fail_read(ctl, read, ctl.port.port_lost() ? LineFault::port_lost : LineFault::no_response);
    return false;
}

void receive_records(Controller& ctl, Read& read) {
    while (!read.done) {
        std::uint8_t byte = 0;
        if (!next_byte(ctl, read, byte)) {
            break;
        }
        if (++read.bytes_since_key_look >= bytes_between_key_looks) {
            look_at_keys(ctl, read);
            if (read.done) {
                break;
            }
        }
        if (!read.paused && read_should_hold(ctl.port.count())) {
            read.paused = send_control(ctl, Link::xoff);
        }
        handle_byte(ctl, read, byte);
        if (read.paused && read_should_release(ctl.port.count())) {
            release(ctl, read);
        }
    }
}

/// The 0x1A after the end record belongs to the read: taken here, it is not left for the
/// next reader to puzzle over.
void take_end_of_text(Controller& ctl) {
    std::uint8_t byte = 0;
    if (!ctl.port.rx_available()) {
        ctl.console.delay_ms(5);
    }
    if (ctl.port.peek_byte(byte) && byte == static_cast<std::uint8_t>(Link::end_of_text)) {
        ctl.port.get_byte(byte);
    }
}

/// The end of the receive loop: what the read amounts to, and the programmer stopped if
/// it may still be sending.
void settle_read(Controller& ctl, Read& read) {
    ControllerState& state = ctl.state;
    if (read.terminator_seen) {
        take_end_of_text(ctl);
        if (read.next_address != read.stream_end && read.fault == LineFault::none) {
            // The end record came before the whole ROM had.
            fail_read(ctl, read, LineFault::short_read);
        }
    } else {
        if (!state.user_abort && !read.device_report && read.fault == LineFault::none) {
            read.fault = LineFault::short_read; // ended by 0x1A before the end record
        }
        stop_stream(ctl, read);
    }
    if (ctl.port.bytes_lost() != read.lost_at_start) {
        fail_read(ctl, read, LineFault::overrun);
        read.fault = LineFault::overrun;
    }
    if (state.user_abort) {
        read.fault = LineFault::none;
    }
}

/// The read ended without its end record: keep what arrived, or flush both buffers.
void ask_flush(Controller& ctl) {
    ControllerState& state = ctl.state;
    const bool encryption = state.config.encryption_enabled;
    TextScreen& screen = ctl.screen();
    screen.go_to(16, ScreenRow::prompt_middle);
    screen.text_colour(Colour::light_grey);
    if (state.user_abort) {
        screen.write("User Terminated at Address  $" + hex_text(state.current_address, 4));
    }
    const Answer answer = ask_question(ctl, Question::flush_buffers, [&ctl, encryption] {
        // The read is over, so the question takes the abort hint's place.
        write_at(ctl, Place::abort_hint, Colour::yellow,
                 encryption ? " Flush Buffers (Y/N) " : " Flush Buffer  (Y/N) ");
        rest_cursor(ctl);
        // A program asked to end keeps what arrived: nobody is there to answer.
        while (ctl.console.ending_signal() == 0) {
            const int key = read_whole_key(ctl.console).code;
            if (key == '?') {
                show_help_and_swallow_key(ctl,
                                          encryption ? HelpTopic::flush_question_in_encryption_mode
                                                     : HelpTopic::flush_question,
                                          Colour::light_grey);
            } else if (key == 'Y' || key == 'y') {
                return Answer::yes;
            } else if (key == 'N' || key == 'n') {
                break;
            }
        }
        return Answer::no;
    });
    if (answer == Answer::yes) {
        clear_encryption_buffer(ctl);
        flush_code_buffer(ctl);
    }
    screen.go_to(16, ScreenRow::prompt_bottom);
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
    go_to(ctl, Place::operation_title);
    ctl.screen().clear_to_end_of_line();
    show_buffer_status(ctl);
}

} // namespace

bool read_should_hold(int bytes_waiting) {
    return static_cast<double>(bytes_waiting) / SerialPort::ring_size > hold_above;
}

bool read_should_release(int bytes_waiting) {
    return static_cast<double>(bytes_waiting) / SerialPort::ring_size < release_below;
}

void read_device(Controller& ctl) {
    ControllerState& state = ctl.state;
    OperationOutcome outcome = start_outcome(ctl, OperationKind::read_device);
    clear_status_lines(ctl);
    clear_lamps(ctl);
    Read read;
    read.stream_end = streamed_size(ctl);
    state.link_status = LinkStatus::working;
    light_lamp(ctl);
    show_abort_hint(ctl);
    discard_waiting_keys(ctl.console);
    ctl.port.flush_input();
    read.lost_at_start = ctl.port.bytes_lost();
    flush_code_buffer(ctl);
    // The error line and a record error, if any, are then this read's.
    state.error_reply_text.clear();
    state.record_error = false;
    // Not judged: a lost command shows as a programmer that sends nothing.
    send_command(ctl, command_line(ctl, " READ DEV"));
    state.reading_device = true;
    state.current_address = 0;
    ctl.console.delay_ms(1100);
    write_at(ctl, Place::operation_title, Colour::yellow, "   Reading ");
    hide_checksum_field(ctl);

    receive_records(ctl, read);
    settle_read(ctl, read);
    // Only a copy of every location, each once, is the device's ROM.
    const bool whole = read.terminator_seen && !state.operation_error;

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
    if (!whole) {
        ask_flush(ctl);
    }
    set_buffer_texts(ctl, whole);
    outcome.records = read.records;
    outcome.line_fault = read.fault;
    // The abort was this read's; a later operation must not show it as its own.
    outcome.user_abort = state.user_abort;
    state.user_abort = false;
    finish_outcome(ctl, std::move(outcome));
}

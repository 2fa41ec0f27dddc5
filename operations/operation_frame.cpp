/*
 * Shared steps from which the device operations are built: titles and notices, questions, the
 * reply wait, the short command and the record stream. An operation shows its title, sends through
 * run_short_command or stream_records, and a transfer ends in close_transfer, which draws the
 * result. They meet in ctl.state: link_status carries the result to the lamps, and user_abort, set
 * by a key during the stream, stays set until close_transfer has recorded it. A transmit time-out
 * travels as a bool ok and ends as pc_comms_error.
 */
#include "operations/operation_frame.h"

#include <string>

#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

// Eleven characters show a record's nine-character header and its first data byte.
constexpr int echo_width = 11;
constexpr int poll_ms = 50;

constexpr std::string_view abort_hint = "Press ESCape to Abort";
constexpr std::string_view no_file_in_buffer = "  No File in Buffer   ";

constexpr std::string_view partially_programmed =
    " Device is partially programmed.  Abort Programming  (Y/N) ";
constexpr ScreenPlace partially_programmed_place{3, ScreenRow::prompt_bottom};
// Once ESC has ended a stream the hint goes, and the row with it from column 20.
constexpr ScreenField abort_hint_clearance{{20, ScreenRow::prompt_bottom}, 59};

HelpTopic stream_help_topic(const Controller& ctl) {
    const bool programming = ctl.state.programming_active;
    if (ctl.state.config.encryption_enabled) {
        return programming ? HelpTopic::program_transfer_in_encryption_mode
                           : HelpTopic::verify_transfer_in_encryption_mode;
    }
    return programming ? HelpTopic::program : HelpTopic::verify;
}

/// ESC while programming leaves a part half written, so the user confirms it.
bool confirm_programming_abort(Controller& ctl) {
    // Any key but y or Y, a second ESC included, counts as no and the programming goes on.
    return ask_question(ctl, Question::abort_programming, [&ctl] {
               const int key = ask_one_key(ctl, partially_programmed_place, partially_programmed);
               return key == 'y' || key == 'Y' ? Answer::yes : Answer::no;
           }) == Answer::yes;
}

/// The keys the user may press between records: help, and ESC to end the stream.
void handle_stream_key(Controller& ctl) {
    if (ctl.console.ending_signal() != 0) {
        ctl.state.user_abort = true; // the program is asked to end: nobody to confirm
        return;
    }
    int key = read_whole_key(ctl.console).code;
    if (key == '?') {
        show_help(ctl, stream_help_topic(ctl));
        // The key after the help is handled in the same call, so an ESC there still ends the
        // stream; a second '?' is dropped.
        key = read_whole_key(ctl.console).code;
    }
    // Verifying changes nothing in the part, so there ESC ends the stream without a question.
    if (key == Key::escape && (!ctl.state.programming_active || confirm_programming_abort(ctl))) {
        ctl.state.user_abort = true;
    }
}

} // namespace

void show_abort_hint(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    screen.text_background(Colour::black);
    // The whole hint goes first in grey and ESC over it in white; the other way round the grey
    // text would cover the highlight.
    write_at(ctl, Place::abort_hint, Colour::light_grey, abort_hint);
    write_at(ctl, Place::abort_hint_key, Colour::white, "ESC");
    rest_cursor(ctl);
}

void hide_abort_hint(Controller& ctl) {
    // Writes the same text in black, which hides it only on a black background.
    write_at(ctl, Place::abort_hint, Colour::black, abort_hint);
    rest_cursor(ctl);
}

void write_inverse(Controller& ctl, ScreenPlace place, std::string_view text) {
    TextScreen& screen = ctl.screen();
    screen.set_attribute(colour_attribute(Colour::black, Colour::light_grey));
    screen.write_at(place.column, place.row, text);
    // Puts the normal colours back so that later text is not written in inverse.
    screen.set_attribute(colour_attribute(Colour::light_grey, Colour::black));
}

// When answer_question is set it decides alone: on_screen is not called, so nothing is drawn and
// no key is read.
Answer ask_question(Controller& ctl, Question question, const std::function<Answer()>& on_screen) {
    return ctl.answer_question ? ctl.answer_question(question) : on_screen();
}

int ask_one_key(Controller& ctl, ScreenPlace place, std::string_view question) {
    write_inverse(ctl, place, question);
    rest_cursor(ctl);
    const int key = read_whole_key(ctl.console).code;
    // The question's own length is the width cleared, so its padding spaces go with it.
    blank_field(ctl, place, static_cast<int>(question.size()));
    return key;
}

void show_no_file_in_buffer(Controller& ctl) {
    go_to(ctl, Place::operation_notice);
    ctl.screen().clear_to_end_of_line();
    write_inverse(ctl, Place::operation_notice, no_file_in_buffer);
    rest_cursor(ctl);
    ctl.console.delay_ms(1000);
    blank_field(ctl, Place::operation_notice, static_cast<int>(no_file_in_buffer.size()));
}

void show_user_terminated(Controller& ctl) {
    write_at(ctl, Place::user_terminated_upper.place, Colour::yellow, "   USER");
    write_at(ctl, Place::user_terminated_lower.place, Colour::yellow, "TERMINATED");
    rest_cursor(ctl);
}

void echo_transfer(Controller& ctl, std::string_view text) {
    std::string shown(text.substr(0, echo_width));
    for (char& character : shown) {
        // Without the cast a char may be signed, and a byte such as 0xB0 would count as -80 and be
        // replaced like a control character.
        if (static_cast<unsigned char>(character) < 0x20) {
            character = '?';
        }
    }
    write_at(ctl, Place::transfer_echo, Colour::light_grey, shown);
    rest_cursor(ctl);
}

// The width must not be negative: the conversion to size_t would turn it into a huge length.
void blank_field(Controller& ctl, ScreenPlace place, int width) {
    ctl.screen().set_attribute(colour_attribute(Colour::light_grey, Colour::black));
    ctl.screen().write_at(place.column, place.row,
                          std::string(static_cast<std::size_t>(width), ' '));
    rest_cursor(ctl);
}

void show_operation_title(Controller& ctl, std::string_view title) {
    // In the auto sequence the status lines are left standing from step to step.
    if (!ctl.state.auto_sequence_active) {
        clear_status_lines(ctl);
    }
    hide_checksum_field(ctl);
    write_at(ctl, Place::operation_title, Colour::yellow, title);
    rest_cursor(ctl);
}

// Needs the same title that was shown, because its length is the width blanked. Redrawing the
// buffer status brings back the checksum field that show_operation_title hid.
void clear_operation_title(Controller& ctl, std::string_view title) {
    blank_field(ctl, Place::operation_title, static_cast<int>(title.size()));
    show_buffer_status(ctl);
}

Alert transfer_alert(const Controller& ctl) {
    return ctl.state.buffer_has_data ? Alert::sound : Alert::quiet;
}

void close_transfer(Controller& ctl, ScreenPlace title, int title_width, Alert alert,
                    OperationOutcome& outcome) {
    ControllerState& state = ctl.state;
    blank_field(ctl, title, title_width);
    show_buffer_status(ctl);
    // Comes before the user's notice, since drawing the status clears the detail column where that
    // notice stands.
    show_status(ctl, alert);
    if (state.user_abort) {
        outcome.user_abort = true;
        // The auto sequence looks at it after the step.
        if (!state.auto_sequence_active) {
            state.user_abort = false;
        }
        show_user_terminated(ctl);
    }
}

void send_no_ident(Controller& ctl, bool& ok) {
    ctl.port.send_string(Link::no_ident, ok);
    ctl.console.delay_ms(100);
}

bool wait_for_reply(Controller& ctl) {
    // The loop runs while polls <= last_poll, one more time than last_poll says: 6 units give 61
    // polls, 3100 ms with the first delay. It ends as soon as a byte arrives and leaves that byte
    // unread.
    const int last_poll = device_info(ctl.state.device).reply_wait_units * 10;
    ctl.console.delay_ms(poll_ms);
    for (int polls = 0; !ctl.port.rx_available() && polls <= last_poll; ++polls) {
        ctl.console.delay_ms(poll_ms);
    }
    return ctl.port.rx_available();
}

void run_short_command(Controller& ctl, std::string_view word) {
    ControllerState& state = ctl.state;
    bool ok = true;
    clear_lamps(ctl);
    if (programmer_answering(state.link_status)) {
        state.link_status = LinkStatus::working;
        light_lamp(ctl);
        ctl.port.send_string(command_line(ctl, word), ok);
        // The result is not needed: after a reply or a time-out alike, the status read decides the
        // outcome.
        wait_for_reply(ctl);
        read_led_status(ctl);
    }
    // Must follow read_led_status, which sets link_status too and would otherwise overwrite the
    // error.
    if (!ok) {
        state.link_status = LinkStatus::pc_comms_error;
    }
    show_status(ctl);
}

// Returns the number of data records handed over, without the end record; a record whose sending
// timed out is counted as well. user_abort is left set for close_transfer.
int stream_records(Controller& ctl) {
    ControllerState& state = ctl.state;
    state.current_address = 0;
    bool ok = true;
    state.user_abort = false;
    bool blink = false;
    bool done = false;
    int records = 0;
    // The loop below stops at the first byte received, so a leftover one would end the stream
    // before any record went out.
    ctl.port.flush_input();
    // Records are encrypted only for a verify, and only when there is a table to encrypt with.
    state.encrypt_records = !state.programming_active && !state.encryption_buffer_empty;

    // The programmer stops the stream by talking, so look before every record.
    while (!ctl.port.rx_available() && !done) {
        std::string record = next_record(ctl, state.encrypt_records);
        if (ctl.console.key_pressed()) {
            handle_stream_key(ctl);
            if (state.user_abort) {
                blank_field(ctl, abort_hint_clearance.place, abort_hint_clearance.width);
                // Replaces the data record just fetched, which is not sent. The programmer thus
                // gets a proper end, and the comparison below closes the loop as at the end of the
                // data.
                record = std::string(END_RECORD);
            }
        }
        blink = !blink;
        if (blink) {
            light_lamp(ctl);
        } else {
            dim_lamp(ctl);
        }
        echo_transfer(ctl, record);
        if (record == END_RECORD) {
            done = true;
        } else {
            ++records;
        }
        // Handed over while the record before is still crossing, so that the line never
        // idles between records; the device stays no more than about a record ahead.
        ctl.port.send_chunk(record, ok);
        if (!ok) {
            done = true;
        }
    }
    // The 300 ms are the programmer's, from when the last record has reached it.
    if (ok) {
        // send_chunk returns while the record is still on the line, so the rest must leave before
        // the delay starts.
        ctl.port.finish_sending(ok);
    }
    ctl.console.delay_ms(300);
    if (ok) {
        read_led_status(ctl);
    } else {
        state.link_status = LinkStatus::pc_comms_error;
    }
    return records;
}

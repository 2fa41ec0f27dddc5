#include "operations/auto_sequence.h"

#include <string>

#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "help/help.h"
#include "help/help_topics.h"
#include "operations/blank_check.h"
#include "operations/encryption_array.h"
#include "operations/operation_frame.h"
#include "operations/program_device.h"
#include "operations/security_bits.h"
#include "operations/verify_device.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"
#include "protocol/command_channel.h"
#include "protocol/lamp_panel.h"
#include "protocol/status_reports.h"
#include "ui/screen_map.h"

namespace {

constexpr std::string_view heading =
    " AUTO PROGRAMMING SEQUENCE                            Yes/No/Quit";
constexpr std::string_view line_with_security =
    "             Blank     Program      Verify      Security         ";
constexpr std::string_view line_without_security =
    "             Blank     Program      Verify                       ";

struct Label {
    ScreenPlace place;
    std::string_view text;
};
constexpr Label blank_label = {Place::blank_step, " Blank "};
constexpr Label program_label = {Place::program_step, " Program "};
constexpr Label verify_label = {Place::verify_step, " Verify "};
constexpr Label security_label = {Place::security_step, " Security "};

constexpr int question_row = ScreenRow::prompt_top;

/// Reads keys until one answers the question; "?" shows the topic and the key that
/// closes the help window is taken as the next answer.
Answer read_answer(Controller& ctl, HelpTopic help_topic) {
    for (;;) {
        const int key = read_whole_key(ctl.console).code;
        if (key == '?') {
            show_help(ctl, help_topic);
        } else if (key == 'Y' || key == 'y') {
            return Answer::yes;
        } else if (key == 'N' || key == 'n') {
            return Answer::no;
        } else if (is_leave_key(key)) {
            return Answer::leave;
        }
    }
}

void ask(Controller& ctl, int x, std::string_view question, int cursor_x) {
    write_at(ctl, x, question_row, Colour::light_cyan, question);
    ctl.screen().go_to(cursor_x, question_row);
    ctl.screen().text_colour(Colour::light_grey);
}

/// "Start Program Sequence ?": anything but yes ends the sequence.
void start_pass(Controller& ctl) {
    write_at(ctl, 1, question_row, Colour::yellow, heading);
    const Answer answer = ask_question(ctl, Question::start_sequence, [&ctl] {
        ask(ctl, 29, "Start Program Sequence ?", 54);
        return read_answer(ctl, HelpTopic::start_sequence_question);
    });
    if (answer != Answer::yes) {
        ctl.state.auto_sequence_active = false;
    }
    write_at(ctl, 29, question_row, Colour::yellow, std::string(41, ' '));
}

void highlight(Controller& ctl, const Label& label) {
    write_inverse(ctl, label.place, label.text);
}

/// The failure handling of a step, then its label again: red when it failed.
void close_step(Controller& ctl, const Label& label) {
    ControllerState& state = ctl.state;
    TextScreen& screen = ctl.screen();
    // Only the no-response report ends the sequence inside a step; its hint now holds the
    // step row, and a label written over it would cut it up.
    if (!state.auto_sequence_active) {
        return;
    }
    go_to(ctl, label.place);
    screen.set_attribute(colour_attribute(Colour::light_grey, Colour::black));
    if (state.link_status == LinkStatus::fail) {
        if (state.gang_mode) {
            state.link_status = LinkStatus::complete;
        }
        state.step_failed = true;
        send_command(ctl, Link::hold_fail);
        screen.set_attribute(colour_attribute(Colour::white, Colour::red));
    }
    screen.write(label.text);
    screen.set_attribute(colour_attribute(Colour::light_grey, Colour::black));
}

/// Lets a part settle in its socket after the last step, and clears the lamps.
void pause_between_steps(Controller& ctl) {
    if (ctl.state.programmer_linked) {
        ctl.console.delay_ms(1000);
    }
    clear_lamps(ctl);
}

void blank_step(Controller& ctl) {
    highlight(ctl, blank_label);
    read_led_status(ctl);
    const LinkStatus status = ctl.state.link_status;
    if (status != LinkStatus::pc_comms_error && status != LinkStatus::no_response) {
        blank_check(ctl);
    }
    close_step(ctl, blank_label);
}

void program_step(Controller& ctl) {
    pause_between_steps(ctl);
    highlight(ctl, program_label);
    if (ctl.state.config.encryption_enabled) {
        program_with_encryption(ctl);
    } else {
        program_device(ctl);
    }
    close_step(ctl, program_label);
}

/// A part its image refused (no serial number for it): the Program step fails without a
/// word to the programmer, and in gang mode too the pass goes no further, since the part
/// was not programmed.
void refused_program_step(Controller& ctl) {
    highlight(ctl, program_label);
    OperationOutcome outcome;
    outcome.kind = OperationKind::program;
    outcome.final_status = LinkStatus::fail;
    outcome.started_ms = ctl.console.now_ms();
    outcome.ended_ms = outcome.started_ms;
    ctl.journal.push_back(outcome);
    ctl.state.link_status = LinkStatus::fail;
    close_step(ctl, program_label);
    ctl.state.link_status = LinkStatus::fail;
}

void verify_step(Controller& ctl) {
    pause_between_steps(ctl);
    highlight(ctl, verify_label);
    verify_device(ctl);
    close_step(ctl, verify_label);
}

/// Sets a security bit and, for the 16-byte family, verifies it.
void security_step(Controller& ctl, void (*program_bit)(Controller&),
                   void (*verify_bit)(Controller&)) {
    ControllerState& state = ctl.state;
    pause_between_steps(ctl);
    highlight(ctl, security_label);
    program_bit(ctl);
    if (state.gang_mode) {
        send_command(ctl, Link::hold_fail);
    }
    if (state.link_status == LinkStatus::complete && device_supports_bit_verify(state.device)) {
        clear_lamps(ctl);
        verify_bit(ctl);
    }
    close_step(ctl, security_label);
}

void secure_encryption_step(Controller& ctl) {
    security_step(ctl, ctl.state.bit_verify_supported ? program_security_bit1 : secure_encryption,
                  verify_security_bit1);
}

void secure_rom_step(Controller& ctl) {
    security_step(ctl, program_security_bit2, verify_security_bit2);
}

/// Whether the next step runs: every earlier one completed and the user has not aborted.
bool may_go_on(const ControllerState& state) {
    return state.link_status == LinkStatus::complete && state.auto_sequence_active &&
           !state.user_abort;
}

/// Runs a step, noting which journal entries it appended.
void run_step(Controller& ctl, AutoPass& pass, AutoStep which, void (*step)(Controller&)) {
    AutoPass::StepSpan& span = pass.step(which);
    span.ran = true;
    span.first = ctl.journal.size();
    step(ctl);
    span.end = ctl.journal.size();
}

void success_tone(Controller& ctl) {
    for (const int frequency : {500, 900, 1300}) {
        ctl.console.tone(frequency, 50);
    }
}

/// The steps of one device.
void run_steps(Controller& ctl, const SecuritySteps& choices, AutoPass& pass) {
    ControllerState& state = ctl.state;
    state.step_failed = false;
    if (!state.auto_sequence_active) {
        return;
    }
    pass.started_ms = ctl.console.now_ms();
    run_step(ctl, pass, AutoStep::blank, blank_step);
    if (state.link_status == LinkStatus::complete && state.auto_sequence_active) {
        const bool prepared = ctl.part_image == nullptr || ctl.part_image->prepare(ctl, pass);
        run_step(ctl, pass, AutoStep::program, prepared ? program_step : refused_program_step);
    }
    if (may_go_on(state)) {
        run_step(ctl, pass, AutoStep::verify, verify_step);
    }
    if (choices.secure_encryption && may_go_on(state)) {
        run_step(ctl, pass, AutoStep::security, secure_encryption_step);
    }
    if (choices.secure_rom && may_go_on(state)) {
        run_step(ctl, pass, AutoStep::security, secure_rom_step);
    }
}

void close_pass(Controller& ctl, const SecuritySteps& choices) {
    ControllerState& state = ctl.state;
    if (state.link_status == LinkStatus::complete && state.step_failed) {
        state.link_status = LinkStatus::fail;
    }
    hide_abort_hint(ctl);
    if (state.gang_mode) {
        // A sequence the user quit or the no-response report ended has nothing new to
        // alarm about.
        show_status(ctl, state.auto_sequence_active ? Alert::sound : Alert::quiet);
    }
    send_command(ctl, Link::release_fail);
    go_to(ctl, Place::step_line);
    // A pass the user ended is no success, though the programmer took the end record.
    const bool aborted = state.user_abort;
    state.user_abort = false;
    if (state.auto_sequence_active && state.link_status == LinkStatus::complete && !aborted) {
        write_at(ctl, Place::step_line, Colour::light_grey, choices.step_line);
        success_tone(ctl);
    }
    rest_cursor(ctl);
}

/// One device: the question, the steps and the close.
void run_pass(Controller& ctl, const SecuritySteps& choices, int number) {
    ControllerState& state = ctl.state;
    if (!state.step_failed) {
        clear_status_lines(ctl);
    }
    start_pass(ctl);
    write_at(ctl, Place::step_line, Colour::light_grey, choices.step_line);
    AutoPass pass;
    pass.number = number;
    pass.secure_rom = choices.secure_rom;
    pass.secure_encryption = choices.secure_encryption;
    run_steps(ctl, choices, pass);
    close_pass(ctl, choices);
    pass.ended_ms = ctl.console.now_ms();
    const bool blank_ran = pass.step(AutoStep::blank).ran;
    if (blank_ran && ctl.part_image != nullptr) {
        ctl.part_image->pass_ended(ctl, pass);
    }
    if (blank_ran && ctl.auto_pass_finished) {
        ctl.auto_pass_finished(ctl, pass);
    }
    // Told with the part's own image, so the log's checksum is the part's.
    if (ctl.part_image != nullptr) {
        ctl.part_image->restore(ctl);
    }
}

} // namespace

SecuritySteps ask_security_steps(Controller& ctl) {
    ControllerState& state = ctl.state;
    SecuritySteps choices;
    write_at(ctl, 1, question_row, Colour::yellow, heading);
    const Answer rom = ask_question(ctl, Question::secure_rom, [&ctl] {
        ask(ctl, 35, "Secure ROM ?", 52);
        return read_answer(ctl, HelpTopic::secure_rom_question);
    });
    choices.secure_rom = rom == Answer::yes;
    state.auto_sequence_active = rom != Answer::leave;
    if (state.auto_sequence_active && !choices.secure_rom && state.config.encryption_enabled) {
        const Answer encryption = ask_question(ctl, Question::secure_encryption, [&ctl] {
            ask(ctl, 32, "Secure Encryption ?", 52);
            return read_answer(ctl, HelpTopic::secure_encryption_question);
        });
        choices.secure_encryption = encryption == Answer::yes;
        state.auto_sequence_active = encryption != Answer::leave;
    }
    const bool security = choices.secure_rom || choices.secure_encryption;
    choices.step_line = security ? line_with_security : line_without_security;
    return choices;
}

void auto_sequence(Controller& ctl) {
    ControllerState& state = ctl.state;
    clear_status_lines(ctl);
    state.step_failed = false;
    state.auto_sequence_active = true;
    discard_waiting_keys(ctl.console);
    SecuritySteps choices;
    if (!state.buffer_has_data) {
        show_no_file_in_buffer(ctl);
        state.auto_sequence_active = false;
    } else if (ctl.part_image != nullptr && !ctl.part_image->begin(ctl)) {
        // Refused before any question, so that nothing suggests a part will be programmed.
        state.auto_sequence_active = false;
    } else {
        choices = ask_security_steps(ctl);
    }
    for (int number = 1; state.auto_sequence_active; ++number) {
        run_pass(ctl, choices, number);
    }
    state.step_failed = false;
    ctl.screen().text_colour(Colour::light_grey);
}

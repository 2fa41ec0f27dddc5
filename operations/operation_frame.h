#pragma once

#include <functional>
#include <string_view>

#include "core/controller.h"
#include "core/operation_outcome.h"
#include "core/questions.h"
#include "protocol/lamp_panel.h"
#include "ui/screen_map.h"

// The frame every device operation shares: the screen texts of an operation, the two ways
// of driving the programmer (a short command and its reply, or a command followed by a
// stream of records), and the closing texts.

/// "Press ESCape to Abort" at Place::abort_hint in light grey with "ESC" rewritten in white.
void show_abort_hint(Controller& ctl);

/// The abort hint written again in black, so that it no longer shows.
void hide_abort_hint(Controller& ctl);

/// The text at the place in black on light grey; the colour is light grey on black
/// afterwards.
void write_inverse(Controller& ctl, ScreenPlace place, std::string_view text);

/// The answer to the question: the front end's policy when it has one, else on_screen,
/// which draws the question where the operation always has and reads the key.
Answer ask_question(Controller& ctl, Question question, const std::function<Answer()>& on_screen);

/// A question written with write_inverse, then the key that answers it (an extended key's
/// scan code is dropped); the question is blanked before returning.
int ask_one_key(Controller& ctl, ScreenPlace place, std::string_view question);

/// "  No File in Buffer   " at Place::operation_notice in black on light grey for 1000 ms
/// (the rest of the row cleared first), then 22 spaces there in light grey on black.
void show_no_file_in_buffer(Controller& ctl);

/// "   USER" above "TERMINATED" in the lamp detail column, in yellow.
void show_user_terminated(Controller& ctl);

/// The first 11 characters of a record sent or a line received at Place::transfer_echo,
/// the running echo of a transfer; control characters show as '?' so that the echo never
/// moves.
void echo_transfer(Controller& ctl, std::string_view text);

/// Spaces from the place in light grey on black, then the rest state.
void blank_field(Controller& ctl, ScreenPlace place, int width);

/// The opening of a short operation: the prompt rows emptied (left as they are while the
/// auto sequence runs), the checksum field hidden and the title at Place::operation_title
/// in yellow.
void show_operation_title(Controller& ctl, std::string_view title);

/// The title at Place::operation_title overwritten with spaces and the buffer status line
/// redrawn.
void clear_operation_title(Controller& ctl, std::string_view title);

/// The alert of a transfer's closing status: quiet when the code buffer is empty, as
/// nothing went to the programmer.
Alert transfer_alert(const Controller& ctl);

/// The closing steps of program and verify: title_width spaces over the title at its place,
/// the buffer status line redrawn, show_status with the alert given, and after an ESC
/// "   USER" / "TERMINATED", noted in the outcome; user_abort survives only for a running
/// auto sequence.
void close_transfer(Controller& ctl, ScreenPlace title, int title_width, Alert alert,
                    OperationOutcome& outcome);

/// " NO IDENT " ahead of a command, then the 100 ms the programmer is given before the
/// command follows; nothing is read back. ok is cleared by a transmit time-out.
void send_no_ident(Controller& ctl, bool& ok);

/// The wait for a command's answer: 50 ms, then polls every 50 ms until a byte arrives or
/// reply_wait_units * 10 + 1 polls have gone by. True when the programmer has sent something.
bool wait_for_reply(Controller& ctl);

/// A command without data: when the programmer is answering, lights WORKING, sends
/// command_line(word), waits with wait_for_reply, and reads the status. A transmit time-out
/// makes the status pc_comms_error. Always ends with show_status.
void run_short_command(Controller& ctl, std::string_view word);

/// Streams the code buffer as records after a " PROGRAM " or " VERIFY " command line, back
/// to back, until the end record has gone, the user ends it with ESC (the end record goes
/// next) or the programmer sends anything; the WORKING lamp blinks once per record and the
/// start of each record is echoed at Place::transfer_echo. Then, once the records have left, waits
/// 300 ms and reads the status, or after a transmit time-out sets pc_comms_error. Returns
/// the number of data records sent.
int stream_records(Controller& ctl);

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/buffer_images.h"
#include "core/controller_state.h"
#include "core/operation_outcome.h"
#include "core/part_image.h"
#include "core/questions.h"
#include "core/window_stack.h"
#include "platform/console.h"
#include "serial/serial_port.h"

/// The context of one controller run: its state, its buffers, its windows, its port and
/// the console it runs on. Every operation takes it by reference; there are no globals.
struct Controller {
    Controller(Console& console_in, SerialDevice& serial_device)
        : console(console_in), port(serial_device) {}

    Console& console;
    ControllerState state;
    WindowManager windows;
    SerialPort port;
    CodeBuffer code_buffer;
    EncryptionBuffer encryption_buffer;
    std::vector<std::string> arguments; // the DOS-style command-line arguments
    OutcomeJournal journal;             // one entry per device operation, oldest first
    /// Told of every pass of the automatic sequence that ran its Blank step, once the
    /// pass has ended; empty: nobody listens.
    std::function<void(Controller&, const AutoPass&)> auto_pass_finished;
    /// Told when a device operation starts, before it sends anything; empty: nobody
    /// listens (a script's progress line names the step from it).
    std::function<void(Controller&, OperationKind)> operation_started;
    /// Gives each part its own image around its Program step; null: every part gets the
    /// buffer as loaded. Not owned.
    PartImage* part_image = nullptr;
    /// Answers the operations' questions in place of the user (see core/questions.h).
    QuestionPolicy answer_question;

    TextScreen& screen() { return console.screen(); }
};

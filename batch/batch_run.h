#pragma once

#include <functional>
#include <string_view>

#include "batch/batch_options.h"
#include "core/controller.h"
#include "platform/counting_serial_device.h"
#include "platform/headless_console.h"

/// Where a run from a script sends what it has to say.
struct BatchSinks {
    /// One result line (a device's outcome, as text or JSON).
    std::function<void(std::string_view line)> result;
    /// The progress line, redrawn in place; "" clears it. Not set: no progress.
    std::function<void(std::string_view text)> progress;
    /// A message for the user (a usage, file, port or line error).
    std::function<void(std::string_view line)> error;
    /// Told of every pass of the automatic sequence once it has ended, and of a single
    /// operation as the pass that stands for it (single_operation_pass). Not set: no log.
    std::function<void(Controller& ctl, const AutoPass& pass)> pass_ended;
};

/// Runs one subcommand with the operations of the full screen, on a controller whose
/// console is `console`, whose COM1 is the programmer's port and whose serial device is
/// `line` (which counts the bytes for the report). Questions are answered
/// by policy: a foreign part is programmed only with --foreign, the buffer is kept after a
/// stopped read, an interrupt (Ctrl+C) ends a transfer as Esc does on the screen and the
/// abort question is answered yes. Returns the exit status (see ExitStatus).
int run_batch(Controller& ctl, HeadlessConsole& console, const CountingSerialDevice& line,
              const BatchOptions& options, const BatchSinks& sinks);

#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "core/controller.h"
#include "core/serial_store.h"
#include "platform/counting_serial_device.h"
#include "platform/part_gate.h"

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
    /// Told of every pass of auto once its result line is out; not set: nobody listens.
    std::function<void(const AutoPass& pass, const PassResult& result)> pass_finished;
};

/// What a run is given of the machine besides the controller.
struct BatchPlatform {
    /// The controller's serial device, which counts the bytes for the report.
    const CountingSerialDevice& line;
    /// The console's hook at every place where a terminal would show the screen
    /// (HeadlessConsole::at_wait_point): the progress line is drawn from there.
    std::function<void()>& at_wait_point;
    /// The wait between two parts of auto; null when nothing can tell when the next part
    /// is in, which makes --count above 1 a usage error.
    PartGate* gate = nullptr;
    /// The paths that COM1 and COM2 stand for, for the results.
    std::array<std::string, 2> port_paths;
    /// The production database that gives serial numbers, opened when the options ask
    /// for them; null: none named.
    SerialStore* serial_store = nullptr;
};

/// Runs one subcommand with the operations of the full screen, on a controller whose COM1
/// is the programmer's port. Questions are answered by policy: a foreign part is
/// programmed only with --foreign, the buffer is kept after a stopped read, and the abort
/// question is answered yes (only a signal presses Esc in a script). Before each part of
/// auto after the first the gate is asked; the run ends early when it says stop, after
/// --stop-after-failures failed passes, and after a pass the programmer did not answer.
/// Once the console has an ending signal (ctl.console.ending_signal()) the transfer in
/// progress ends as Esc ends it, every later question is answered leave or no, and the
/// run returns 128 + the signal, unless it came after the last record of all that was
/// asked, which then stands as it ended. With the serial options each part programmed
/// gets its number (operations/serial_numbers.h); a store that fails or refuses, or a
/// number that does not fit, fails that part's Program step before anything is sent, says
/// why on the error sink and ends the run with ExitStatus::store_failed. Returns the exit status
/// (see ExitStatus): for auto the worst over its passes. With --json every run prints at least one
/// object, an error before the operation included.
int run_batch(Controller& ctl, const BatchPlatform& platform, const BatchOptions& options,
              const BatchSinks& sinks);

/// A pass as the run judges it: each step's word, the security chosen and set, and the
/// pass as one outcome (the first step that did not complete, else the last).
PassResult pass_result(const Controller& ctl, const AutoPass& pass);

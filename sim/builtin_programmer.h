#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/system_error.h"
#include "sim/programmer_model.h"
#include "sim/pseudo_terminal.h"
#include "sim/realtime_front_end.h"

/// The simulated programmer of `morvex --simulate`: the model and its real-time front
/// end on a pseudo-terminal, served by a background thread. The controller opens
/// port_path() as its port (for COM1 and COM2 alike) with its ordinary serial backend,
/// so it cannot tell the simulation from a programmer on a cable.
///
/// The socket starts with a blank ZT5B10, takes the type of whatever device the
/// controller names, and is fed a fresh blank part at every blank check that follows a
/// completed programming.
///
/// Paced (the default), it keeps the real line's time in both directions, as `morvex-sim
/// --pace` does, so every time the controller shows is what a bench programmer gives.
class BuiltinProgrammer {
  public:
    struct Options {
        bool gang = false;
        std::string log_path;          // the wire transcript, when wanted
        std::string device = "ZT5B10"; // the part in the socket at start
        std::string rom_path;          // an Intel HEX image already in that part, if any
        bool pace = true;              // false: bytes go as fast as the port takes them
    };

    /// Creates the pseudo-terminal, puts the part in the socket and starts the thread; the
    /// reason when it cannot (an unknown device, an image that cannot be loaded).
    static Result<std::unique_ptr<BuiltinProgrammer>> start(const Options& options);
    static Result<std::unique_ptr<BuiltinProgrammer>> start() { return start(Options{}); }

    BuiltinProgrammer(const BuiltinProgrammer&) = delete;
    BuiltinProgrammer& operator=(const BuiltinProgrammer&) = delete;
    /// Stops the thread and closes the pseudo-terminal.
    ~BuiltinProgrammer();

    const std::string& port_path() const { return terminal_.slave_path(); }

  private:
    BuiltinProgrammer(PseudoTerminal terminal, const Options& options);

    PseudoTerminal terminal_;
    ProgrammerModel model_;
    RealtimeFrontEnd front_end_;
    std::thread thread_;
};

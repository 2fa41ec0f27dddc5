#pragma once

#include <functional>
#include <memory>
#include <string>

/// What the gate between two parts decided.
enum class GateDecision { go_on, stop };

/// The wait between two parts of a production run: whoever changes the part in the
/// socket says when the next one is in. A gate may block for as long as that takes; it
/// returns `stop` at once when the run is asked to end (see the `ending` callbacks below).
class PartGate {
  public:
    virtual ~PartGate() = default;
    /// Called before each part after the first; `next_part` counts from 2.
    virtual GateDecision before_part(int next_part) = 0;
};

/// A handler that changes parts by itself (or a simulated programmer that does): always
/// goes on, at once.
class OpenGate : public PartGate {
  public:
    GateDecision before_part(int) override { return GateDecision::go_on; }
};

/// Whether the process has been asked to end (a signal that the console caught). Called
/// after a wait was interrupted, to tell a signal to end from any other.
using EndingCheck = std::function<bool()>;

/// The one-line prompt "Insert the next part: Enter to program, q to stop" on the
/// controlling terminal, answered there: an empty line goes on; "q" (either case), the end
/// of input or an interrupt stops; anything else asks again. Null when the process has no
/// terminal to ask on (standard input is not one, or /dev/tty cannot be opened).
std::unique_ptr<PartGate> terminal_gate(EndingCheck ending);

/// Runs the command through /bin/sh -c with standard input, output and error inherited,
/// and goes on when it exits 0; any other status, a signal that ended it, or a shell
/// that cannot start stops. When the process is asked to end while the command runs, the
/// command is sent SIGTERM and waited for, and the gate stops. `failure` receives a
/// sentence naming the command and how it ended whenever the gate stops for it.
std::unique_ptr<PartGate> command_gate(std::string command, EndingCheck ending,
                                       std::function<void(const std::string&)> failure);

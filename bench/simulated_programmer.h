#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "bench/bench_line.h"
#include "bench/virtual_clock.h"
#include "sim/programmer_model.h"

/// The simulated programmer on the bench's line, in virtual time: every byte the PC
/// sends reaches the model when it has crossed the line, the model's answers go back
/// through the line (taking their transmit time), and its timers run as clock events.
/// Nothing is sent until power_on(), so a test decides whether the reset text is part
/// of its transcript.
class SimulatedProgrammer {
  public:
    SimulatedProgrammer(BenchLine& line, VirtualClock& clock, ModelSettings settings = {});
    SimulatedProgrammer(const SimulatedProgrammer&) = delete;
    SimulatedProgrammer& operator=(const SimulatedProgrammer&) = delete;
    /// Leaves the line without a peer; timers still on the clock then do nothing.
    ~SimulatedProgrammer();

    ProgrammerModel& model() { return model_; }
    SocketDevice& socket() { return model_.socket(); }
    /// The misbehaviour armed for the coming operations (see FaultPlan); each fault is
    /// used up by the operation it applies to.
    FaultPlan& faults() { return model_.faults(); }

    /// A blank part of that type (a name of the catalogue) in the socket; returned so
    /// that a test can give it contents or flags.
    SocketDevice& insert(std::string_view name);
    /// Power-on (or a reset of the programmer): the reset text goes out now.
    void power_on();
    void set_silent(bool silent);
    void set_gang(bool gang) { model_.settings().gang = gang; }

    /// Hands the model's output to the line and schedules its next timer; call it after
    /// changing the model directly in a way that makes it send.
    void pump();

  private:
    void on_timer(std::int64_t at_us);

    BenchLine& line_;
    VirtualClock& clock_;
    ProgrammerModel model_;
    std::set<std::int64_t> scheduled_us_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_console.h"
#include "bench/bench_line.h"
#include "bench/simulated_programmer.h"
#include "bench/virtual_clock.h"
#include "core/controller.h"

/// A whole controller on a bench console and a simulated line, in virtual time.
class Bench {
  public:
    Bench();

    Controller& controller() { return *controller_; }
    ControllerState& state() { return controller_->state; }
    TextScreen& screen() { return console_.screen(); }
    BenchConsole& console() { return console_; }
    BenchLine& line() { return line_; }
    VirtualClock& clock() { return clock_; }
    /// The simulated programmer on the line, joined at the first call; until then the
    /// line is silent unless a test answers through line().peer.
    SimulatedProgrammer& programmer();

    /// Keys by name, separated by spaces ("F1 Esc ? y"), each delivered when the
    /// controller next waits for a key.
    void keys(std::string_view names);
    /// Keys delivered at a virtual time, or as soon as a condition holds.
    void keys_at(std::int64_t at_ms, std::string_view names);
    void keys_when(std::function<bool()> condition, std::string_view names);
    /// A text typed character by character, delivered at the next wait for a key.
    void type(std::string_view text);
    /// Raw PC key codes.
    void key_codes_raw(std::vector<int> codes);

    /// Runs the action on the controller until it returns, or until the controller
    /// waits for a key and the script is exhausted. Returns true when the action returned.
    bool run(const std::function<void(Controller&)>& action);

    /// The characters (as UTF-8) of an absolute screen rectangle, one line per row.
    std::string rectangle(int x1, int y1, int x2, int y2) const;
    /// The characters of a row segment.
    std::string text(int x, int y, int length) const;
    std::uint8_t attribute(int x, int y) const;
    std::uint8_t character(int x, int y) const;
    const std::vector<RecordedTone>& tones() const { return console_.tones(); }
    std::int64_t now_ms() const { return clock_.now_ms(); }

  private:
    VirtualClock clock_;
    BenchConsole console_{clock_};
    BenchLine line_{clock_};
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<SimulatedProgrammer> programmer_;
};

/// The attribute of a colour on black, for comparisons.
constexpr std::uint8_t on_black(int colour) {
    return static_cast<std::uint8_t>(colour);
}
constexpr std::uint8_t colours(int foreground, int background) {
    return static_cast<std::uint8_t>(background * 16 + foreground);
}

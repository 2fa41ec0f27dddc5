#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/virtual_clock.h"
#include "platform/console.h"

/// Thrown by the bench console when the controller waits for a key and the script has
/// nothing more to give: the scenario is over.
struct ScriptFinished {};

/// Thrown when the controller runs past the bench's virtual time limit without waiting
/// for a key (a hang in virtual time).
struct VirtualTimeLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RecordedTone {
    int frequency_hz;
    int duration_ms;
    std::int64_t at_ms;
    bool operator==(const RecordedTone&) const = default;
};

/// PC key codes of a key name: "F1".."F10", "Alt+F1".."Alt+F10", "Alt+X" (Alt with a
/// letter), "Esc", "Enter", "Space", "Backspace", "Tab", the arrows "Left", "Right", "Up",
/// "Down", "Home", "End", "PgUp", "PgDn", "Ins", "Del", or a single character. Unknown
/// names give an empty list.
std::vector<int> key_codes(std::string_view name);

/// A console in virtual time with scripted keys.
class BenchConsole : public Console {
  public:
    explicit BenchConsole(VirtualClock& clock) : clock_(clock) {}

    enum class Trigger { at_time, on_wait, when };
    struct ScriptedKeys {
        Trigger trigger;
        std::int64_t at_ms = 0;
        std::function<bool()> condition;
        std::vector<int> codes;
        /// When set, gives the codes at the moment the entry is delivered (in place of
        /// codes), for answers that depend on what the screen shows by then.
        std::function<std::vector<int>()> codes_when_due;
    };

    /// Adds keys to the script, in order: each entry waits for the one before it.
    void add_keys(ScriptedKeys entry) { script_.push_back(std::move(entry)); }

    /// What the controller's own work costs in virtual time: every key_pressed() call and
    /// every present() (each wait for a key or for time presents first) moves the clock
    /// on by so much, running line events and key triggers as a delay does.
    struct Costs {
        std::int64_t key_poll_us = 0;
        std::int64_t present_us = 0;
    };
    Costs costs;

    /// Holds the controller up once: the first time the condition holds when the
    /// controller calls key_pressed() or present() or writes a byte to a line that waits
    /// through wait_until_us (as on a Bench), the clock moves on by the stall before the
    /// call goes on; conditions that come true during a stall wait for the next call. Time passes
    /// as in a delay: the line keeps delivering into the device (not into the receive ring, which
    /// fills only when the controller next looks at it). Stalls are independent of each other and
    /// of the key script.
    void add_stall(std::function<bool()> condition, std::int64_t stall_ms);

    /// The controller waits until the time: a stall that is due is served first, then
    /// time passes as in delay_ms (clock events in order, key triggers after each, the
    /// time limit). The bench line waits for its transmitter through this.
    void wait_until_us(std::int64_t at_us);

    TextScreen& screen() override { return screen_; }
    const TextScreen& screen_view() const { return screen_; }
    bool key_pressed() override;
    int read_key() override;
    void delay_ms(int milliseconds) override;
    std::int64_t now_ms() override { return clock_.now_ms(); }
    CalendarTime local_time() override { return calendar_; }
    void tone(int frequency_hz, int duration_ms) override;
    void wait_for_input(int timeout_ms, int descriptor) override;
    void present() override;

    void set_local_time(const CalendarTime& time) { calendar_ = time; }
    const std::vector<RecordedTone>& tones() const { return tones_; }
    bool script_done() const { return script_.empty(); }
    int frames() const { return frames_; }
    /// Virtual milliseconds after which the run is stopped as hung.
    std::int64_t time_limit_ms = 24LL * 3600 * 1000;

  private:
    struct Stall {
        std::function<bool()> condition;
        std::int64_t stall_us;
    };

    void check_triggers(bool waiting_for_key);
    void deliver_front();
    void advance_to_us(std::int64_t at_us);
    void serve_stall();
    /// A stall that is due, then the cost of the call.
    void charge(std::int64_t cost_us);

    VirtualClock& clock_;
    TextScreen screen_;
    std::deque<int> keys_;
    std::deque<ScriptedKeys> script_;
    std::vector<Stall> stalls_;
    bool serving_stall_ = false;
    bool timed_entry_scheduled_ = false;
    CalendarTime calendar_{2026, 12, 22, 2, 9, 30, 0, 0};
    std::vector<RecordedTone> tones_;
    int frames_ = 0;
};

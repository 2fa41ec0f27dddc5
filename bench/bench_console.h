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
    };

    /// Adds keys to the script, in order: each entry waits for the one before it.
    void add_keys(ScriptedKeys entry) { script_.push_back(std::move(entry)); }

    TextScreen& screen() override { return screen_; }
    const TextScreen& screen_view() const { return screen_; }
    bool key_pressed() override;
    int read_key() override;
    void delay_ms(int milliseconds) override;
    std::int64_t now_ms() override { return clock_.now_ms(); }
    CalendarTime local_time() override { return calendar_; }
    void tone(int frequency_hz, int duration_ms) override;
    void wait_for_input(int timeout_ms, int descriptor) override;
    void present() override { ++frames_; }

    void set_local_time(const CalendarTime& time) { calendar_ = time; }
    const std::vector<RecordedTone>& tones() const { return tones_; }
    bool script_done() const { return script_.empty(); }
    int frames() const { return frames_; }
    /// Virtual milliseconds after which the run is stopped as hung.
    std::int64_t time_limit_ms = 24LL * 3600 * 1000;

  private:
    void check_triggers(bool waiting_for_key);
    void deliver_front();
    void advance_to_us(std::int64_t at_us);

    VirtualClock& clock_;
    TextScreen screen_;
    std::deque<int> keys_;
    std::deque<ScriptedKeys> script_;
    bool timed_entry_scheduled_ = false;
    CalendarTime calendar_{2026, 12, 22, 2, 9, 30, 0, 0};
    std::vector<RecordedTone> tones_;
    int frames_ = 0;
};

/*
 * Plays a scripted user in virtual time and charges the controller for the time it spends. Entries
 * wait in script_ until check_triggers finds the front one due and moves its codes to keys_, from
 * which read_key takes them one by one. Delays, stalls and call costs pass time through
 * advance_to_us, which runs clock events and looks at the script after each; read_key steps the
 * clock itself, event by event. A run that cannot go on ends with ScriptFinished or
 * VirtualTimeLimit.
 */
#include "bench/bench_console.h"

#include <cctype>
#include <utility>

#include "platform/key_codes.h"

namespace {

struct NamedKey {
    std::string_view name;
    std::vector<int> codes;
};

const std::vector<NamedKey>& named_keys() {
    static const std::vector<NamedKey> keys = {
        {"Esc", {Key::escape}},          {"Enter", {Key::enter}},   {"Space", {Key::space}},
        {"Backspace", {Key::backspace}}, {"Tab", {Key::tab}},       {"Left", {0, Key::left}},
        {"Right", {0, Key::right}},      {"Up", {0, Key::up}},      {"Down", {0, Key::down}},
        {"Home", {0, Key::home}},        {"End", {0, Key::end}},    {"PgUp", {0, Key::page_up}},
        {"PgDn", {0, Key::page_down}},   {"Ins", {0, Key::insert}}, {"Del", {0, Key::delete_key}},
    };
    return keys;
}

// 0 stands for no function key: "F11", "F1x" and a lone "F" all give it. "F10" builds up as 1,
// then 1 * 10 + 0 = 10.
int function_key_number(std::string_view name) {
    if (name.size() < 2 || name[0] != 'F') {
        return 0;
    }
    int number = 0;
    for (char digit : name.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(digit))) {
            return 0;
        }
        number = number * 10 + (digit - '0');
    }
    return number >= 1 && number <= 10 ? number : 0;
}

} // namespace

std::vector<int> key_codes(std::string_view name) {
    if (name.size() == 1) {
        return {static_cast<unsigned char>(name[0])};
    }
    for (const auto& key : named_keys()) {
        if (key.name == name) {
            return key.codes;
        }
    }
    if (const int number = function_key_number(name)) {
        return {0, Key::f1 + number - 1};
    }
    constexpr std::string_view alt = "Alt+";
    if (name.substr(0, alt.size()) == alt) {
        const auto rest = name.substr(alt.size());
        if (const int number = function_key_number(rest)) {
            return {0, Key::alt_f1 + number - 1};
        }
        if (rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
            return {0, alt_letter_scan_code(rest[0])};
        }
    }
    return {};
}

void BenchConsole::deliver_front() {
    auto entry = std::move(script_.front());
    script_.pop_front();
    // Lets the next at_time entry schedule its own wake-up; left set, it would get none.
    timed_entry_scheduled_ = false;
    if (entry.codes_when_due) {
        entry.codes = entry.codes_when_due();
    }
    keys_.insert(keys_.end(), entry.codes.begin(), entry.codes.end());
}

void BenchConsole::check_triggers(bool waiting_for_key) {
    while (!script_.empty()) {
        auto& front = script_.front();
        bool due = false;
        switch (front.trigger) {
        case Trigger::on_wait:
            // Asking for an empty keys_ holds back a second on_wait entry until the controller has
            // used up the codes of the first.
            due = waiting_for_key && keys_.empty();
            break;
        case Trigger::when:
            due = front.condition && front.condition();
            break;
        case Trigger::at_time:
            due = front.at_ms <= clock_.now_ms();
            if (!due && !timed_entry_scheduled_) {
                // The event gives a waiting controller a time to run towards (at_ms 50 becomes
                // 50,000 us); the flag keeps repeated checks from scheduling it again.
                timed_entry_scheduled_ = true;
                clock_.schedule(front.at_ms * 1000, [this] { check_triggers(false); });
            }
            break;
        }
        if (!due) {
            return;
        }
        deliver_front();
    }
}

void BenchConsole::advance_to_us(std::int64_t at_us) {
    while (true) {
        const auto next = clock_.next_event_us();
        if (!next || *next > at_us) {
            break;
        }
        clock_.run_next();
        check_triggers(false);
    }
    clock_.advance_to(at_us);
    check_triggers(false);
    if (clock_.now_ms() > time_limit_ms) {
        throw VirtualTimeLimit("the controller ran past the bench's time limit");
    }
}

void BenchConsole::add_stall(std::function<bool()> condition, std::int64_t stall_ms) {
    stalls_.push_back({std::move(condition), stall_ms * 1000});
}

void BenchConsole::serve_stall() {
    // A stall's own passing of time runs conditions that may ask for another stall: the
    // controller is already held, so they wait for its next call.
    if (serving_stall_) {
        return;
    }
    for (auto stall = stalls_.begin(); stall != stalls_.end(); ++stall) {
        if (stall->condition && stall->condition()) {
            const std::int64_t until = clock_.now_us() + stall->stall_us;
            // Taken off the list before time passes, so it cannot strike twice; until is worked
            // out first because erasing ends the entry's life.
            stalls_.erase(stall);
            // The destructor resets the flag even when advance_to_us throws.
            struct Serving {
                bool& flag;
                ~Serving() { flag = false; }
            };
            serving_stall_ = true;
            const Serving serving{serving_stall_};
            advance_to_us(until);
            return;
        }
    }
}

void BenchConsole::wait_until_us(std::int64_t at_us) {
    serve_stall();
    // A stall overlaps the wait instead of adding to it: with at_us 2083 and a stall from 0 to
    // 10,000 us, the call returns at 10,000.
    if (at_us > clock_.now_us()) {
        advance_to_us(at_us);
    }
}

void BenchConsole::charge(std::int64_t cost_us) {
    serve_stall();
    // The cost comes on top of a stall: one of 100 ms starting at 5 ms and a poll of 1 ms end at
    // 106 ms.
    if (cost_us > 0) {
        advance_to_us(clock_.now_us() + cost_us);
    }
}

bool BenchConsole::key_pressed() {
    charge(costs.key_poll_us);
    check_triggers(false);
    return !keys_.empty();
}

void BenchConsole::present() {
    ++frames_;
    charge(costs.present_us);
}

int BenchConsole::read_key() {
    present();
    while (true) {
        check_triggers(true);
        if (!keys_.empty()) {
            const int code = keys_.front();
            keys_.pop_front();
            return code;
        }
        if (script_.empty()) {
            throw ScriptFinished{};
        }
        // An at_time entry has its event on the clock and an on_wait entry would have been
        // delivered above, so with no event left the front entry is a when entry.
        if (!clock_.run_next()) {
            throw VirtualTimeLimit("the script waits for a condition that can no longer hold");
        }
        if (clock_.now_ms() > time_limit_ms) {
            throw VirtualTimeLimit("the controller ran past the bench's time limit");
        }
    }
}

void BenchConsole::delay_ms(int milliseconds) {
    present();
    advance_to_us(clock_.now_us() + static_cast<std::int64_t>(milliseconds) * 1000);
}

void BenchConsole::tone(int frequency_hz, int duration_ms) {
    tones_.push_back({frequency_hz, duration_ms, clock_.now_ms()});
    delay_ms(duration_ms);
}

void BenchConsole::wait_for_input(int timeout_ms, int /*descriptor*/) {
    present();
    check_triggers(true);
    if (!keys_.empty()) {
        return;
    }
    const auto next = clock_.next_event_us();
    if (timeout_ms < 0) {
        if (next) {
            advance_to_us(*next);
            return;
        }
        if (script_.empty()) {
            throw ScriptFinished{};
        }
        throw VirtualTimeLimit("the controller waits without limit for a condition that can "
                               "no longer hold");
    }
    const std::int64_t deadline = clock_.now_us() + static_cast<std::int64_t>(timeout_ms) * 1000;
    // Whatever the event is, the wait ends with it: from time 0 with a time-out of 10 ms, an event
    // at 2083 us ends it there, while one at 12,000 us leaves the deadline of 10,000.
    if (next && *next <= deadline) {
        advance_to_us(*next);
        return;
    }
    if (script_.empty() && !next) {
        // Nothing can ever arrive: the scenario is over.
        throw ScriptFinished{};
    }
    // Also reached without an event when a when entry remains, since its condition may come true
    // as the clock moves.
    advance_to_us(deadline);
}

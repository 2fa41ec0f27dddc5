#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/console.h"

/// A console without a terminal, for runs that a script starts: the controller draws
/// into the screen model, which is never shown; the clock is real and monotonic; waits
/// block in the kernel. Keys come only from the queue, from an interrupt and from the
/// answerer:
/// - `queue_keys` codes are read first, in order;
/// - after `catch_interrupt`, the first SIGINT, SIGTERM or SIGHUP becomes one Esc (what
///   the screen's abort key does), delivered at the next key look, and ending_signal()
///   names it; a second one ends the process at once with the default action, after
///   removing a temporary file being saved and putting the serial ports' settings back
///   (an ignored TERM or HUP stays ignored);
/// - when the controller reads a key and none is queued, `answer` gives it (it may look
///   at the screen to tell which question is asked). Without an answerer the key is Esc,
///   so nothing ever waits for a person who is not there.
/// Tones are silent but still take their time. `at_wait_point` runs at every place where
/// a terminal console would show the screen (progress is drawn from there).
class HeadlessConsole : public Console {
  public:
    HeadlessConsole() = default;
    HeadlessConsole(const HeadlessConsole&) = delete;
    HeadlessConsole& operator=(const HeadlessConsole&) = delete;
    /// Puts the signal dispositions back as they were when catch_interrupt ran.
    ~HeadlessConsole() override;

    TextScreen& screen() override { return screen_; }
    bool key_pressed() override;
    int read_key() override;
    void delay_ms(int milliseconds) override;
    std::int64_t now_ms() override;
    CalendarTime local_time() override;
    void tone(int frequency_hz, int duration_ms) override;
    /// A negative timeout waits without limit (an interrupt still ends the wait).
    void wait_for_input(int timeout_ms, int descriptor) override;
    void present() override;

    void queue_keys(std::initializer_list<int> codes);
    /// Installs the SIGINT, SIGTERM and SIGHUP handlers (one console at a time). False when
    /// it could not.
    bool catch_interrupt();
    /// True once a SIGINT, SIGTERM or SIGHUP has arrived since catch_interrupt.
    bool interrupted() const;
    int ending_signal() const override;

    std::function<int()> answer;
    std::function<void()> at_wait_point;

  private:
    void take_interrupt();

    TextScreen screen_;
    std::deque<int> keys_;
    bool interrupt_delivered_ = false;
    bool catching_ = false;
    struct sigaction saved_interrupt_ {};
    struct sigaction saved_terminating_[2]{};
};

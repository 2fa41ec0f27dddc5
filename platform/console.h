#pragma once

#include <cstdint>

#include "platform/text_screen.h"

/// Local calendar time, as the DOS clock and calendar services gave it.
struct CalendarTime {
    int year = 1980;
    int month = 1; // 1..12
    int day = 1;
    int weekday = 0; // 0 Sunday .. 6 Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
    int utc_offset_minutes = 0; // local time less UTC (east positive)
};

/// Everything the controller's logic needs from the machine it runs on: the text screen,
/// the keyboard, the clock and calendar, the speaker and the wait for input. The terminal
/// console runs it on a real terminal in real time; the bench console runs it in virtual
/// time for tests. Logic never sleeps, reads the clock or touches a descriptor itself.
class Console {
  public:
    virtual ~Console() = default;

    /// The screen model that the controller draws into. The console shows it at its wait
    /// points (key reads, delays, waits).
    virtual TextScreen& screen() = 0;

    /// True when a key code is waiting; never blocks and never consumes the key.
    virtual bool key_pressed() = 0;
    /// Takes the next key code, waiting for one without using the processor. An extended
    /// key arrives as 0 followed by its scan code on the next call.
    virtual int read_key() = 0;

    /// Waits the given time (the screen is shown first).
    virtual void delay_ms(int milliseconds) = 0;
    /// Monotonic milliseconds since an arbitrary start.
    virtual std::int64_t now_ms() = 0;
    /// The local date and time.
    virtual CalendarTime local_time() = 0;

    /// Sounds the speaker; the duration still counts as a delay.
    virtual void tone(int frequency_hz, int duration_ms) = 0;

    /// Returns when a key may be waiting, when the descriptor (or, on the bench, the
    /// simulated line) may have data, or after the timeout, whichever comes first; never
    /// spins. A negative descriptor means the keyboard alone; a negative timeout (no_timeout)
    /// waits without limit, so that an idle program does not wake at all.
    virtual void wait_for_input(int timeout_ms, int descriptor) = 0;
    static constexpr int no_timeout = -1;

    /// Shows the screen now.
    virtual void present() = 0;

    /// The signal (SIGINT, SIGTERM or SIGHUP) that asked the program to end, 0 while none
    /// has. From then on the console reads Esc for every key, so that a transfer under way
    /// ends as the abort key ends it; the program is expected to close the line in order
    /// and then end on that signal.
    virtual int ending_signal() const { return 0; }
};

#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/system_error.h"

/// The console on the terminal the program runs in (standard input and output).
///
/// While open, the terminal is in raw mode (no echo, no line editing, no flow control;
/// the interrupt keys still raise their signals) on the alternate screen with the
/// hardware cursor hidden, autowrap off and xterm told to send Alt as ESC. The screen is
/// shown at the wait points (read_key, key_pressed, delay_ms, wait_for_input, tone,
/// present) with one write() for each frame.
///
/// The first SIGINT, SIGTERM or SIGHUP (or the terminal hanging up) asks for an orderly
/// end: ending_signal() names it, every key reads as Esc, and waits for input return at
/// once, so the program can end a transfer as the abort key does and close the line; if
/// screens go on asking for keys regardless, the program ends after ending_key_limit of
/// them. A second such signal ends the program at once.
///
/// The terminal is put back as it was by restore() or the destructor, and on a second
/// SIGINT, SIGTERM or SIGHUP, on SIGQUIT (then the signal takes its default action) and on
/// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; those signals also put the open serial
/// ports back as they were before the program opened them. SIGTSTP restores the terminal and stops;
/// on SIGCONT raw mode and the alternate screen come back with a full repaint. While the terminal
/// is smaller than 80 x 25 a notice asking to enlarge it replaces the picture; the program runs on,
/// but keys typed while the notice is shown are dropped, and once the terminal is large enough the
/// screen is repainted.
///
/// One console at a time: the signal handlers share its state.
class TerminalConsole : public Console {
  public:
    /// Takes over the terminal. Fails when standard input or output is not a terminal,
    /// or when the terminal cannot be switched to raw mode. The escape delay for a lone
    /// Esc is MORVEX_ESCDELAY milliseconds when set (0 to 10000), else 50.
    static Result<std::unique_ptr<TerminalConsole>> open();

    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;
    /// Restores the terminal if restore() has not run yet.
    ~TerminalConsole() override;

    /// Puts the terminal back as it was (termios, normal screen, cursor shown, SGR 0), the
    /// picture cleared first so that a terminal without an alternate screen keeps none, and
    /// removes the signal handlers. Afterwards nothing is drawn and no key is read (read_key
    /// gives Esc; delays and waits for the descriptor still wait); what the program prints to
    /// standard output then lands on the normal screen. Safe to call twice.
    void restore();

    TextScreen& screen() override { return screen_; }
    bool key_pressed() override;
    int read_key() override;
    void delay_ms(int milliseconds) override;
    std::int64_t now_ms() override;
    CalendarTime local_time() override;
    void tone(int frequency_hz, int duration_ms) override;
    /// A negative timeout waits without limit. Waits end within microseconds of their
    /// deadline.
    void wait_for_input(int timeout_ms, int descriptor) override;
    void present() override;
    int ending_signal() const override;

  private:
    /// Key reads answered with Esc after an orderly signal before the program ends at once.
    static constexpr int ending_key_limit = 16;

    TerminalConsole(int escape_delay_ms, const termios& saved, int pipe_read);

    /// Waits until deadline_ns on the monotonic clock (negative: no limit, but never past
    /// the key decoder's deadline) for terminal bytes, a signal or the descriptor; feeds
    /// the decoder. Returns whether the descriptor is ready.
    bool pump(std::int64_t deadline_ns, int descriptor);
    void read_terminal();
    void handle_signals();
    void check_size();
    void write_all(std::string_view bytes);
    void terminal_lost();
    /// Restores the terminal and the ports and ends on the orderly signal.
    [[noreturn]] void end_now();

    TextScreen screen_;
    KeyDecoder decoder_;
    Renderer renderer_;
    termios raw_{};
    int pipe_read_ = -1;
    bool too_small_ = false;
    bool restored_ = false;
    bool terminal_gone_ = false;
    int keys_read_while_ending_ = 0;
};

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

/// Turns the bytes a terminal sends for the keyboard into PC key codes: ASCII for ordinary
/// keys, 0 followed by the scan code for extended keys (platform/key_codes.h). It knows
/// the sequences of xterm, VTE terminals, tmux, GNU screen and the Linux console without
/// looking at TERM. A pure parser: the caller feeds bytes with the time they arrived and
/// tells it when time has passed; it never reads a clock or a descriptor.
///
/// An ESC starts a sequence. If nothing completes it within the escape delay it resolves:
/// ESC alone is the Esc key; anything longer (ESC [ or ESC O included) was cut off and is
/// dropped, never typed. Complete sequences that mean no PC key are dropped whole.
/// Characters that arrive as UTF-8 become their code page 437 byte when they have one.
/// A NUL byte (Ctrl+Space) is dropped: a 0 code is only ever the first half of an
/// extended key.
class KeyDecoder {
  public:
    explicit KeyDecoder(int escape_delay_ms = 50);

    /// Feeds one byte that arrived at now_ms. A pending sequence whose deadline has passed
    /// by then is resolved first.
    void push(std::uint8_t byte, std::int64_t now_ms);
    /// Resolves a pending sequence when its deadline has been reached.
    void on_timeout(std::int64_t now_ms);
    /// When a pending sequence must be resolved; empty when nothing is pending.
    std::optional<std::int64_t> deadline() const;

    bool has_key() const { return !codes_.empty(); }
    /// Takes the oldest decoded code; only valid while has_key().
    int take_key();

  private:
    enum class State { ground, escape, csi, csi_bracket, ss3, utf8 };

    void push_ground(std::uint8_t byte);
    void push_escape(std::uint8_t byte);
    void push_sequence(std::uint8_t byte);
    void push_csi_bracket(std::uint8_t byte);
    void push_utf8(std::uint8_t byte);
    void finish_csi(char final_byte);
    void finish_ss3(char final_byte);
    void emit_extended(int scan_code);
    void emit_function_key(int number, int modifier);
    void reset();

    int escape_delay_ms_;
    std::deque<int> codes_;
    State state_ = State::ground;
    std::int64_t last_byte_ms_ = 0;
    std::string parameters_;
    bool overlong_ = false;
    bool after_cr_ = false;
    char32_t utf8_point_ = 0;
    int utf8_remaining_ = 0;
};

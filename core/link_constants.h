#pragma once

#include <string_view>

// What controller and programmer agree on, shared by the controller and the simulator.
namespace Link {

/// The programmer's answer to " IM CLEVER " when it serves one socket (10 characters).
inline constexpr std::string_view single_answer = "PROG READY";
/// The answer when it serves several sockets at once, gang mode (9 characters).
inline constexpr std::string_view gang_answer = "GANG PROG";

inline constexpr std::string_view release_fail = " RELEASEFAIL ";
inline constexpr std::string_view identify = " IM CLEVER ";
inline constexpr std::string_view led_status = "LEDSTATUS";
inline constexpr std::string_view address = " ADDRESS";
inline constexpr std::string_view hold_fail = " HOLDFAIL ";
inline constexpr std::string_view no_ident = " NO IDENT ";
inline constexpr std::string_view no_ident_recovery = " NO IDENT";
inline constexpr std::string_view goodbye = "GOODBYE";
inline constexpr std::string_view command_prefix = " NORLAKE SC";
inline constexpr std::string_view end_record = ":00000001FF";
inline constexpr std::string_view recovery_end_record = " :00000001FF ";

/// The line to the programmer: 4800 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr int baud = 4800;

inline constexpr char escape = 0x1B;
inline constexpr char xon = 0x11;
inline constexpr char xoff = 0x13;
inline constexpr char end_of_text = 0x1A;

} // namespace Link

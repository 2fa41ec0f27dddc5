#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/controller.h"

// The controller's end of the text protocol: commands out, replies in, the identification
// handshake. The programmer's unsolicited reset
// report is watched for in reset_check.h, above the status reports. No exchange waits for an
// acknowledgement; each is paced by fixed delays and by looking at the receive ring.

/// Longest reply the controller keeps; the rest of a longer one is discarded.
inline constexpr std::size_t reply_limit = 255;

/// True when the programmer's text holds the word anywhere in it.
inline bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

/// Sends the text; a transmit time-out is not reported (the command's own ok flag is
/// dropped). For every command whose sending nothing judges: the handshake, " ADDRESS",
/// the single ESC, " RELEASEFAIL ", " HOLDFAIL " and the operations' unjudged lines.
void send_command(Controller& ctl, std::string_view text);

/// Takes what the programmer has sent and is waiting in the receive ring, at most 255
/// characters; never waits. An empty ring gives "" with nothing sent and nothing flushed.
/// Otherwise the ring is emptied, and one ESC is sent first when link_status is fail and
/// the text holds ":10" (the start of a 16-byte data record: a read still streaming).
std::string collect_reply(Controller& ctl);

/// " NORLAKE SC" + the wire name of the selected device + the word, with nothing between.
std::string command_line(const Controller& ctl, std::string_view word);

/// Identifies the programmer (" RELEASEFAIL ", 150 ms, " IM CLEVER ", 500 ms): decides
/// programmer_linked and gang_mode afresh; when linked, firmware_revision becomes 120 and
/// link_status ready. A silent programmer leaves link_status and firmware_revision as they
/// were. Draws or erases the gang banner and flushes the ring.
void handshake(Controller& ctl);

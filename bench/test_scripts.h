#pragma once

// Test support for scenario tests of the protocol and the shell: a programmer that answers
// fixed commands with fixed texts, and the capture of a help window as it is shown.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "core/device_catalogue.h"

struct ScriptedReply {
    std::string command;
    std::string reply;
};

/// Makes the programmer answer: when what the PC has sent ends with the command of the
/// first unused entry that matches, its reply starts 5 ms after the command's last byte
/// arrived, and the entry is used up. A command without an entry gets no answer.
inline void answer_commands(Bench& bench, std::vector<ScriptedReply> replies) {
    BenchLine& line = bench.line();
    std::vector<bool> used(replies.size());
    line.peer = [&line, heard = std::string(), replies = std::move(replies),
                 used = std::move(used)](std::uint8_t byte, std::int64_t time_us) mutable {
        heard.push_back(static_cast<char>(byte));
        for (std::size_t index = 0; index < replies.size(); ++index) {
            const std::string& command = replies[index].command;
            if (used[index] || heard.size() < command.size() ||
                heard.compare(heard.size() - command.size(), command.size(), command) != 0) {
                continue;
            }
            used[index] = true;
            line.send(replies[index].reply, time_us + 5000);
            return;
        }
    };
}

/// Closes the next help window (upper-left placement) with the key, keeping the text of
/// its nine rows in `shown`.
inline void close_help_with(Bench& bench, std::string_view key, std::string& shown) {
    bench.keys_when(
        [&bench, &shown] {
            if (bench.text(21, 2, 6) != " Help ") {
                return false;
            }
            shown = bench.rectangle(3, 3, 47, 11);
            return true;
        },
        key);
}

/// The times at which the PC's bytes finished crossing the line, in microseconds.
inline std::vector<std::int64_t> pc_byte_times(Bench& bench) {
    std::vector<std::int64_t> times;
    for (const auto& entry : bench.line().transcript()) {
        if (entry.direction == WireDirection::pc_to_programmer) {
            times.push_back(entry.time_us);
        }
    }
    return times;
}

/// Opens COM1 at the line rate, as the port chooser leaves it.
inline void open_line(Bench& bench) {
    bench.controller().port.open_port(1, 4800, 'N', 8, 1);
}

/// The set-up of an operation test: the line open, the controller set for the device as the
/// device chooser leaves it, the programmer answering, and a blank part of that type in its
/// socket, which is returned.
inline SocketDevice& answering_programmer(Bench& bench, int device) {
    open_line(bench);
    ControllerState& state = bench.state();
    state.device = static_cast<std::int16_t>(device);
    state.bit_verify_supported = device_supports_bit_verify(DeviceNumber::of(device));
    state.link_status = LinkStatus::ready;
    return bench.programmer().insert(device_info(DeviceNumber::of(device)).name);
}

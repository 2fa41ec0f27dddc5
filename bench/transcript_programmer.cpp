/*
 * Drives the replay in virtual time: each PC byte and each expired timer is handed to it, then
 * pump() sends its answers down the line and puts its next deadline on the clock.
 */
#include "bench/transcript_programmer.h"

TranscriptProgrammer::TranscriptProgrammer(BenchLine& line, VirtualClock& clock,
                                           Transcript transcript, ReplaySettings settings)
    : line_(line), clock_(clock), replay_(std::move(transcript), settings) {
    line_.peer = [this](std::uint8_t byte, std::int64_t time_us) {
        replay_.receive(byte, time_us);
        pump();
    };
    replay_.power_on(clock_.now_us());
    pump();
}

TranscriptProgrammer::~TranscriptProgrammer() {
    line_.peer = nullptr;
}

void TranscriptProgrammer::pump() {
    for (const auto& output : replay_.take_output()) {
        line_.send(output.bytes, output.at_us);
    }
    const auto next = replay_.next_timer_us();
    // pump() runs after every byte, so a deadline already on the clock must not be queued again.
    if (!next || scheduled_us_.count(*next) != 0) {
        return;
    }
    scheduled_us_.insert(*next);
    // The clock cannot cancel an event, so this one checks alive_ before touching the object.
    clock_.schedule(*next, [this, alive = std::weak_ptr<bool>(alive_), at = *next] {
        if (!alive.expired()) {
            scheduled_us_.erase(at);
            replay_.advance(clock_.now_us());
            pump();
        }
    });
}

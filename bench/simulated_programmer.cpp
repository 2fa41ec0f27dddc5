/*
 * Joins the programmer model to the bench's line and clock. Bytes from the PC enter the model
 * through the line's peer callback, and after each one pump() passes the model's output to the
 * line and puts its next timer on the clock. When that timer fires, on_timer() advances the model
 * and pumps again, so the cycle keeps itself going.
 */
#include "bench/simulated_programmer.h"

SimulatedProgrammer::SimulatedProgrammer(BenchLine& line, VirtualClock& clock,
                                         ModelSettings settings)
    : line_(line), clock_(clock), model_(settings) {
    model_.settings().byte_time_us = line_.byte_time_us();
    line_.peer = [this](std::uint8_t byte, std::int64_t time_us) {
        // The PC may have changed the rate since the last byte.
        model_.settings().byte_time_us = line_.byte_time_us();
        model_.receive(byte, time_us);
        pump();
    };
}

SimulatedProgrammer::~SimulatedProgrammer() {
    line_.peer = nullptr;
}

SocketDevice& SimulatedProgrammer::insert(std::string_view name) {
    // A name that is not in the catalogue puts in part_types[3].
    const PartType* type = part_type_by_name(name);
    model_.insert(SocketDevice::blank(type != nullptr ? *type : part_types[3]));
    return model_.socket();
}

void SimulatedProgrammer::power_on() {
    model_.power_on(clock_.now_us());
    pump();
}

void SimulatedProgrammer::set_silent(bool silent) {
    model_.set_silent(silent, clock_.now_us());
    pump();
}

void SimulatedProgrammer::pump() {
    for (const auto& output : model_.take_output()) {
        line_.send(output.bytes, output.at_us);
    }
    const auto next = model_.next_timer_us();
    if (!next || scheduled_us_.count(*next) != 0) {
        return;
    }
    // One event per instant; an earlier one that finds nothing due merely reschedules.
    scheduled_us_.insert(*next);
    clock_.schedule(*next, [this, alive = std::weak_ptr<bool>(alive_), at = *next] {
        // The event holds a plain this and can outlive the object, so alive_, which goes with the
        // object, is checked before any member is touched.
        if (!alive.expired()) {
            on_timer(at);
        }
    });
}

void SimulatedProgrammer::on_timer(std::int64_t at_us) {
    // Forgotten before pump() runs, which would otherwise take a next timer at this same instant
    // as already scheduled and skip it.
    scheduled_us_.erase(at_us);
    model_.advance(clock_.now_us());
    pump();
}

/*
 * Keeps events sorted by time and then by a running number, and moves the present time forward as
 * they run.
 */
#include "bench/virtual_clock.h"

#include <utility>

void VirtualClock::schedule(std::int64_t at_us, std::function<void()> event) {
    // An event set for the past is due now, behind those already waiting for this instant.
    if (at_us < now_us_) {
        at_us = now_us_;
    }
    events_.emplace(std::make_pair(at_us, sequence_++), std::move(event));
}

std::optional<std::int64_t> VirtualClock::next_event_us() const {
    if (events_.empty()) {
        return std::nullopt;
    }
    return events_.begin()->first.first;
}

void VirtualClock::advance_to(std::int64_t at_us) {
    // The map is looked at afresh each round, so events added by a running event also run if due
    // by at_us.
    while (!events_.empty() && events_.begin()->first.first <= at_us) {
        run_next();
    }
    if (at_us > now_us_) {
        now_us_ = at_us;
    }
}

bool VirtualClock::run_next() {
    if (events_.empty()) {
        return false;
    }
    auto first = events_.begin();
    if (first->first.first > now_us_) {
        now_us_ = first->first.first;
    }
    // The event leaves the map before it runs, because it may itself schedule others or run the
    // next one.
    auto event = std::move(first->second);
    events_.erase(first);
    event();
    return true;
}

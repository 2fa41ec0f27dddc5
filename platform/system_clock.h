#pragma once

#include <cstdint>

#include "platform/console.h"

/// Nanoseconds on the monotonic clock, from an arbitrary start.
std::int64_t monotonic_ns();

/// The local date and time now, to the hundredth of a second.
CalendarTime local_calendar_time();

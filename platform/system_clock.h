#pragma once

#include <cstdint>
#include <ctime>

#include "platform/console.h"

/// Nanoseconds on the monotonic clock, from an arbitrary start.
std::int64_t monotonic_ns();

/// A count of nanoseconds (0 or more) as a timespec.
timespec timespec_of(std::int64_t nanoseconds);

/// The local date and time now, to the hundredth of a second, with its offset from UTC.
CalendarTime local_calendar_time();

/*
 * Reads the system's monotonic and real-time clocks and converts between timespec and plain
 * numbers, keeping no state.
 */
#include "platform/system_clock.h"

#include <ctime>

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec timespec_of(std::int64_t nanoseconds) {
    timespec value{};
    // 1500000000 splits into 1 second and 500000000 nanoseconds.
    value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return value;
}

CalendarTime local_calendar_time() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // The tm structure counts years from 1900 and months from 0. 987654321 ns become 98
    // hundredths, and an offset of 19800 seconds becomes 330 minutes.
    return CalendarTime{local.tm_year + 1900,
                        local.tm_mon + 1,
                        local.tm_mday,
                        local.tm_wday,
                        local.tm_hour,
                        local.tm_min,
                        local.tm_sec,
                        static_cast<int>(now.tv_nsec / 10000000),
                        static_cast<int>(local.tm_gmtoff / 60)};
}

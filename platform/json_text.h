#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

/// A JSON string of the text: the text's valid UTF-8 is kept as it is; each byte that is
/// no part of a valid UTF-8 sequence (a name in a legacy code page), and every control
/// character, becomes \u00XX of its value; quote and backslash are escaped.
std::string json_string(std::string_view text);

/// ISO 8601 with the UTC offset: 2026-12-22T09:30:00+01:00.
std::string iso_time_text(const CalendarTime& at);

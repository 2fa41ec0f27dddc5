#pragma once

#include <optional>
#include <string>

#include "operations/serial_numbers.h"
#include "platform/system_error.h"

/// The --serial-* words of a command line as given, and what else they depend on.
struct SerialOptionWords {
    std::optional<std::string> at, format, start, step, series;
    bool database = false;  // --production-db was given
    bool allowed = false;   // the subcommand programs parts (auto, program)
    std::string image_file; // the series' name when none is given, without its folder
};

/// Where a series that --serial-series does not name comes from: the image file of the
/// words, or the file in the buffer when a run begins (the full screen loads its files
/// later), which leaves SerialSettings::series empty.
enum class SeriesDefault { image_file, loaded_file };

/// What the words mean (nothing when none is given), or the usage error: they need a
/// subcommand that programs, --serial-at and --serial-format; --production-db needs them.
Result<std::optional<SerialSettings>>
read_serial_options(const SerialOptionWords& options,
                    SeriesDefault series_default = SeriesDefault::image_file);

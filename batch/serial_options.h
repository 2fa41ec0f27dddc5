#pragma once

#include <optional>
#include <string>

#include "operations/serial_numbers.h"

/// The --serial-* words of a command line as given, and what else they depend on.
struct SerialOptionWords {
    std::optional<std::string> at, format, start, step, series;
    bool database = false;  // --production-db was given
    bool allowed = false;   // the subcommand programs parts (auto, program)
    std::string image_file; // the series' name when none is given, without its folder
};

/// What the words mean, or what is wrong with them ("" when nothing is): they need a
/// subcommand that programs, --serial-at and --serial-format; --production-db needs them.
/// Sets serial only when they are given and right.
std::string read_serial_options(const SerialOptionWords& words,
                                std::optional<SerialSettings>& serial);

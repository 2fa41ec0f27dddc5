#pragma once

#include <string>

#include "batch/batch_options.h"

/// Reads the --serial-* words of a parsed command line into options.serial and says
/// what is wrong with them, or "" when nothing is: they belong to auto and program,
/// need --serial-at and --serial-format, and --production-db needs them.
std::string serial_options_problem(BatchOptions& options);

#pragma once

#include <memory>

#include "core/part_image.h"
#include "core/serial_store.h"
#include "operations/production_log.h"
#include "operations/serial_numbers.h"

/// The serial numbers F5 gives from the store, for the settings the start-up options
/// name: attach it as ctl.part_image while both live. Each F5 checks the field against the
/// buffer as then loaded and, with no series named, takes the loaded file's name.
std::unique_ptr<PartImage> screen_serial_numbers(SerialStore& store, const SerialSettings& settings,
                                                 ProductionLogSources sources);

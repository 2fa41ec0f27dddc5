/*
 * Moves the log sources into a new SerialNumbers and hands it out as a PartImage.
 */
#include "shell/screen_serial_numbers.h"

#include <utility>

std::unique_ptr<PartImage> screen_serial_numbers(SerialStore& store, const SerialSettings& settings,
                                                 ProductionLogSources sources) {
    return std::make_unique<SerialNumbers>(store, settings, std::move(sources));
}

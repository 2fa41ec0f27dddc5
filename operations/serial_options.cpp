/*
 * Turns the words of the serial options into settings, or into a refusal that quotes what was
 * typed. With no serial option given the result is an empty optional, meaning no numbering, unless
 * a database was named, which is refused. The checks go from the command as a whole to the single
 * values, and the first that fails is the one reported.
 */
#include "operations/serial_options.h"
#include "platform/ascii_text.h"

#include <cerrno>
#include <utility>

namespace {

Error refused(std::string what) {
    return Error{EINVAL, std::move(what)};
}

} // namespace

Result<std::optional<SerialSettings>> read_serial_options(const SerialOptionWords& options,
                                                          SeriesDefault series_default) {
    // The database is left out here, since naming one does not by itself ask for numbers.
    const bool any =
        options.at || options.format || options.start || options.step || options.series;
    if (!any) {
        if (options.database) {
            return refused("--production-db needs the serial options (--serial-at ADDR "
                           "--serial-format FORMAT)");
        }
        return std::optional<SerialSettings>();
    }
    // The options given, so that a refusal names what the user typed.
    std::string given;
    // The names come in this fixed order, whatever order they were typed in, for example
    // "--serial-at, --serial-step".
    for (const auto& [word, name] : {std::pair{options.at.has_value(), "--serial-at"},
                                     std::pair{options.format.has_value(), "--serial-format"},
                                     std::pair{options.start.has_value(), "--serial-start"},
                                     std::pair{options.step.has_value(), "--serial-step"},
                                     std::pair{options.series.has_value(), "--serial-series"}}) {
        if (word) {
            given += (given.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!options.allowed) {
        return refused(given + ": the serial options belong to morvex auto and morvex program");
    }
    if (!options.at || !options.format) {
        return refused("serial numbers need both --serial-at ADDR and --serial-format FORMAT, "
                       "not only " +
                       given);
    }
    SerialSettings serial;
    std::string address = *options.at;
    // One prefix at most is taken off, so 0x0FF0, $0FF0 and 0FF0 all give 4080.
    if (address.rfind("0x", 0) == 0 || address.rfind("0X", 0) == 0) {
        address.erase(0, 2);
    } else if (address.rfind('$', 0) == 0) {
        address.erase(0, 1);
    }
    const auto number = whole_number(address, 16);
    // Checks only for a 16-bit address. Whether the field fits the device's ROM is asked later,
    // through placement_refusal, when the device is known.
    if (!number || *number < 0 || *number > 0xFFFF) {
        return refused("--serial-at takes a hexadecimal address, e.g. 0FF0, not " + *options.at);
    }
    serial.address = static_cast<int>(*number);
    const auto format = parse_serial_format(*options.format);
    if (!format) {
        return refused("--serial-format takes le16, le32, be32, bcd8 or ascii8, not " +
                       *options.format);
    }
    serial.format = *format;
    if (options.start) {
        // A word that is no number becomes -1 and so shares the refusal of negative values. The
        // default start is 1, so that refusal is reached only when the option was given and can be
        // quoted.
        serial.start = whole_number(*options.start).value_or(-1);
    }
    if (serial.start < 0) {
        return refused("--serial-start takes a whole number, 0 or more, not " + *options.start);
    }
    if (options.step) {
        // Works the same way with 0, as a step has to be at least 1.
        serial.step = whole_number(*options.step).value_or(0);
    }
    if (serial.step < 1) {
        return refused("--serial-step takes a whole number, 1 or more, not " + *options.step);
    }
    // A series given on the command line wins, even an empty one; the image's file name is used
    // only when the option is absent.
    serial.series = options.series.value_or(series_of_image(options.image_file));
    // With another default an empty series is let through, and SerialNumbers::begin then names it
    // after the file in the buffer.
    if (serial.series.empty() && series_default == SeriesDefault::image_file) {
        return refused("--serial-series NAME is needed: the image has no file name");
    }
    return std::optional<SerialSettings>(serial);
}

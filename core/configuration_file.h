#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/controller_state.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"

/// The configuration file, found whatever its case in the working directory.
inline constexpr std::string_view configuration_file_name = "MORVEX2.CFG";

/// The file is a file of records of this many bytes; only the first is used.
inline constexpr std::size_t configuration_record_size = 265;

/// A file larger than this is no configuration file the controller wrote (it writes one
/// record): it counts as missing, as a directory, a FIFO or an unreadable file does.
inline constexpr std::size_t largest_configuration_file = 64 * 1024;

/// The record as the file holds it, little-endian without padding: startup_port,
/// startup_device and exit_setting as signed 16-bit integers at 0, 2 and 4; at 6 the
/// start-up hex file as a length byte and 255 character bytes (those after the name are
/// written as zeros); at 262, 263 and 264 verify_all_locations, prompt_on_exit and
/// encryption_enabled as bytes 0 or 1. A name longer than 255 characters keeps its first
/// 255.
std::string encode_configuration(const Configuration& config);

/// The first record of the bytes of a file. Empty when the bytes are shorter than one
/// record, or when a value is out of range: startup_port above port_count or below 0,
/// startup_device outside 0..5, exit_setting outside 0..12, a flag byte other than 0 or 1.
/// Bytes after the first record are not looked at.
std::optional<Configuration> decode_configuration(std::string_view bytes, int port_count);

/// The configuration file's first record, or the default record when the file is missing,
/// does not open, is not a regular file, or holds no valid record.
Configuration read_configuration_file(int port_count);

/// Writes config as the configuration file's only record, as write_whole_file writes: the
/// old file is replaced only by a complete new one, and a file the user may not write is
/// refused.
Status write_configuration_file(const Configuration& config,
                                FileOperations& files = system_file_operations());

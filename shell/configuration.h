#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/controller.h"
#include "platform/atomic_file.h"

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

/// Sets the initial values of a fresh start: an empty code buffer, the cursor hidden, a
/// cleared encryption buffer, every flag and text at its initial value; then loads and
/// applies the configuration, and applies ctl.arguments when there are any.
void initialise_state(Controller& ctl);

/// config from the configuration file's first record, or the default record when the
/// file is missing, does not open, is not a regular file, or holds no valid record.
void load_configuration(Controller& ctl);

/// The start-up settings of config into the selection: a start-up port or device fixes
/// port or device and confirms it; a start-up hex file that opens becomes hex_file_name
/// and makes it ready.
void apply_configuration(Controller& ctl);

/// The DOS-style arguments of ctl.arguments, first to last, each upper-cased: one holding
/// ".HEX" names the hex file; one holding "/COM" preselects the port of the digit after
/// it (1 when there is no digit; a digit of 0 or beyond port_count is limited to 1 or
/// port_count); a device name preselects that device; "/C" clears port_confirmed and
/// device_confirmed so that both choosers ask. Then a named hex file that does not open is
/// dropped, and hex_file_ready says whether hex_file_name opens (a name no argument
/// replaced keeps the hex_file_ready it came with, so it is not opened again); the
/// configuration's start-up file therefore still loads after "/C".
void apply_command_line(Controller& ctl);

/// Writes config as the configuration file's only record (as write_whole_file writes:
/// the old file is replaced only by a complete new one, and a file the user may not
/// write is refused). Failures are not reported.
void save_configuration(Controller& ctl, FileOperations& files = system_file_operations());

/// Whether the named file opens for reading as a text file.
bool test_hex_file(std::string_view name);

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/configuration_file.h"
#include "core/controller.h"
#include "platform/atomic_file.h"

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

/// What the DOS-style reading of the start-up arguments makes of one of them (given in
/// upper case): a hex file (it holds ".HEX"), a port ("/COMn", where the "/COM" stands), a
/// device by its name, and "/C" (ask for port and device again). An argument may be
/// several at once, or nothing.
struct StartupArgument {
    bool hex_file = false;
    std::size_t com_at = std::string::npos;
    int device = 0;
    bool ask_again = false;
    bool means_something() const {
        return hex_file || com_at != std::string::npos || device != 0 || ask_again;
    }
};
StartupArgument read_startup_argument(const std::string& argument);

/// Writes config as the configuration file's only record (as write_whole_file writes:
/// the old file is replaced only by a complete new one, and a file the user may not
/// write is refused). Failures are not reported.
void save_configuration(Controller& ctl, FileOperations& files = system_file_operations());

/// Whether the named file opens for reading as a text file.
bool test_hex_file(std::string_view name);

#pragma once

#include <string_view>

#include "buffers/file_load_result.h"
#include "core/controller.h"

/// read_hex_file as the full screen shows it: "    Reading File     " in yellow at column
/// 24 of row 23 while the file is read; each message of the load in turn (show_load_notice,
/// a second each); the notice erased; the buffer status line redrawn. Returns what the
/// reader found.
FileLoadResult read_hex_file_on_screen(Controller& ctl);

/// read_encryption_file as the full screen shows it: the reading notice, each message of
/// the load for two seconds, the notice erased, then the signature-entry warning window
/// (show_signature_warning) when the table calls for it. The cursor rests at (1, 24).
FileLoadResult read_encryption_file_on_screen(Controller& ctl, std::string_view file_name);

/// One load message on row 23: its text in black on light grey at its column (16 for an
/// unreadable file and a missing end record, 18 for data beyond the ROM or the table), a
/// 1000 Hz tone of 200 ms, the pause, then the text overwritten with spaces in light grey
/// on black.
void show_load_notice(Controller& ctl, const FileLoadNotice& notice, int pause_ms);

/// The framed warning (columns 2 to 48, rows 1 to 11; red frame, yellow text) that the
/// signature-byte check will read an empty socket or a faulty device; it stays until a key
/// is pressed, and that key is left for whoever reads the keyboard next.
void show_signature_warning(Controller& ctl, const SignatureWarning& warning);

#pragma once

#include <string>

#include "core/controller.h"

/// Which picker a message or a search belongs to.
enum class FileKind { hex, encryption };

/// Whether show_file_not_found also marks the hex file as not ready.
enum class HexReady { clear, keep };

/// The hex file picker: lists the current directory's *.HEX files (any case, in name
/// order) in a column at the right edge, asks for a name on row 22 (help topic 3; F10
/// gives back hex_file_name), completes it with ".HEX", and loads the file into the code
/// buffer. Afterwards hex_file_name and hex_file_ready describe the outcome: a loaded
/// file, or ready false (the name empty) after an empty line. No window stays open.
void pick_hex_file(Controller& ctl);

/// The encryption file picker: as the hex picker, for *.ENC files and the encryption
/// buffer; its name starts empty. After a load that leaves any entry other than "FF",
/// encryption_buffer_empty becomes false.
void pick_encryption_file(Controller& ctl);

/// The read-file menu of encryption mode on row 23: F1 the hex picker, F2 the
/// encryption picker, F10, Esc, Q or X leave; "?" and Alt with F1, F2 or F10 show help.
/// Leaves its bar on row 23 for the caller to redraw.
void read_file_menu(Controller& ctl);

/// " File not found" at column 20 of row 22 for 1.5 s, with the tone. Empties name;
/// HexReady::clear also sets hex_file_ready false.
void show_file_not_found(Controller& ctl, std::string& name, HexReady ready);

/// " HEX file Required" or " ENC file Required" at column 20 of row 22 for 1.5 s, with
/// the tone.
void show_file_required(Controller& ctl, FileKind kind);

#pragma once

#include "core/controller.h"

/// The full-screen browser of the code buffer: 18 lines of 16 locations in hexadecimal
/// and ASCII in a window over rows 1 to 20, always opening at address 0. Arrows, PgUp,
/// PgDn, Home and End scroll within the selected device's ROM; F1 saves the buffer to a
/// hex file, F2 empties both buffers without asking, F3 (encryption mode only)
/// (de)encrypts the code buffer with the encryption table; "?" and Alt with F1, F2, F3
/// (encryption mode only) or F10 show help. F10, Esc, Q or X leave. Polls no serial input.
/// Afterwards the window is closed and the encryption indicator redrawn; the caller
/// redraws its own menu rows. The top address lives in current_address while it runs.
void view_buffer(Controller& ctl);

/// Draws the page that starts at the top address rounded down to a multiple of 16 and
/// moved up so that it ends inside the ROM. The text window must be the data area.
void draw_viewer_page(Controller& ctl, int top);

/// Draws one 75-character line of 16 locations at the cursor and advances address by 16.
void draw_viewer_line(Controller& ctl, int& address);

/// Clears the prompt rows and draws the key caps of row 21, the function-key bar of row
/// 23 and the fill indicator at column 71 of row 25. The text window must be the whole
/// screen; the text colour is left light grey.
void draw_viewer_bars(Controller& ctl);

/// (De)encrypts the code buffer's ROM image with the encryption table (crypt_rom_image),
/// showing how far it has come at (72, 21) every 16 locations as a space, the rounded
/// percentage in three columns and "%", and clearing that field at the end. The text
/// window must be the whole screen; the cursor rests at (1, 24) afterwards.
void crypt_code_buffer(Controller& ctl);

#pragma once

#include "core/controller.h"

/// Copies the ROM of the part in the socket into the code buffer (" READ DEV"), sent
/// whatever link_status holds. The buffer is emptied first; the programmer's records are
/// stored as they arrive (decrypted in encryption mode; for ZT3A00 only the first 1 KiB),
/// paced with XOFF above three quarters of the receive ring and XON below a quarter. ESC
/// ends the read. A read that ends without the end record asks whether to flush the
/// buffers. The outcome is the buffer, its status texts, link_status (complete only for a
/// read that delivered its end record without an error) and the lamp panel. Appends its
/// outcome to the journal.
void read_device(Controller& ctl);

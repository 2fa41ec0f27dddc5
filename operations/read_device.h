#pragma once

#include "core/controller.h"

/// Copies the ROM of the part in the socket into the code buffer (" READ DEV"), sent
/// whatever link_status holds. The buffer is emptied first; the programmer's records are
/// stored as they arrive (decrypted in encryption mode; for ZT3A00 only the first 1 KiB),
/// paced with XOFF above three quarters of the receive ring and XON below a quarter. ESC
/// ends the read.
///
/// - The copy is whole only when every location of the ROM the programmer streams came
///   exactly once, in order, in well-formed records, followed by the end record, and no
///   received byte was lost: only then "Master ROM Contents" and a completed outcome.
/// - A record that is broken, repeated or out of place, a line longer than the line
///   buffer, silence, an error line or lost bytes fail the read (link_status fail); an
///   end of text (0x1A) before the end record ends it with link_status complete but a
///   truncated copy. Either way the flush question follows, and the journal's line_fault
///   names the line's fault unless the programmer reported a failure of the part.
/// - A read that ends without the end record, for whatever reason, stops the programmer as
///   ESC does and waits a bounded time for the line to fall quiet; the 0x1A after the end
///   record is taken with the read.
///
/// Appends its outcome to the journal.
void read_device(Controller& ctl);

/// The read's flow control: the programmer is held (XOFF) once more than three quarters
/// of the ring is waiting, and released (XON) once fewer than a quarter is.
bool read_should_hold(int bytes_waiting);
bool read_should_release(int bytes_waiting);

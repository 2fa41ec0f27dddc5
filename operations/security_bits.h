#pragma once

#include "core/controller.h"

// The two security bits: bit 1 (Secure Encrypt) stops further programming of the code ROM
// and the encryption array, bit 2 (Secure ROM) makes every location read as 0xFF. Each
// operation shows its title in yellow at Place::operation_title while it runs, keeps the
// status lines during the auto sequence, ends with show_status and appends its outcome to
// the journal.

/// " SECURITY PROGRAM".
void program_security_bit2(Controller& ctl);
/// " SECURITY VERIFY".
void verify_security_bit2(Controller& ctl);
/// " NO IDENT " (sent even to a programmer that is not answering), 100 ms, " LOCK PROGRAM".
void program_security_bit1(Controller& ctl);
/// " LOCK VERIFY".
void verify_security_bit1(Controller& ctl);

/// Bit 1 of the 32-byte family: " NO IDENT ", 100 ms, " LOCK PROGRAM"; after a reply
/// with "FAIL" (not a secured or faulty part), and in gang mode whatever the reply, the
/// recovery run " NO IDENT", the " PROGRAM" command line, 500 ms, " :00000001FF ". The
/// outcome is that of the status read that follows, not of the reply.
void secure_encryption(Controller& ctl);

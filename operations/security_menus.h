#pragma once

#include "core/controller.h"

/// F4 with encryption mode off: Security Bit F3 Program (bit 2), F4 Verify (only for the
/// 16-byte family), F10 Quit, with Alt+F3, Alt+F4, Alt+F10 and "?" for help. Runs until
/// F10, ESC, Q or X (or an upper-case Q closing a help window).
void security_menu(Controller& ctl);

/// F4 with encryption mode on. The 16-byte family: F1 Secure Encrypt (bit 1), F2 Verify
/// Bit#1, F3 Program Encrypt, F4 Secure ROM (bit 2), F5 Verify Bit#2; the 32-byte family:
/// F1 Program Encrypt, F2 Secure Encrypt (secure_encryption), F3 Secure ROM. Help on the
/// Alt keys and "?", and the leave keys, as in security_menu.
void encryption_security_menu(Controller& ctl);

#pragma once

#include "platform/console.h"

/// One key as the user pressed it: for an extended key the 0 and its scan code, for an
/// ordinary key its code and a scan code of 0.
struct WholeKey {
    int code;
    int scan_code;
};

/// Takes the next key with its scan code when it is extended, so that the scan code never
/// reaches the caller's next read as a key of its own; waits for a key like read_key.
WholeKey read_whole_key(Console& console);

/// Waits, without using the processor, until a key is waiting; the key is left unread
/// for whoever reads the keyboard next.
void wait_for_key(Console& console);

/// Reads and drops every key code already waiting; never waits.
void discard_waiting_keys(Console& console);

#include "platform/whole_key.h"

#include "platform/key_codes.h"

WholeKey read_whole_key(Console& console) {
    const int code = console.read_key();
    if (code != Key::extended) {
        return {code, 0};
    }
    return {code, console.read_key()};
}

void discard_waiting_keys(Console& console) {
    // A console that is ending has an Esc waiting for ever: there is nothing to discard.
    while (console.ending_signal() == 0 && console.key_pressed()) {
        console.read_key();
    }
}

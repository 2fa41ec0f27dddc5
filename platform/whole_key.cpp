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
    while (console.key_pressed()) {
        console.read_key();
    }
}

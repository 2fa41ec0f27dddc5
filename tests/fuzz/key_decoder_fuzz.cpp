// Whatever bytes a terminal sends, at whatever moments, the decoder must hand the
// controller well-formed PC key codes: an extended key is always 0 and then a scan code,
// so that the reader of the second code is never left to take an ordinary key as one.
// Nothing may stay pending once its escape delay has passed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int escape_delay_ms = 1 + data[0] % 100;
    KeyDecoder decoder(escape_delay_ms);
    std::vector<int> codes;
    std::int64_t now_ms = 0;
    // After the first byte: pairs of (time since the last byte in ms, the byte).
    for (std::size_t index = 1; index + 1 < size; index += 2) {
        now_ms += data[index] % 128;
        if (const auto due = decoder.deadline(); due && *due <= now_ms) {
            if (*due < now_ms - 127) {
                __builtin_trap(); // a deadline before the last byte came
            }
            decoder.on_timeout(*due);
        }
        decoder.push(data[index + 1], now_ms);
        while (decoder.has_key()) {
            codes.push_back(decoder.take_key());
        }
    }
    if (const auto due = decoder.deadline()) {
        if (*due > now_ms + escape_delay_ms) {
            __builtin_trap();
        }
        decoder.on_timeout(*due);
        if (decoder.deadline()) {
            __builtin_trap(); // still pending after its deadline
        }
    }
    while (decoder.has_key()) {
        codes.push_back(decoder.take_key());
    }
    if (codes.size() > 2 * size) {
        __builtin_trap();
    }
    for (std::size_t index = 0; index < codes.size(); ++index) {
        if (codes[index] < 0 || codes[index] > 255) {
            __builtin_trap();
        }
        if (codes[index] == 0) {
            if (index + 1 == codes.size() || codes[index + 1] == 0) {
                __builtin_trap(); // an extended key without its scan code
            }
            ++index;
        }
    }
    return 0;
}

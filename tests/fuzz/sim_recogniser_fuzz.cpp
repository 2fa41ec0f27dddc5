// Arbitrary bytes from the PC, at arbitrary moments, must never crash, hang or make the
// simulated programmer grow without bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/programmer_model.h"

namespace {

// Bytes 0xF0 to 0xFF stand for whole commands, so that the fuzzer reaches the transfers
// without having to guess their texts; 0xEF sends the next byte as it is, 0x7F waits.
constexpr std::array<std::string_view, 16> phrases = {
    " NORLAKE SCZT5B10 PROGRAM ",
    " NORLAKE SCZT6B20 VERIFY ",
    " NORLAKE SCZT3A01 READ DEV",
    " NORLAKE SCZT3A20 ENCRYPT ",
    " NORLAKE SCZT5B10 BLANK",
    " NORLAKE SCZT6B20 LOCK PROGRAM",
    " NORLAKE SCZT3A01 SECURITY PROGRAM",
    " NO IDENT ",
    " IM CLEVER ",
    "LEDSTATUS",
    " ADDRESS",
    " HOLDFAIL ",
    " RELEASEFAIL ",
    ":00000001FF",
    ":10000000",
    "GOODBYE",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    ModelSettings settings;
    settings.gang = (data[0] & 1) != 0;
    settings.feeder = (data[0] & 2) != 0;
    settings.adopt_commanded_type = (data[0] & 4) != 0;
    settings.byte_time_us = 1 + (data[0] >> 3);
    ProgrammerModel model(settings);
    model.socket().foreign = (data[0] & 0x80) != 0;
    model.socket().security_bit_1 = (data[0] & 0x40) != 0;
    model.power_on(0);
    std::int64_t now_us = 0;
    for (std::size_t index = 1; index < size; ++index) {
        const std::uint8_t byte = data[index];
        if (byte == 0x7F) {
            now_us += 700'000;
            model.advance(now_us);
        } else if (byte == 0xEF && index + 1 < size) {
            model.receive(data[++index], now_us += 2083);
        } else if (byte >= 0xF0) {
            model.receive(phrases[byte - 0xF0], now_us += 2083);
        } else {
            model.receive(byte, now_us += 2083);
        }
        model.take_output();
    }
    const std::int64_t end_us = now_us + 120'000'000;
    model.advance(end_us);
    model.take_output();
    if (model.next_timer_us() && *model.next_timer_us() <= end_us) {
        __builtin_trap(); // a timer left due after advance would stall a front end
    }
    return 0;
}

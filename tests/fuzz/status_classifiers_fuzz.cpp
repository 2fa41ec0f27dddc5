// Whatever the programmer sends, classifying it must never crash, and must leave the link
// status inside its enumeration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/controller.h"
#include "protocol/status_reports.h"
#include "tests/fuzz/fuzz_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FuzzConsole console;
    ProgrammerOutput device(bytes, 0);
    Controller ctl(console, device);
    ctl.port.open_port(1, 4800, 'N', 8, 1);
    ctl.state.gang_mode = size > 0 && (data[0] & 1) != 0;

    parse_status_line(ctl, bytes);
    check_link_status(ctl);
    parse_transfer_line(ctl, bytes);
    check_link_status(ctl);
    read_led_status(ctl); // the waiting bytes as a report, then the gang pass if set
    check_link_status(ctl);
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "fuzz_controller.h"

// The first byte chooses the device and the position left by an earlier record; the rest
// is one record line of an encryption file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static FuzzController fuzz;
    Controller& ctl = fuzz.ctl;
    clear_encryption_buffer(ctl);
    ctl.state.operation_error = false;
    ctl.state.record_error = false;
    ctl.state.device = static_cast<std::int16_t>(1 + data[0] % device_count);
    int position = data[0] >> 3;

    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    parse_encryption_record(ctl, line, position);

    check_locations(ctl);
    if (ctl.state.record_error && !ctl.state.encryption_buffer_empty) {
        std::abort();
    }
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "fuzz_controller.h"

// The first byte chooses the device and whether the line comes from a device read with
// encryption enabled; the rest is one record line, as the readers and the read-device
// operation hand it over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static FuzzController fuzz;
    Controller& ctl = fuzz.ctl;
    flush_code_buffer(ctl);
    ctl.state.operation_error = false;
    ctl.state.record_error = false;
    ctl.state.device = static_cast<std::int16_t>(1 + data[0] % device_count);
    ctl.state.config.encryption_enabled = (data[0] & 0x20) != 0;
    ctl.encryption_buffer.entries[3] = {'5', 'A'};

    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    const RecordSource source =
        (data[0] & 0x10) != 0 ? RecordSource::device_read : RecordSource::file;
    parse_code_record(ctl, line, source);

    check_locations(ctl);
    const int rom_size = device_info(ctl.state.device).rom_size;
    if (ctl.state.current_address < 0 || ctl.state.current_address > code_buffer_size) {
        std::abort();
    }
    if (ctl.state.device != Device::zt3a00 && ctl.state.current_address > rom_size + 1) {
        std::abort();
    }
    if (ctl.state.record_error && !ctl.state.operation_error) {
        std::abort();
    }
    return 0;
}

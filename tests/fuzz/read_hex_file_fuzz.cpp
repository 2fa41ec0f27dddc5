#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "buffers/hex_file_reader.h"
#include "fuzz_controller.h"
#include "shell/device_catalogue.h"
#include "shell/texts.h"

namespace {

/// One scratch file for the whole run, rewritten for every input.
const std::string& scratch_file() {
    static const std::string name = [] {
        char pattern[] = "/tmp/morvex-fuzz-XXXXXX";
        const int descriptor = ::mkstemp(pattern);
        if (descriptor < 0) {
            std::abort();
        }
        ::close(descriptor);
        return std::string(pattern);
    }();
    return name;
}

void write_all(const std::string& name, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
}

} // namespace

// The first byte chooses the device; the rest is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static FuzzController fuzz;
    Controller& ctl = fuzz.ctl;
    ctl.state.device = static_cast<std::int16_t>(1 + data[0] % device_count);
    ctl.state.hex_file_name = scratch_file();
    write_all(scratch_file(), data + 1, size - 1);

    read_hex_file(ctl);

    check_locations(ctl);
    const auto& state = ctl.state;
    if (state.operation_error || state.record_error) {
        std::abort();
    }
    if (state.buffer_has_data == (state.buffer_source_text == Text::empty_buffer)) {
        std::abort();
    }
    if (!state.buffer_has_data && state.checksum_text != "----") {
        std::abort();
    }
    return 0;
}

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "fuzz_controller.h"

namespace {

/// One scratch file for the whole run, unlinked at once so that no run leaves it behind;
/// the reader reaches it through the process's descriptor link.
int scratch_descriptor() {
    static const int descriptor = [] {
        char pattern[] = "/tmp/morvex-fuzz-XXXXXX";
        const int created = ::mkstemp(pattern);
        if (created < 0) {
            std::abort();
        }
        ::unlink(pattern);
        return created;
    }();
    return descriptor;
}

void rewrite(int descriptor, const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size)) {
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
    const int descriptor = scratch_descriptor();
    ctl.state.device = static_cast<std::int16_t>(1 + data[0] % device_count);
    ctl.state.hex_file_name = "/proc/self/fd/" + std::to_string(descriptor);
    rewrite(descriptor, data + 1, size - 1);

    read_hex_file(ctl);

    check_locations(ctl);
    const auto& state = ctl.state;
    if (state.operation_error || state.record_error) {
        std::abort();
    }
    // The status line names the file whenever it kept data or a record failed; an empty
    // buffer shows "----" only when no record failed.
    const bool failed_record = state.checksum_text.starts_with("ERROR @ $");
    if ((state.buffer_has_data || failed_record) ==
        (state.buffer_source_text == Text::empty_buffer)) {
        std::abort();
    }
    if (!state.buffer_has_data && !failed_record && state.checksum_text != "----") {
        std::abort();
    }
    return 0;
}

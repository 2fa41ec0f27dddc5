#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "core/texts.h"
#include "fuzz_controller.h"
#include "scratch_file.h"

// The first byte chooses the device; the rest is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static FuzzController fuzz;
    Controller& ctl = fuzz.ctl;
    ctl.state.device = static_cast<std::int16_t>(1 + data[0] % device_count);
    ctl.state.hex_file_name = scratch_path();
    rewrite_scratch(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    const FileLoadResult load = read_hex_file(ctl);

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
    // The value tells the same story as the status texts: a failed record there is the
    // record it names, on a line the file has.
    if (load.bad_record.has_value() != failed_record ||
        (load.bad_record &&
         (load.bad_record->line < 1 || load.bad_record->error_text != state.checksum_text))) {
        std::abort();
    }
    if (load.loaded() != (load.notices.empty() && !failed_record)) {
        std::abort();
    }
    return 0;
}

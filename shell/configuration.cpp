#include "shell/configuration.h"

#include "buffers/code_buffer.h"
#include "core/texts.h"

void initialise_state(Controller& ctl) {
    auto& state = ctl.state;
    flush_code_buffer(ctl);
    ctl.screen().show_cursor(false);
    clear_encryption_buffer(ctl);

    state.encrypt_records = true;
    state.programmer_linked = true;
    state.gang_mode = false;
    state.operation_error = false;
    state.device_confirmed = false;
    state.port_confirmed = false;
    state.hex_file_ready = false;
    state.quiet_alerts = false;
    state.user_abort = false;
    state.programming_active = false;
    state.auto_sequence_active = false;
    state.step_failed = false;
    state.verify_all_active = false;
    state.buffer_has_data = false;
    state.reading_device = false;
    state.record_error = false;
    state.reset_reported = false;
    state.device_secured = false;
    state.chip_fault = false;
    state.link_status = LinkStatus::no_response;

    ctl.screen().text_colour(Colour::light_grey);

    state.hex_file_name.clear();
    state.buffer_source_text = Text::empty_buffer;
    state.checksum_text = "----";
    state.fill_percent = 0;
    state.highest_defined_address = 0;

    state.config = Configuration{};
    state.bit_verify_supported = device_supports_bit_verify(state.device);
}

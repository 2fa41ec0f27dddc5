// Whatever the programmer sends during a device read or a record stream, the operation
// ends (no hang), keeps the buffers well formed, leaves the link status inside its
// enumeration and appends exactly one outcome to the journal.
//
// Input: byte 0 chooses the operation, the device, encryption mode and gang mode; byte 1
// how many PC bytes go out before the programmer's next byte arrives (0: all at once);
// byte 2 the number of keys that follow; then the keys; the rest is the programmer's
// output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/operation_frame.h"
#include "operations/read_device.h"
#include "tests/fuzz/fuzz_controller.h"

namespace {

/// Keys from the input; after them a user who answers "n" whenever the controller waits
/// for a key, so that every question is answered and every wait ends.
class ScriptedConsole : public VirtualTimeConsole {
  public:
    explicit ScriptedConsole(std::string_view keys) : keys_(keys) {}
    bool key_pressed() override { return !keys_.empty() || answer_waiting_; }
    int read_key() override {
        if (keys_.empty()) {
            answer_waiting_ = false;
            return 'n';
        }
        const int key = static_cast<unsigned char>(keys_.front());
        keys_.remove_prefix(1);
        return key;
    }
    void wait_for_input(int /*timeout_ms*/, int /*descriptor*/) override { answer_waiting_ = true; }

  private:
    std::string_view keys_;
    bool answer_waiting_ = false;
};

void fill_buffer(Controller& ctl) {
    const int rom_size = device_info(ctl.state.device).rom_size;
    for (int address = 0; address < rom_size; address += 3) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] = location_of(address);
    }
    measure_code_buffer(ctl);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t setup = data[0];
    const std::size_t key_count = std::min<std::size_t>(data[2], size - 3);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ScriptedConsole console(input.substr(3, key_count));
    ProgrammerOutput device(input.substr(3 + key_count), data[1] % 64);
    Controller ctl(console, device);
    ctl.port.open_port(1, 4800, 'N', 8, 1);
    ctl.state.device = static_cast<std::int16_t>(1 + (setup >> 1) % device_count);
    ctl.state.config.encryption_enabled = (setup & 0x10) != 0;
    ctl.state.gang_mode = (setup & 0x20) != 0;
    ctl.state.programming_active = (setup & 0x40) != 0;
    ctl.state.link_status = LinkStatus::ready;
    ctl.encryption_buffer.entries[5] = {'3', 'C'};

    if ((setup & 1) == 0) {
        read_device(ctl);
        if (ctl.journal.size() != 1 || ctl.state.reading_device) {
            std::abort();
        }
    } else {
        fill_buffer(ctl);
        ctl.state.link_status = LinkStatus::working;
        const int records = stream_records(ctl);
        if (records < 0 || records > device_info(ctl.state.device).rom_size) {
            std::abort();
        }
    }
    check_locations(ctl);
    check_link_status(ctl);
    return 0;
}

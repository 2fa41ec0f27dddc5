// Whatever the programmer sends, classifying it must never crash, and must leave the link
// status inside its enumeration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/controller.h"
#include "protocol/status_reports.h"
#include "tests/fuzz/fuzz_controller.h"

namespace {

/// A line that has already received the fuzzer's bytes and takes whatever is sent.
class ReplayDevice : public SerialDevice {
  public:
    explicit ReplayDevice(std::string_view bytes) : bytes_(bytes) {}
    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        std::size_t taken = 0;
        while (taken < capacity && !bytes_.empty()) {
            buffer[taken++] = static_cast<std::uint8_t>(bytes_.front());
            bytes_.remove_prefix(1);
        }
        return taken;
    }
    bool write_byte(std::uint8_t) override { return true; }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    int wait_descriptor() const override { return -1; }
    std::string last_error() const override { return {}; }

  private:
    std::string_view bytes_;
};

void check(const Controller& ctl) {
    if (static_cast<int>(ctl.state.link_status) > static_cast<int>(LinkStatus::pc_comms_error)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FuzzConsole console;
    ReplayDevice device(bytes);
    Controller ctl(console, device);
    ctl.port.open_port(1, 4800, 'N', 8, 1);
    ctl.state.gang_mode = size > 0 && (data[0] & 1) != 0;

    parse_status_line(ctl, bytes);
    check(ctl);
    parse_transfer_line(ctl, bytes);
    check(ctl);
    read_led_status(ctl); // the waiting bytes as a report, then the gang pass if set
    check(ctl);
    return 0;
}

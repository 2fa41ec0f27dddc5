// Any file given to the simulator as a ROM image: it loads into the part or is refused
// with a reason; a part that loaded dumps as an image that reads back to the same ROM.
// The record assembler that reads the PC's stream keeps each record's length and data
// together however the bytes come.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch_file.h"
#include "sim/control_commands.h"
#include "sim/hex_records.h"
#include "sim/socket.h"

namespace {

void check_assembler(std::string_view text) {
    RecordAssembler assembler;
    for (const char character : text) {
        const RecordAssembler::Step step = assembler.feed(character);
        if (step == RecordAssembler::Step::record) {
            const HexRecord& record = assembler.record();
            if (record.data.size() != static_cast<std::size_t>(record.length) ||
                record.address < 0 || record.address > 0xFFFF || record.type < 0 ||
                record.type > 0xFF) {
                __builtin_trap();
            }
        }
        if (step == RecordAssembler::Step::malformed && assembler.inside_record() &&
            character != ':') {
            __builtin_trap();
        }
    }
}

void check_round_trip(const SocketDevice& device) {
    const auto bytes = parse_hex_image(format_hex_image(device.rom));
    if (!bytes) {
        __builtin_trap();
    }
    std::vector<std::uint8_t> rom(device.rom.size(), 0xFF);
    for (const auto& [address, value] : bytes.value()) {
        if (address < 0 || static_cast<std::size_t>(address) >= rom.size()) {
            __builtin_trap();
        }
        rom[static_cast<std::size_t>(address)] = value;
    }
    if (rom != device.rom) {
        __builtin_trap();
    }
}

} // namespace

// The first byte chooses the part; the rest is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    check_assembler(text);

    rewrite_scratch(text);
    SocketDevice device = SocketDevice::blank(part_types[data[0] % part_types.size()]);
    const Status loaded = load_image(device, scratch_path());
    if (!loaded && loaded.error().what.empty()) {
        __builtin_trap();
    }
    if (device.rom.size() != static_cast<std::size_t>(device.type->rom_size)) {
        __builtin_trap();
    }
    if (loaded) {
        check_round_trip(device);
    }
    return 0;
}

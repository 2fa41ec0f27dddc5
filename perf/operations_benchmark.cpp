// Program, verify (all locations) and read of a full ZT6B20 image (8 KiB, every location
// defined) against the simulated programmer, in virtual time. Each operation is held to
// its lower bound: the bytes it puts on the wire at 10 bits a byte at 4800 baud, plus the
// fixed waits prescribed for it. The counters give the bound's two parts, the virtual time
// the operation took and their ratio, which must stay at or below 1.01: the controller
// adds nothing of its own to a transfer. A ratio above that fails the benchmark. The
// controller's own work is charged as on a slow machine: every look at the keyboard and
// every frame shown costs virtual time (the counters key_poll_us and present_us), and
// still must not hold up the line.

#include <benchmark/benchmark.h>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/program_device.h"
#include "operations/read_device.h"
#include "operations/verify_device.h"

namespace {

constexpr double allowed_ratio = 1.01;
constexpr std::int64_t key_poll_us = 50;
constexpr std::int64_t present_us = 1000;

struct Bound {
    bool programmer_bytes; // the operation also waits for what the programmer sends
    int prescribed_waits_ms;
};

// Program: 500 ms before the command, 400 ms after it, 300 ms after the records and the
// 100 ms before a waiting report is taken. Verify: 200 ms after the command, then as
// program. Read: 1100 ms after the command; the records then come from the programmer.
// The programmer's closing report of a program or verify crosses during the 300 ms wait;
// a read's records are the operation.
constexpr Bound program_bound{false, 500 + 400 + 300 + 100};
constexpr Bound verify_bound{false, 200 + 300 + 100};
constexpr Bound read_bound{true, 1100};

std::uint8_t image_byte(int address) {
    return static_cast<std::uint8_t>((address * 37 + address / 256) % 255);
}

/// A ZT6B20 in the socket, programmed with the image when the operation needs it, and the
/// image in the code buffer.
void set_up(Bench& bench, bool part_programmed) {
    Controller& ctl = bench.controller();
    ctl.port.open_port(1, 4800, 'N', 8, 1);
    ctl.state.device = Device::zt6b20;
    ctl.state.link_status = LinkStatus::ready;
    ctl.state.config.verify_all_locations = true;
    SocketDevice& part = bench.programmer().insert("ZT6B20");
    const int rom_size = device_info(Device::zt6b20).rom_size;
    for (int address = 0; address < rom_size; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of(image_byte(address));
        if (part_programmed) {
            part.rom[static_cast<std::size_t>(address)] = image_byte(address);
        }
    }
    measure_code_buffer(ctl);
}

void run_operation(benchmark::State& state, void (*operation)(Controller&), const Bound& bound,
                   bool part_programmed) {
    double wire_ms = 0;
    double elapsed_ms = 0;
    bool completed = true;
    for (auto _ : state) {
        Bench bench;
        bench.console().costs.key_poll_us = key_poll_us;
        bench.console().costs.present_us = present_us;
        set_up(bench, part_programmed);
        const std::int64_t start_us = bench.clock().now_us();
        bench.run(operation);
        elapsed_ms = static_cast<double>(bench.clock().now_us() - start_us) / 1000.0;
        std::int64_t bytes = 0;
        for (const WireByte& entry : bench.line().transcript()) {
            bytes += entry.direction == WireDirection::pc_to_programmer || bound.programmer_bytes;
        }
        wire_ms = static_cast<double>(bytes * bench.line().byte_time_us()) / 1000.0;
        completed = completed && !bench.controller().journal.empty() &&
                    bench.controller().journal.back().completed();
    }
    const double bound_ms = wire_ms + bound.prescribed_waits_ms;
    const double ratio = elapsed_ms / bound_ms;
    state.counters["wire_ms"] = wire_ms;
    state.counters["waits_ms"] = bound.prescribed_waits_ms;
    state.counters["elapsed_ms"] = elapsed_ms;
    state.counters["ratio"] = ratio;
    state.counters["over_bound_ms"] = elapsed_ms - bound_ms; // negative: waits overlapped
    state.counters["key_poll_us"] = static_cast<double>(key_poll_us);
    state.counters["present_us"] = static_cast<double>(present_us);
    if (!completed) {
        state.SkipWithError("the operation did not complete");
    } else if (ratio > allowed_ratio) {
        state.SkipWithError("the operation took longer than 1.01 times its lower bound");
    }
}

void BM_ProgramFullImage(benchmark::State& state) {
    run_operation(state, program_device, program_bound, false);
}
BENCHMARK(BM_ProgramFullImage)->Unit(benchmark::kMillisecond);

void BM_VerifyFullImageAllLocations(benchmark::State& state) {
    run_operation(state, verify_device, verify_bound, true);
}
BENCHMARK(BM_VerifyFullImageAllLocations)->Unit(benchmark::kMillisecond);

void BM_ReadFullImage(benchmark::State& state) {
    run_operation(state, read_device, read_bound, true);
}
BENCHMARK(BM_ReadFullImage)->Unit(benchmark::kMillisecond);

} // namespace

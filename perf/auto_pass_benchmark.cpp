// One full pass of the automatic sequence (Blank, Program, Verify) of a full ZT6B20 image
// on the bench, in virtual time, against its lower bound: every byte the controller sends
// at 10 bits a byte at 4800 baud, plus the waits the protocol prescribes for the pass.
// The counter ratio is the pass's virtual time over that bound; what it adds is the
// programmer's own answers (its reports and their bytes), so it stays close to 1.

#include <benchmark/benchmark.h>

#include "bench/bench.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/auto_sequence.h"

namespace {

constexpr double byte_ms = 10.0 * 1000.0 / 4800.0;

// The fixed waits of one pass with a programmer that answers at once: the Blank step's
// status query (1100) and the blank check's first poll (50) and report (100); the Program
// step's pause (1000), settling (500), the wait after the command (400), after the records
// (300) and for the report (100); the Verify step's pause (1000), the wait after the command
// (200), after the records (300) and for the report (100); the rising tone (3 x 50).
constexpr double prescribed_waits_ms =
    1100 + 50 + 100 + 1000 + 500 + 400 + 300 + 100 + 1000 + 200 + 300 + 100 + 150;

struct PassMeasure {
    double virtual_ms = 0;
    double bound_ms = 0;
    bool completed = false;
};

PassMeasure run_one_pass() {
    Bench bench;
    open_line(bench);
    Controller& ctl = bench.controller();
    ControllerState& state = ctl.state;
    state.device = Device::zt6b20;
    state.bit_verify_supported = false;
    state.link_status = LinkStatus::ready;
    bench.programmer().insert("ZT6B20");
    const int rom_size = device_info(Device::zt6b20).rom_size;
    for (int address = 0; address < rom_size; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of((address * 37 + address / 256) % 255);
    }
    measure_code_buffer(ctl);

    PassMeasure measure;
    AutoPass seen;
    ctl.auto_pass_finished = [&](Controller&, const AutoPass& pass) { seen = pass; };
    bench.keys("n y");
    bench.keys_when([&] { return seen.number == 1; }, "q");
    bench.run([](Controller& controller) { auto_sequence(controller); });

    std::int64_t bytes = 0;
    for (const WireByte& byte : bench.line().transcript()) {
        const std::int64_t ms = byte.time_us / 1000;
        if (byte.direction == WireDirection::pc_to_programmer && ms >= seen.started_ms &&
            ms <= seen.ended_ms) {
            ++bytes;
        }
    }
    measure.virtual_ms = static_cast<double>(seen.ended_ms - seen.started_ms);
    measure.bound_ms = static_cast<double>(bytes) * byte_ms + prescribed_waits_ms;
    measure.completed = seen.number == 1 && !ctl.journal.empty() &&
                        ctl.journal.back().kind == OperationKind::verify &&
                        ctl.journal.back().completed();
    return measure;
}

void BM_AutoPassOfAFullImage(benchmark::State& state) {
    PassMeasure measure;
    for (auto _ : state) {
        measure = run_one_pass();
        if (!measure.completed) {
            state.SkipWithError("the pass did not complete");
            return;
        }
    }
    state.counters["virtual_ms"] = measure.virtual_ms;
    state.counters["lower_bound_ms"] = measure.bound_ms;
    state.counters["ratio"] = measure.virtual_ms / measure.bound_ms;
}
BENCHMARK(BM_AutoPassOfAFullImage)->Unit(benchmark::kMillisecond);

} // namespace

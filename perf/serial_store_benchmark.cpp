// One serial number's round trip through a station's SQLite store: reserve, then finish
// with its pass row. Compare with the time of a whole pass (auto_pass_benchmark).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/serial_store.h"
#include "platform/temporary_directory.h"

namespace {

void BM_SqliteReserveAndFinish(benchmark::State& state) {
    TemporaryDirectory folder;
    auto opened = open_serial_store(folder.file("station.db"));
    if (!opened.ok()) {
        state.SkipWithError(opened.error().what.c_str());
        return;
    }
    SerialStore& store = *opened.value();
    const SeriesSpec series{"BENCH", 1, 1, "le32", 0x0FF0};
    const SerialClaim claim{"S1", "images/bench.hex", "2024-05-02T08:00:00+02:00"};
    PassRow pass;
    pass.time = claim.time;
    pass.device = "ZT5B10";
    pass.blank = pass.program = pass.verify = "complete";
    pass.security = "skipped";
    pass.station = claim.station;
    pass.image_path = claim.image_path;
    for (auto _ : state) {
        auto reserved = store.reserve(series, claim);
        if (!reserved.ok()) {
            state.SkipWithError(reserved.error().what.c_str());
            return;
        }
        ++pass.pass;
        if (!store.finish(reserved.value(), SerialState::programmed, pass)) {
            state.SkipWithError("finish failed");
            return;
        }
    }
}
BENCHMARK(BM_SqliteReserveAndFinish)->Unit(benchmark::kMicrosecond);

} // namespace

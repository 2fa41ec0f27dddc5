// What a production store costs a station. First one serial number's round trip through a
// station's SQLite store: reserve, then finish with its pass row. Then one whole pass of the
// automatic sequence on the bench (virtual time) with serial numbers from a store, against
// the same pass without them: the store's calls take real time that the bench's clock does
// not see, so the counter store_share is that real time over the pass's time on the wire
// (its virtual duration). The goal is at most 0.01. The PostgreSQL case starts a private
// server and needs root and the server programs; without them it reports why.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench.h"
#include "bench/postgres_server.h"
#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/serial_store.h"
#include "operations/auto_sequence.h"
#include "operations/serial_numbers.h"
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

/// A store that passes every call on and adds up the real time the calls take.
class TimedStore final : public SerialStore {
  public:
    explicit TimedStore(SerialStore& store) : store_(store) {}

    const std::string& name() const override { return store_.name(); }
    Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim& claim) override {
        const Timing timing(spent_ms_);
        return store_.reserve(series, claim);
    }
    Status finish(const Reservation& reservation, SerialState state, const PassRow& pass) override {
        const Timing timing(spent_ms_);
        return store_.finish(reservation, state, pass);
    }
    Status record_pass(const PassRow& pass) override {
        const Timing timing(spent_ms_);
        return store_.record_pass(pass);
    }
    Result<std::vector<ReportRow>> report(const std::string& since) override {
        const Timing timing(spent_ms_);
        return store_.report(since);
    }

    double spent_ms() const { return spent_ms_; }

  private:
    /// Adds the real time from its making to its end: a call's, return value included.
    class Timing {
      public:
        explicit Timing(double& total) : total_(total) {}
        ~Timing() {
            total_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                started_)
                          .count();
        }
        Timing(const Timing&) = delete;
        Timing& operator=(const Timing&) = delete;

      private:
        double& total_;
        std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    };

    SerialStore& store_;
    double spent_ms_ = 0;
};

struct PassMeasure {
    double virtual_ms = 0;
    bool completed = false;
    std::optional<std::int64_t> serial;
};

constexpr int serial_room = 16; // left undefined at the top of the ROM for the field

/// One pass (Blank, Program, Verify) of a ZT6B20 image that fills the ROM but for its last
/// bytes, with the part image (serial numbers) when one is given.
PassMeasure run_one_pass(PartImage* part_image) {
    Bench bench;
    Controller& ctl = bench.controller();
    answering_programmer(bench, Device::zt6b20);
    ctl.state.bit_verify_supported = false;
    const int rom_size = device_info(Device::zt6b20).rom_size;
    for (int address = 0; address < rom_size - serial_room; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of((address * 37 + address / 256) % 255);
    }
    measure_code_buffer(ctl);
    ctl.part_image = part_image;

    PassMeasure measure;
    AutoPass seen;
    ctl.auto_pass_finished = [&](Controller&, const AutoPass& pass) { seen = pass; };
    bench.keys("n y");
    bench.keys_when([&] { return seen.number == 1; }, "q");
    bench.run([](Controller& controller) { auto_sequence(controller); });
    measure.virtual_ms = static_cast<double>(seen.ended_ms - seen.started_ms);
    measure.completed = seen.number == 1 && !ctl.journal.empty() &&
                        ctl.journal.back().kind == OperationKind::verify &&
                        ctl.journal.back().completed();
    measure.serial = seen.serial;
    return measure;
}

/// The pass with numbers from the store against the pass without, over the iterations.
void measure_store_share(benchmark::State& state, SerialStore& store) {
    const PassMeasure plain = run_one_pass(nullptr);
    if (!plain.completed) {
        state.SkipWithError("the pass without serial numbers did not complete");
        return;
    }
    TimedStore timed(store);
    const int rom_size = device_info(Device::zt6b20).rom_size;
    SerialNumbers numbers(timed, {rom_size - serial_room, SerialFormat::le32, 1, 1, "BENCH"},
                          {"S1", nullptr, true});
    PassMeasure numbered;
    std::int64_t passes = 0;
    for (auto _ : state) {
        numbered = run_one_pass(&numbers);
        if (!numbered.completed || !numbered.serial) {
            state.SkipWithError("the pass with a serial number did not complete");
            return;
        }
        ++passes;
    }
    const double store_ms = timed.spent_ms() / static_cast<double>(passes);
    state.counters["virtual_ms"] = numbered.virtual_ms;
    state.counters["virtual_ms_without"] = plain.virtual_ms;
    state.counters["store_ms"] = store_ms;
    state.counters["store_share"] = store_ms / numbered.virtual_ms;
}

void BM_AutoPassStoreShareSqlite(benchmark::State& state) {
    TemporaryDirectory folder;
    auto opened = open_serial_store(folder.file("station.db"));
    if (!opened.ok()) {
        state.SkipWithError(opened.error().what.c_str());
        return;
    }
    measure_store_share(state, *opened.value());
}
BENCHMARK(BM_AutoPassStoreShareSqlite)->Unit(benchmark::kMillisecond);

void BM_AutoPassStoreSharePostgres(benchmark::State& state) {
    PostgresServer server;
    if (const std::string reason = server.unavailable(); !reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    if (const std::string failure = server.create_and_start(true); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    auto opened = open_serial_store(server.connection());
    if (!opened.ok()) {
        state.SkipWithError(opened.error().what.c_str());
        return;
    }
    measure_store_share(state, *opened.value());
}
BENCHMARK(BM_AutoPassStoreSharePostgres)->Unit(benchmark::kMillisecond);

} // namespace

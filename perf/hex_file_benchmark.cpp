// Loading a full 8 KiB image from an Intel HEX file, and building the records of one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "buffers/hex_file_reader.h"
#include "core/device_catalogue.h"
#include "platform/temporary_directory.h"

namespace {

/// A full ZT6B20 image of random bytes other than 0xFF, so nothing is undefined, written
/// as the records next_record builds, one per CR LF line.
class FullImageFile {
  public:
    FullImageFile() {
        // No benchmark state exists here to report an error to, so a missing directory ends the
        // program.
        if (directory_.path().empty()) {
            std::abort();
        }
        Bench bench;
        Controller& ctl = bench.controller();
        fill_full_image(ctl);
        // Binary mode keeps the written CR LF as it is on platforms that translate line ends in
        // text mode.
        std::ofstream file(directory_.file("full.hex"), std::ios::binary);
        ctl.state.current_address = 0;
        // The end record is written before the loop leaves, so the file is complete.
        for (std::string record = next_record(ctl, false);; record = next_record(ctl, false)) {
            file << record << "\r\n";
            if (record == END_RECORD) {
                break;
            }
        }
    }
    std::string name() const { return directory_.file("FULL.HEX"); }

    static void fill_full_image(Controller& ctl) {
        ctl.state.device = Device::zt6b20;
        // The fixed seed gives the same image on every run, which keeps timings comparable and
        // lets both benchmarks work on equal data.
        std::mt19937 random(1);
        for (int address = 0; address < 8192; ++address) {
            // The remainder lies between 0 and 254, so 255 cannot occur.
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
                location_of(static_cast<int>(random() % 255));
        }
    }

  private:
    TemporaryDirectory directory_;
};

void load_full_image(benchmark::State& state) {
    // Built once, outside the timed loop and on a bench of its own, so the buffer loaded below
    // gets its content from the file alone.
    const FullImageFile file;
    Bench bench;
    Controller& ctl = bench.controller();
    ctl.state.device = Device::zt6b20;
    ctl.state.hex_file_name = file.name();
    for (auto _ : state) {
        read_hex_file(ctl);
        benchmark::DoNotOptimize(ctl.state.checksum);
    }
    // Checked once after the loop, so it judges the state the last load left.
    if (ctl.state.fill_percent != 100) {
        state.SkipWithError("the image did not load whole");
    }
}
BENCHMARK(load_full_image)->Unit(benchmark::kMicrosecond);

void build_records_of_full_image(benchmark::State& state) {
    Bench bench;
    Controller& ctl = bench.controller();
    FullImageFile::fill_full_image(ctl);
    std::size_t characters = 0;
    for (auto _ : state) {
        // next_record continues from current_address, so without this reset later iterations would
        // not build the whole image again.
        ctl.state.current_address = 0;
        for (std::string record = next_record(ctl, false); record != END_RECORD;
             record = next_record(ctl, false)) {
            characters += record.size();
        }
    }
    // The sum runs over all iterations and is no result; using it keeps the record building from
    // being optimised away.
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(build_records_of_full_image)->Unit(benchmark::kMicrosecond);

} // namespace

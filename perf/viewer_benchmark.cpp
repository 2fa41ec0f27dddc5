// Saving a full 8 KiB image (the file's text alone, and the text written to disk through
// the temporary file, flushed and renamed), and the bytes a terminal receives when the
// buffer viewer scrolls by one line (the counter bytes_per_scroll: the 17 lines that move
// go as a scroll of their region, so only the new line's characters follow).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "platform/atomic_file.h"
#include "platform/renderer.h"
#include "platform/temporary_directory.h"
#include "screens/buffer_viewer.h"
#include "screens/save_file.h"
#include "ui/window_manager.h"

namespace {

// Every location of the largest ROM defined, none of them 0xFF, so that every byte is
// written and none is dropped by the erased-byte rule.
void fill_full_image(Controller& ctl) {
    ctl.state.device = Device::zt6b20;
    const int rom_size = device_info(Device::zt6b20).rom_size;
    for (int address = 0; address < rom_size; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of((address * 37 + address / 256) % 255);
    }
    measure_code_buffer(ctl);
    ctl.state.checksum_text = "$" + hex_text(ctl.state.checksum, 4);
}

void BM_SavedFileText(benchmark::State& state) {
    Bench bench;
    Controller& ctl = bench.controller();
    fill_full_image(ctl);
    std::size_t characters = 0;
    for (auto _ : state) {
        const auto lines = hex_file_lines(ctl, "/work/FULL.HEX");
        characters = 0;
        for (const auto& line : lines) {
            characters += line.size() + 2;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["file_bytes"] = static_cast<double>(characters);
}
BENCHMARK(BM_SavedFileText);

void BM_SaveFullImageToDisk(benchmark::State& state) {
    const TemporaryDirectory directory;
    if (directory.path().empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = directory.file("FULL.HEX");
    Bench bench;
    Controller& ctl = bench.controller();
    fill_full_image(ctl);
    for (auto _ : state) {
        const Status written = write_text_file(path, hex_file_lines(ctl, path));
        if (!written) {
            state.SkipWithError(written.error().what.c_str());
            break;
        }
    }
}
BENCHMARK(BM_SaveFullImageToDisk)->Unit(benchmark::kMillisecond);

void BM_ViewerLineScrolled(benchmark::State& state) {
    Bench bench;
    Controller& ctl = bench.controller();
    fill_full_image(ctl);
    draw_viewer_bars(ctl);
    open_window(
        ctl.windows, ctl.console, {1, 1, 80, 20},
        {.text = {Colour::yellow, Colour::black}, .frame = {Colour::yellow, Colour::black}});
    ctl.screen().set_window(2, 2, 79, 19);
    ctl.screen().text_colour(Colour::white);
    draw_viewer_page(ctl, 0);
    Renderer renderer;
    renderer.render(ctl.screen());
    int top = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Down and Up in turn: each frame is one line scrolled.
        top = top == 0 ? 16 : 0;
        draw_viewer_page(ctl, top);
        bytes = renderer.render(ctl.screen()).size();
    }
    state.counters["bytes_per_scroll"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ViewerLineScrolled);

} // namespace

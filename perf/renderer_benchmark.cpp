// Bytes a terminal receives for the main screen: the first full frame, and one lamp (three
// cells at column 62, row 4) changing colour. The byte counts are the benchmark's
// counters; the first frame should stay under 12 KB and a lamp change under 64 bytes.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace {

void write_in(TextScreen& screen, int colour, int x, int y, const std::string& text) {
    screen.text_colour(colour);
    screen.write_at(x, y, text);
}

void draw_package(TextScreen& screen, int left, int top, int inside_width, int rows,
                  const std::string& name) {
    write_in(screen, Colour::cyan, left, top, "\xDA" + std::string(inside_width, '\xC4') + "\xBF");
    for (int row = top + 1; row < top + rows - 1; ++row) {
        write_in(screen, Colour::cyan, left, row, "\xB3" + std::string(inside_width, ' ') + "\xB3");
    }
    write_in(screen, Colour::cyan, left, top + rows - 1,
             "\xC0" + std::string(inside_width, '\xC4') + "\xD9");
    write_in(screen, Colour::cyan, left + inside_width / 2 - 2, top + 4, name);
}

// The programmer unit's picture as the start-up screen draws it, with a menu below.
TextScreen main_screen() {
    TextScreen screen;
    screen.clear_window();
    const std::string edge(64, '\xC4');
    write_in(screen, Colour::light_cyan, 1, 1, "\xDA" + edge + "\xBF");
    write_in(screen, Colour::light_cyan, 1, 20, "\xC0" + edge + "\xD9");
    for (int row = 2; row < 20; ++row) {
        write_in(screen, Colour::light_cyan, 1, row, "\xB3");
        write_in(screen, Colour::light_cyan, 66, row, "\xB3");
    }
    write_in(screen, Colour::cyan, 24, 1, " Type ? for Help ");
    write_in(screen, Colour::light_cyan, 30, 1, "?");
    write_in(screen, Colour::white, 18, 5, "NORLAKE COMPONENTS");
    write_in(screen, Colour::white, 14, 7, "Microcontroller Programmer");
    write_in(screen, Colour::white, 24, 9, "MORVEX");
    write_in(screen, Colour::light_grey, 53, 2, "WORKING");
    write_in(screen, Colour::light_grey, 49, 4, "COMMS ERROR");
    write_in(screen, Colour::light_grey, 52, 6, "COMPLETE");
    write_in(screen, Colour::light_grey, 56, 8, "FAIL");
    const int lamp_colours[] = {Colour::green, Colour::red, Colour::green, Colour::red};
    for (int lamp = 0; lamp < 4; ++lamp) {
        write_in(screen, lamp_colours[lamp], 62, 2 + 2 * lamp, "\xB0\xB0\xB0");
    }
    const char* connector[] = {"\xC9\xCD\xCD\xCD\xB5", "\xBA R \xB3", "\xBA S \xB3",
                               "\xBA 2 \xB3",          "\xBA 3 \xB3", "\xBA 2 \xB3",
                               "\xC8\xCD\xCD\xCD\xB5"};
    for (int row = 0; row < 7; ++row) {
        write_in(screen, Colour::light_cyan, 62, 12 + row, connector[row]);
    }
    draw_package(screen, 3, 12, 14, 8, "ZT5B10");
    draw_package(screen, 20, 12, 14, 8, "ZT6B20");
    draw_package(screen, 38, 9, 8, 11, "ZT3A20");
    draw_package(screen, 49, 10, 5, 10, "ZT3A01");
    screen.text_colour(Colour::black);
    screen.text_background(Colour::light_grey);
    screen.write_at(10, 21, " F1 Blank  F2 Program  F3 Verify  F4 Read ");
    screen.text_background(Colour::black);
    write_in(screen, Colour::yellow, 1, 25, "BUFFER CONTENTS:");
    write_in(screen, Colour::light_grey, 18, 25, "Empty");
    return screen;
}

void BM_FirstFullFrame(benchmark::State& state) {
    const TextScreen screen = main_screen();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Renderer renderer;
        const std::string frame = renderer.render(screen);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFullFrame);

void BM_LampChange(benchmark::State& state) {
    TextScreen screen = main_screen();
    Renderer renderer;
    renderer.render(screen);
    std::size_t bytes = 0;
    bool lit = false;
    for (auto _ : state) {
        lit = !lit;
        write_in(screen, lit ? Colour::light_red : Colour::red, 62, 4, "\xDB\xDB\xDB");
        const std::string frame = renderer.render(screen);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LampChange);

} // namespace

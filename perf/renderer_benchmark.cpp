// Bytes a terminal receives for the controller's own screens, drawn by the real drawing
// code on a bench controller (start-up and main menu, lamps, buffer viewer, file picker,
// transfer echo), each against the floor of its content: the UTF-8 bytes of the cells
// that visibly changed plus the shortest cursor move to the first of them. Counters:
// bytes, floor and target; a frame over its target is reported as an error.
//
// Targets: first frame (start-up screen or main menu) <= 2,500 B; one lamp <= 22 B; one viewer line
// down <= 200 B; page down <= 1.5 x the bytes of the characters in its changed spans; one record
// echo (lamp blink and the 11-character echo) <= 40 B. The status line after a load has no target.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "platform/cp437.h"
#include "platform/renderer.h"
#include "platform/temporary_directory.h"
#include "protocol/lamp_panel.h"
#include "screens/buffer_viewer.h"
#include "screens/save_file.h"
#include "shell/main_menu.h"
#include "shell/run_controller.h"
#include "ui/screen_map.h"

namespace {

struct Frame {
    std::size_t bytes = 0;
    std::size_t floor = 0;      // changed characters plus one cursor move
    std::size_t characters = 0; // the changed characters alone
    std::size_t spans = 0;      // every character from a row's first change to its last
};

std::size_t glyph_bytes(const Cell& cell) {
    std::string glyph;
    append_utf8(glyph, cell.character);
    return glyph.size();
}

bool blank(const Cell& cell) {
    return cell.character == ' ' || cell.character == 0 ||
           (cell.attribute & 0x0F) == ((cell.attribute >> 4) & 0x07);
}

// Whether a user could tell the two cells apart.
bool looks_different(const Cell& a, const Cell& b) {
    if (blank(a) || blank(b)) {
        return blank(a) != blank(b) || (a.attribute & 0xF0) != (b.attribute & 0xF0);
    }
    return a != b;
}

// A terminal fed by the renderer, remembering what it shows for the floors.
class Terminal {
  public:
    Frame frame(const TextScreen& screen) {
        Frame result;
        result.bytes = renderer_.render(screen).size();
        for (int y = 1; y <= screen_height; ++y) {
            int first = 0;
            int last = 0;
            for (int x = 1; x <= screen_width; ++x) {
                const Cell& now = screen.cell(x, y);
                if (!looks_different(now, shown_.cell(x, y))) {
                    continue;
                }
                result.characters += blank(now) ? 1 : glyph_bytes(now);
                if (result.floor == 0) {
                    result.floor =
                        ("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H").size();
                }
                first = first == 0 ? x : first;
                last = x;
            }
            for (int x = first; first != 0 && x <= last; ++x) {
                result.spans += blank(screen.cell(x, y)) ? 1 : glyph_bytes(screen.cell(x, y));
            }
        }
        result.floor += result.characters;
        shown_ = screen;
        return result;
    }

  private:
    Renderer renderer_;
    TextScreen shown_; // blank on black, as the clear of the first frame leaves it
};

// target 0: none.
void report(benchmark::State& state, const Frame& frame, double target) {
    state.counters["bytes"] = static_cast<double>(frame.bytes);
    state.counters["floor"] = static_cast<double>(frame.floor);
    if (target > 0) {
        state.counters["target"] = target;
    }
    if (target > 0 && static_cast<double>(frame.bytes) > target) {
        state.SkipWithError("over the target");
    }
}

// The real start-up on the simulated programmer, answered with Enter at the port, device
// and file questions; true once the main menu shows.
bool to_main_menu(Bench& bench) {
    bench.programmer().power_on();
    bench.keys_when(
        [&] { return bench.text(10, 21, 40) == " Select a Port with Space Bar and Enter "; },
        "Enter");
    bench.keys_when(
        [&] { return bench.text(10, 21, 42) == " Select a Device with Space Bar and Enter "; },
        "Enter");
    bench.keys_when([&] { return bench.text(1, 22, 18) == " Enter File Name :"; }, "Enter");
    bench.run([](Controller& ctl) { run_controller(ctl); });
    return bench.text(56, 23, 4) == "F10.";
}

void fill_image(Controller& ctl) {
    ctl.state.device = Device::zt6b20;
    const int rom_size = device_info(Device::zt6b20).rom_size;
    for (int address = 0; address < rom_size; ++address) {
        ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
            location_of((address * 37 + address / 256) % 255);
    }
    measure_code_buffer(ctl);
}

void BM_FirstFullFrame(benchmark::State& state) {
    Bench bench;
    if (!to_main_menu(bench)) {
        state.SkipWithError("the main menu did not appear");
        return;
    }
    Frame frame;
    for (auto _ : state) {
        Terminal terminal;
        frame = terminal.frame(bench.screen());
    }
    report(state, frame, 2500);
}
BENCHMARK(BM_FirstFullFrame);

// What a user's terminal gets first: the start-up screen with the port chooser over it,
// as the controller shows it when it first waits for a key, and the sum of every frame up
// to the main menu (the port chooser, the device chooser, the file question and the menu).
void BM_StartUpToMainMenu(benchmark::State& state) {
    Frame first;
    std::size_t total = 0;
    for (auto _ : state) {
        Bench bench;
        Terminal terminal;
        total = 0;
        const auto at_wait = [&](const std::string& prompt, int column, int length,
                                 bool first_frame) {
            return [&, prompt, column, length, first_frame] {
                if (bench.text(column, 21, length) != prompt &&
                    bench.text(1, 22, length) != prompt) {
                    return false;
                }
                const Frame frame = terminal.frame(bench.screen());
                total += frame.bytes;
                if (first_frame) {
                    first = frame;
                }
                return true;
            };
        };
        bench.programmer().power_on();
        bench.keys_when(at_wait(" Select a Port with Space Bar and Enter ", 10, 40, true), "Enter");
        bench.keys_when(at_wait(" Select a Device with Space Bar and Enter ", 10, 42, false),
                        "Enter");
        bench.keys_when(at_wait(" Enter File Name :", 1, 18, false), "Enter");
        bench.run([](Controller& ctl) { run_controller(ctl); });
        if (bench.text(56, 23, 4) != "F10.") {
            state.SkipWithError("the main menu did not appear");
            return;
        }
        total += terminal.frame(bench.screen()).bytes;
    }
    report(state, first, 2500);
    state.counters["to_main_menu"] = static_cast<double>(total);
}
BENCHMARK(BM_StartUpToMainMenu);

void BM_OneLamp(benchmark::State& state) {
    Bench bench;
    if (!to_main_menu(bench)) {
        state.SkipWithError("the main menu did not appear");
        return;
    }
    Terminal terminal;
    terminal.frame(bench.screen());
    bench.state().link_status = LinkStatus::working;
    bool lit = false;
    Frame frame;
    for (auto _ : state) {
        lit = !lit;
        bench.run(lit ? light_lamp : dim_lamp);
        frame = terminal.frame(bench.screen());
    }
    report(state, frame, 22);
}
BENCHMARK(BM_OneLamp);

// One line down and one page down in the buffer viewer, each as the frame the terminal
// gets when the viewer waits for the next key.
struct ViewerFrames {
    Frame line;
    Frame page;
};

ViewerFrames viewer_frames() {
    Bench bench;
    ViewerFrames frames;
    if (!to_main_menu(bench)) {
        return frames;
    }
    fill_image(bench.controller());
    Terminal terminal;
    terminal.frame(bench.screen());
    const auto shows_line = [&bench](int row, int address) {
        return bench.text(1, row, 80).find(hex_text(address, 4)) != std::string::npos;
    };
    bench.keys_when(
        [&] {
            if (!shows_line(19, 0x110)) {
                return false;
            }
            terminal.frame(bench.screen());
            return true;
        },
        "Down");
    bench.keys_when(
        [&] {
            if (bench.state().current_address != 16 || !shows_line(19, 0x120)) {
                return false;
            }
            frames.line = terminal.frame(bench.screen());
            return true;
        },
        "PgDn");
    bench.keys_when(
        [&] {
            if (!shows_line(19, 0x130 + 0x110)) {
                return false;
            }
            frames.page = terminal.frame(bench.screen());
            return true;
        },
        "F10");
    bench.run(view_buffer);
    return frames;
}

void BM_ViewerLineDown(benchmark::State& state) {
    ViewerFrames frames;
    for (auto _ : state) {
        frames = viewer_frames();
    }
    report(state, frames.line, 200);
}
BENCHMARK(BM_ViewerLineDown)->Unit(benchmark::kMillisecond);

void BM_ViewerPageDown(benchmark::State& state) {
    ViewerFrames frames;
    for (auto _ : state) {
        frames = viewer_frames();
    }
    // Nearly every row changes, and on each the equal cells between changed ones are mostly
    // single spaces, which no cursor move is cheaper than: the characters to compare with
    // are those of the changed spans.
    state.counters["characters"] = static_cast<double>(frames.page.characters);
    state.counters["spans"] = static_cast<double>(frames.page.spans);
    report(state, frames.page, 1.5 * static_cast<double>(frames.page.spans));
}
BENCHMARK(BM_ViewerPageDown)->Unit(benchmark::kMillisecond);

// F6 in a folder with hex files: the list opens at the right edge, the name is typed, and
// the frame after the load shows the list closed, the menu back and the new status line.
Frame status_line_after_load() {
    const std::filesystem::path examples =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
    const WorkingDirectory inside(examples.string());
    Bench bench;
    Frame after;
    if (!to_main_menu(bench)) {
        return after;
    }
    Terminal terminal;
    terminal.frame(bench.screen());
    bench.keys("F6");
    bench.type("demo");
    bench.keys_when(
        [&] {
            if (bench.text(20, 22, 4) != "demo") {
                return false;
            }
            terminal.frame(bench.screen());
            return true;
        },
        "Enter");
    bench.keys_when(
        [&] {
            if (bench.text(1, 25, 80).find("DEMO.HEX") == std::string::npos ||
                bench.text(2, 21, 3) != "F1.") {
                return false;
            }
            after = terminal.frame(bench.screen());
            return true;
        },
        "");
    bench.run(main_menu_loop);
    return after;
}

void BM_StatusLineAfterLoad(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        frame = status_line_after_load();
    }
    if (frame.bytes == 0) {
        state.SkipWithError("the load was not seen");
        return;
    }
    report(state, frame, 0);
}
BENCHMARK(BM_StatusLineAfterLoad)->Unit(benchmark::kMillisecond);

// A transfer's screen work per record: the WORKING lamp toggles and the first 11
// characters of the record are echoed at column 55 of row 24. Bytes per record, averaged.
void BM_RecordEcho(benchmark::State& state) {
    Bench bench;
    if (!to_main_menu(bench)) {
        state.SkipWithError("the main menu did not appear");
        return;
    }
    Controller& ctl = bench.controller();
    fill_image(ctl);
    const std::vector<std::string> records = hex_file_lines(ctl, "/work/FULL.HEX");
    Terminal terminal;
    terminal.frame(bench.screen());
    ctl.state.link_status = LinkStatus::working;
    Frame total;
    std::size_t count = 0;
    for (auto _ : state) {
        total = {};
        count = 0;
        bool lit = false;
        for (const std::string& record : records) {
            if (record.rfind(":10", 0) != 0) {
                continue;
            }
            lit = !lit;
            bench.run([&](Controller& controller) {
                lit ? light_lamp(controller) : dim_lamp(controller);
                write_at(controller, 55, 24, Colour::light_grey, record.substr(0, 11));
                rest_cursor(controller);
            });
            const Frame frame = terminal.frame(bench.screen());
            total.bytes += frame.bytes;
            total.floor += frame.floor;
            ++count;
        }
    }
    Frame average;
    average.bytes = total.bytes / std::max<std::size_t>(count, 1);
    average.floor = total.floor / std::max<std::size_t>(count, 1);
    report(state, average, 40);
}
BENCHMARK(BM_RecordEcho)->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/bench.h"

#include <sstream>

#include "platform/cp437.h"

Bench::Bench() : controller_(std::make_unique<Controller>(console_, line_)) {}

SimulatedProgrammer& Bench::programmer() {
    if (!programmer_) {
        programmer_ = std::make_unique<SimulatedProgrammer>(line_, clock_);
    }
    return *programmer_;
}

namespace {

std::vector<int> codes_of_names(std::string_view names) {
    std::vector<int> codes;
    std::istringstream words{std::string(names)};
    std::string word;
    while (words >> word) {
        const auto key = key_codes(word);
        codes.insert(codes.end(), key.begin(), key.end());
    }
    return codes;
}

} // namespace

void Bench::keys(std::string_view names) {
    std::istringstream words{std::string(names)};
    std::string word;
    while (words >> word) {
        console_.add_keys({BenchConsole::Trigger::on_wait, 0, {}, key_codes(word)});
    }
}

void Bench::keys_at(std::int64_t at_ms, std::string_view names) {
    console_.add_keys({BenchConsole::Trigger::at_time, at_ms, {}, codes_of_names(names)});
}

void Bench::keys_when(std::function<bool()> condition, std::string_view names) {
    console_.add_keys(
        {BenchConsole::Trigger::when, 0, std::move(condition), codes_of_names(names)});
}

void Bench::type(std::string_view text) {
    for (char character : text) {
        console_.add_keys(
            {BenchConsole::Trigger::on_wait, 0, {}, {static_cast<unsigned char>(character)}});
    }
}

void Bench::key_codes_raw(std::vector<int> codes) {
    console_.add_keys({BenchConsole::Trigger::on_wait, 0, {}, std::move(codes)});
}

bool Bench::run(const std::function<void(Controller&)>& action) {
    try {
        action(*controller_);
        return true;
    } catch (const ScriptFinished&) {
        return false;
    }
}

std::string Bench::rectangle(int x1, int y1, int x2, int y2) const {
    std::string result;
    for (int y = y1; y <= y2; ++y) {
        result += cp437_to_utf8(console_.screen_view().text(x1, y, x2 - x1 + 1));
        result += '\n';
    }
    return result;
}

std::string Bench::text(int x, int y, int length) const {
    return cp437_to_utf8(console_.screen_view().text(x, y, length));
}

std::uint8_t Bench::attribute(int x, int y) const {
    return console_.screen_view().cell(x, y).attribute;
}

std::uint8_t Bench::character(int x, int y) const {
    return console_.screen_view().cell(x, y).character;
}

/*
 * Drives a Controller with scripted keys against a simulated or replayed programmer, and reads
 * back what the screen shows. The key methods only queue entries on the console; run then performs
 * an action on the bench's one controller, and a ScriptFinished thrown during it ends the run.
 * Keys therefore have to be queued before the run that needs them. Both kinds of programmer work
 * on the same line and clock. start_at_main_menu combines these pieces to bring a controller
 * through start-up.
 */
#include "bench/bench.h"

#include <sstream>

#include "core/device_catalogue.h"
#include "platform/cp437.h"
#include "platform/key_codes.h"
#include "platform/temporary_directory.h"
#include "shell/run_controller.h"

Bench::Bench() : controller_(std::make_unique<Controller>(console_, line_)) {
    // Hands the line's waits to the console. The lambda holds this bench's address, so the bench
    // must not move while the line is in use.
    line_.wait_until = [this](std::int64_t at_us) { console_.wait_until_us(at_us); };
}

Bench::~Bench() = default;

SimulatedProgrammer& Bench::programmer() {
    // Made at the first call and then kept, so a device inserted through one call is still there
    // at the next.
    if (!programmer_) {
        programmer_ = std::make_unique<SimulatedProgrammer>(line_, clock_);
    }
    return *programmer_;
}

TranscriptProgrammer& Bench::programmer_from_transcript(Transcript transcript,
                                                        ReplaySettings settings) {
    // Both old programmers go before the new one is built; assignment alone would construct the
    // new one first, putting two on the same line. References handed out earlier are no longer
    // valid.
    programmer_.reset();
    transcript_programmer_.reset();
    transcript_programmer_ =
        std::make_unique<TranscriptProgrammer>(line_, clock_, std::move(transcript), settings);
    return *transcript_programmer_;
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
    // Each name becomes an entry of its own, while keys_at and keys_when join all their names into
    // one entry.
    while (words >> word) {
        console_.add_keys({BenchConsole::Trigger::on_wait, 0, {}, key_codes(word), {}});
    }
}

void Bench::keys_at(std::int64_t at_ms, std::string_view names) {
    console_.add_keys({BenchConsole::Trigger::at_time, at_ms, {}, codes_of_names(names), {}});
}

void Bench::keys_when(std::function<bool()> condition, std::string_view names) {
    console_.add_keys(
        {BenchConsole::Trigger::when, 0, std::move(condition), codes_of_names(names), {}});
}

void Bench::type(std::string_view text) {
    // The cast to unsigned char keeps characters above 127 from becoming negative codes where char
    // is signed.
    for (char character : text) {
        console_.add_keys(
            {BenchConsole::Trigger::on_wait, 0, {}, {static_cast<unsigned char>(character)}, {}});
    }
}

void Bench::key_codes_raw(std::vector<int> codes) {
    console_.add_keys({BenchConsole::Trigger::on_wait, 0, {}, std::move(codes), {}});
}

void Bench::stall_when(std::function<bool()> condition, std::int64_t stall_ms) {
    console_.add_stall(std::move(condition), stall_ms);
}

bool Bench::run(const std::function<void(Controller&)>& action) {
    try {
        action(*controller_);
        return true;
    } catch (const ScriptFinished&) {
        // Only the end of the script is turned into false; other exceptions reach the caller. The
        // controller is kept, so a later run continues from its present state.
        return false;
    }
}

std::string Bench::rectangle(int x1, int y1, int x2, int y2) const {
    std::string result;
    for (int y = y1; y <= y2; ++y) {
        // Both corners are included: x from 10 to 14 reads 5 cells. In UTF-8 a row can have more
        // bytes than cells.
        result += cp437_to_utf8(console_.screen_view().text(x1, y, x2 - x1 + 1));
        result += '\n';
    }
    return result;
}

namespace {

constexpr char colour_letters[] = "kbgcrmnwKBGCRMYW";

} // namespace

// Writes two letters a cell, foreground then background: attribute 0x1F gives W for 15 and b for
// 1, so "Wb", or "WB" when Colour::blink is set as well.
std::string Bench::colour_rectangle(int x1, int y1, int x2, int y2) const {
    std::string result;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            const int attribute = console_.screen_view().cell(x, y).attribute;
            result += colour_letters[attribute & 0x0F];
            // The mask keeps the index in 0 to 7, the lower-case half of the letters, which leaves
            // upper case free to mark blinking.
            const char background = colour_letters[(attribute >> 4) & 0x07];
            result += (attribute & Colour::blink) != 0 ? static_cast<char>(background - 'a' + 'A')
                                                       : background;
        }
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

namespace {

bool on_screen(const Bench& bench, int x, int y, std::string_view shown) {
    // The size of shown in bytes serves as the number of cells, so shown must be plain ASCII.
    return bench.text(x, y, static_cast<int>(shown.size())) == shown;
}

// Spaces that step the device chooser from where it stands to the device, then Enter.
std::vector<int> device_answer(int from_device, int to_device) {
    std::vector<int> codes;
    // One space for each next_device step; if the device already stands there, only Enter is sent.
    // The limit of device_count steps ends the loop even if the chain does not reach the device.
    for (int device = from_device, steps = 0; device != to_device && steps < device_count;
         device = device_info(DeviceNumber::of(device)).next_device, ++steps) {
        codes.push_back(Key::space);
    }
    codes.push_back(Key::enter);
    return codes;
}

} // namespace

// Queues an answer for each start-up prompt, then runs start_up once. False means an unknown
// device, a script that ended the run or was not used up, or a final state without the device, a
// ready link or the requested image's data.
bool Bench::start_at_main_menu(std::string_view device_name, std::optional<std::string> image) {
    const int device = device_by_name(device_name);
    if (device == 0) {
        return false;
    }
    SocketDevice& socket = programmer().socket();
    // A socket that already holds this type is left alone, so a device the test prepared
    // beforehand is not replaced.
    if (socket.type == nullptr || socket.type->name != device_name) {
        programmer().insert(device_name);
    }
    std::vector<int> file_answer;
    if (image) {
        // Held in a member so that the folder outlasts this call. The file's path is typed as the
        // answer; without an image the answer is Enter alone.
        scratch_ = std::make_unique<TemporaryDirectory>();
        scratch_->write("IMAGE.HEX", *image);
        for (const char character : scratch_->file("IMAGE.HEX")) {
            file_answer.push_back(static_cast<unsigned char>(character));
        }
    }
    file_answer.push_back(Key::enter);

    keys_when(
        [this] { return on_screen(*this, 10, 21, " Select a Port with Space Bar and Enter "); },
        "Enter");
    // The answer is a function because the number of spaces depends on the device the chooser
    // stands on, read from the state when the answer is asked for.
    console_.add_keys(
        {BenchConsole::Trigger::when,
         0,
         [this] { return on_screen(*this, 10, 21, " Select a Device with Space Bar and Enter "); },
         {},
         [this, device] { return device_answer(state().device, device); }});
    console_.add_keys({BenchConsole::Trigger::when,
                       0,
                       [this] { return on_screen(*this, 1, 22, " Enter File Name :"); },
                       std::move(file_answer),
                       {}});
    // Keys left over mean that an expected prompt did not appear, which counts as a failure even
    // if start_up returned.
    if (!run([](Controller& ctl) { start_up(ctl); }) || !console_.script_done()) {
        return false;
    }
    return state().device == device && state().link_status == LinkStatus::ready &&
           (!image || state().buffer_has_data);
}

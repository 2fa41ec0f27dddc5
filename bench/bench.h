#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_console.h"
#include "bench/bench_line.h"
#include "bench/simulated_programmer.h"
#include "bench/transcript_programmer.h"
#include "bench/virtual_clock.h"
#include "bench/wire_view.h"
#include "core/controller.h"

class TemporaryDirectory;

/// A whole controller on a bench console and a simulated line, in virtual time. The
/// line waits for its transmitter through the console, so key triggers, stalls and the
/// time limit apply while the controller sends.
class Bench {
  public:
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    Controller& controller() { return *controller_; }
    ControllerState& state() { return controller_->state; }
    TextScreen& screen() { return console_.screen(); }
    BenchConsole& console() { return console_; }
    BenchLine& line() { return line_; }
    VirtualClock& clock() { return clock_; }
    /// The line's transcript as runs, marks and wire conditions.
    const WireView& wire() const { return wire_; }
    /// The simulated programmer on the line, joined at the first call; until then the
    /// line is silent unless a test answers through line().peer.
    SimulatedProgrammer& programmer();
    /// A recorded transcript as the programmer on the line instead (see
    /// TranscriptProgrammer), joined now: a recorded failure as a scenario.
    TranscriptProgrammer& programmer_from_transcript(Transcript transcript,
                                                     ReplaySettings settings = {});

    /// Keys by name, separated by spaces ("F1 Esc ? y"), each delivered when the
    /// controller next waits for a key.
    void keys(std::string_view names);
    /// Keys delivered at a virtual time, or as soon as a condition holds.
    void keys_at(std::int64_t at_ms, std::string_view names);
    void keys_when(std::function<bool()> condition, std::string_view names);
    /// A text typed character by character, delivered at the next wait for a key.
    void type(std::string_view text);
    /// Raw PC key codes.
    void key_codes_raw(std::vector<int> codes);

    /// The controller stalls once for stall_ms of virtual time, the first time the
    /// condition holds when it calls key_pressed() or present() (every read_key, delay_ms,
    /// tone and wait_for_input presents first) or writes a byte to the line. Line events
    /// and key triggers run during the stall (see BenchConsole::add_stall). What each
    /// key poll and each frame costs is set in console().costs.
    void stall_when(std::function<bool()> condition, std::int64_t stall_ms);

    /// Runs the action on the controller until it returns, or until the controller
    /// waits for a key and the script is exhausted. Returns true when the action returned.
    bool run(const std::function<void(Controller&)>& action);

    /// The real start-up (start_up in shell/run_controller.h) with scripted answers: Enter
    /// at the port chooser (COM1), the device of that catalogue name at the device chooser
    /// (stepped to with Space), and at the file prompt the name of a scratch file holding
    /// the Intel HEX image, or Enter for none. The simulated programmer is joined, with a
    /// blank part of that type in its socket unless the socket already holds one of that
    /// type; it is not powered on, so no reset text is on the wire. True when start-up
    /// returned with the programmer answering (link_status ready) and, with an image,
    /// buffer_has_data set: the controller is at the main menu. False for a name not in
    /// the catalogue or when start-up waited for a key the script did not give. Its answers
    /// join the end of the key script: call it before scripting the main menu's keys. The
    /// image file is typed by its full path and lives as long as the bench.
    bool start_at_main_menu(std::string_view device_name,
                            std::optional<std::string> image = std::nullopt);

    /// The characters (as UTF-8) of an absolute screen rectangle, one line per row.
    std::string rectangle(int x1, int y1, int x2, int y2) const;
    /// The characters of a row segment.
    std::string text(int x, int y, int length) const;
    /// The colours of an absolute screen rectangle, one line per row and two letters per
    /// cell: the text colour, then the background. Text colours:
    ///   k black     b blue        g green        c cyan        r red         m magenta
    ///   n brown     w light grey  K dark grey    B light blue  G light green C light cyan
    ///   R light red M light magenta  Y yellow    W white
    /// Backgrounds take the eight lower-case letters; a blinking cell has its background
    /// letter in capitals ("kW" is black on light grey, blinking).
    std::string colour_rectangle(int x1, int y1, int x2, int y2) const;
    std::uint8_t attribute(int x, int y) const;
    std::uint8_t character(int x, int y) const;
    const std::vector<RecordedTone>& tones() const { return console_.tones(); }
    std::int64_t now_ms() const { return clock_.now_ms(); }

  private:
    VirtualClock clock_;
    BenchConsole console_{clock_};
    BenchLine line_{clock_};
    WireView wire_{line_};
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<SimulatedProgrammer> programmer_;
    std::unique_ptr<TranscriptProgrammer> transcript_programmer_;
    std::unique_ptr<TemporaryDirectory> scratch_;
};

/// The attribute of a colour on black, for comparisons.
constexpr std::uint8_t on_black(int colour) {
    return static_cast<std::uint8_t>(colour);
}
constexpr std::uint8_t colours(int foreground, int background) {
    return static_cast<std::uint8_t>(background * 16 + foreground);
}

/*
 * Runs a simulated programmer on a background thread behind a pseudo-terminal. Starting it
 * prepares the part first, then the terminal, then the object, and creates the thread last, so a
 * failure returns before any thread exists. The destructor stops the front end and then joins.
 */
#include "sim/builtin_programmer.h"

#include <cerrno>

#include "sim/control_commands.h"

namespace {

ModelSettings builtin_settings(bool gang) {
    ModelSettings settings;
    settings.gang = gang;
    settings.feeder = true;
    settings.adopt_commanded_type = true;
    return settings;
}

} // namespace

// Members are built in declaration order, so terminal_ and model_ exist when front_end_ is made
// from them.
BuiltinProgrammer::BuiltinProgrammer(PseudoTerminal terminal, const Options& options)
    : terminal_(std::move(terminal)), model_(builtin_settings(options.gang)),
      front_end_(model_, terminal_.master(), FrontEndOptions{options.pace, options.log_path, {}}) {}

Result<std::unique_ptr<BuiltinProgrammer>> BuiltinProgrammer::start(const Options& options) {
    const PartType* type = part_type_by_name(options.device);
    if (type == nullptr) {
        return SystemError{EINVAL, "unknown device " + options.device};
    }
    auto part = part_with_image(*type, options.rom_path);
    if (!part) {
        return part.error();
    }
    auto terminal = PseudoTerminal::open();
    if (!terminal) {
        return terminal.error();
    }
    std::unique_ptr<BuiltinProgrammer> programmer(
        new BuiltinProgrammer(std::move(terminal.value()), options));
    programmer->model_.insert(std::move(part.value()));
    const Status opened = programmer->front_end_.open();
    if (!opened) {
        return opened.error();
    }
    // The raw pointer stays good when the unique_ptr is moved, and the destructor joins before the
    // members go.
    programmer->thread_ = std::thread([raw = programmer.get()] { raw->front_end_.run(); });
    return programmer;
}

BuiltinProgrammer::~BuiltinProgrammer() {
    front_end_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Any lines on the simulator's control channel: each parses to a command, to nothing or to
// an error (never both), what parsed holds values the model can take, and carrying out
// the commands that touch no file never crashes the model or leaves it stalled.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/control_commands.h"
#include "sim/programmer_model.h"

namespace {

bool valid(const ControlCommand& command) {
    switch (command.kind) {
    case ControlCommand::Kind::insert:
        return part_type_by_name(command.device) != nullptr;
    case ControlCommand::Kind::secure:
        return command.security_bit == 1 || command.security_bit == 2;
    case ControlCommand::Kind::fail_verify_at:
        return command.address >= 0 && command.address <= 0xFFFF;
    case ControlCommand::Kind::dump:
        return !command.path.empty();
    default:
        return true;
    }
}

// Files are left alone: an image would be read from, and a dump written to, any path.
bool touches_a_file(const ControlCommand& command) {
    return command.kind == ControlCommand::Kind::dump ||
           (command.kind == ControlCommand::Kind::insert && !command.image_path.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ProgrammerModel model{ModelSettings{}};
    model.power_on(0);
    std::int64_t now_us = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        const ControlParse parse = parse_control_command(line);
        if (!parse) {
            if (parse.error().what.empty()) {
                __builtin_trap(); // a refusal says what the command takes
            }
            continue;
        }
        if (!parse.value()) {
            continue;
        }
        const ControlCommand& command = *parse.value();
        if (!valid(command)) {
            __builtin_trap();
        }
        if (touches_a_file(command)) {
            continue;
        }
        now_us += 100'000;
        if (!apply_control_command(model, command, now_us)) {
            __builtin_trap(); // only file commands can fail
        }
        model.advance(now_us);
        model.take_output();
    }
    const std::int64_t end_us = now_us + 120'000'000;
    model.advance(end_us);
    model.take_output();
    if (model.next_timer_us() && *model.next_timer_us() <= end_us) {
        __builtin_trap();
    }
    return 0;
}

/*
 * Finds commands by comparing the end of a sliding window of recent bytes with fixed phrases.
 * Plain phrases are tried first, then the device words, which also need the prefix and a
 * six-character name before them. The window is kept after a match, so the next command can reuse
 * its bytes.
 */
#include "sim/command_recogniser.h"

#include <array>

#include "core/link_constants.h"

namespace {

struct Phrase {
    std::string_view text;
    Command command;
};

constexpr std::array<Phrase, 7> plain_commands = {{
    {Link::release_fail, Command::release_fail},
    {Link::identify, Command::identify},
    {Link::led_status, Command::led_status},
    {Link::address, Command::address},
    {Link::hold_fail, Command::hold_fail},
    {Link::no_ident_recovery, Command::no_ident},
    {Link::goodbye, Command::goodbye},
}};

// The words that follow " NORLAKE SC" and a device name.
constexpr std::array<Phrase, 9> device_words = {{
    {" BLANK", Command::blank},
    {" PROGRAM", Command::program},
    {" VERIFY", Command::verify},
    {" READ DEV", Command::read_device},
    {" ENCRYPT", Command::encrypt},
    {" LOCK PROGRAM", Command::lock_program},
    {" LOCK VERIFY", Command::lock_verify},
    {" SECURITY PROGRAM", Command::security_program},
    {" SECURITY VERIFY", Command::security_verify},
}};

constexpr std::size_t device_name_length = 6;
// " SECURITY PROGRAM", 17 characters, is the longest of device_words; a longer word there needs a
// longer window.
constexpr std::size_t window_length =
    Link::command_prefix.size() + device_name_length + std::string_view(" SECURITY PROGRAM").size();

} // namespace

std::optional<RecognisedCommand> CommandRecogniser::feed(char byte) {
    window_.push_back(byte);
    if (window_.size() > window_length) {
        window_.erase(0, window_.size() - window_length);
    }
    const std::string_view window = window_;
    for (const auto& phrase : plain_commands) {
        if (window.ends_with(phrase.text)) {
            return RecognisedCommand{phrase.command, {}};
        }
    }
    for (const auto& word : device_words) {
        const std::size_t line_length =
            Link::command_prefix.size() + device_name_length + word.text.size();
        // The size test keeps the unsigned subtraction below from wrapping.
        if (!window.ends_with(word.text) || window.size() < line_length) {
            continue;
        }
        const std::string_view line = window.substr(window.size() - line_length);
        // " LOCK PROGRAM" also ends in " PROGRAM". For the shorter word the prefix is then not
        // where it should be, and the loop goes on to the longer one.
        if (line.substr(0, Link::command_prefix.size()) != Link::command_prefix) {
            continue;
        }
        return RecognisedCommand{word.command, std::string(line.substr(Link::command_prefix.size(),
                                                                       device_name_length))};
    }
    return std::nullopt;
}

#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The commands the programmer understands.
enum class Command {
    release_fail,
    identify,
    led_status,
    address,
    hold_fail,
    no_ident,
    goodbye,
    blank,
    program,
    verify,
    read_device,
    encrypt,
    lock_program,
    lock_verify,
    security_program,
    security_verify,
};

struct RecognisedCommand {
    Command command;
    std::string device; // the six-character device name of a command line, else empty
};

/// Finds the commands in the byte stream from the PC. The stream has no line ends, so a
/// command is recognised by its fixed text the moment its last byte arrives, whatever
/// came before it and however the stream was split. Commands may share bytes: the
/// trailing space of " NO IDENT " is also the leading space of " NORLAKE SC". Words that
/// come with and without a trailing space (" PROGRAM " and " PROGRAM", " NO IDENT " and
/// " NO IDENT") are taken without it, so each is recognised once.
class CommandRecogniser {
  public:
    std::optional<RecognisedCommand> feed(char byte);
    void clear() { window_.clear(); }

  private:
    std::string window_; // the last bytes, as long as the longest command line
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/programmer_model.h"

/// One line of the simulator's control channel:
///   insert NAME [blank|image FILE] [foreign] [faulty]
///   secure 1 | secure 2 | fail-verify-at ADDR (hexadecimal, "0x" or "$" allowed)
///   reset | silent on|off | dump PATH | quit
struct ControlCommand {
    enum class Kind { insert, secure, fail_verify_at, reset, silent, dump, quit };
    Kind kind = Kind::quit;
    std::string device;     // insert: a device name, upper case
    std::string image_path; // insert: the Intel HEX image, empty for a blank part
    bool foreign = false;
    bool faulty = false;
    int security_bit = 0; // secure: 1 or 2
    int address = 0;      // fail-verify-at
    bool silent = false;  // silent on
    std::string path;     // dump
};

/// A parsed line: a command, nothing (an empty line or a "#" comment), or an error.
struct ControlParse {
    std::optional<ControlCommand> command;
    std::string error;
};

ControlParse parse_control_command(std::string_view line);

struct ControlOutcome {
    bool quit = false;
    std::string error; // why the command could not be carried out
};

/// Carries out a command on the model at the given time; reads and writes the files
/// that insert and dump name.
ControlOutcome apply_control_command(ProgrammerModel& model, const ControlCommand& command,
                                     std::int64_t now_us);

/// Programs an Intel HEX file into the part (as a programmer would: bits only cleared);
/// false with a reason when the file cannot be read or does not fit the part.
bool load_image(SocketDevice& device, const std::string& path, std::string& error);

/// The socket as text: device name, flags, the encryption array and the ROM as Intel HEX.
std::string dump_socket(const SocketDevice& device);

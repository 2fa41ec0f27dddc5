#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "sim/programmer_model.h"

/// One line of the simulator's control channel:
///   insert NAME [blank|image FILE] [foreign] [faulty]
///   secure 1 | secure 2 | fail-verify-at ADDR | fail-program-at ADDR
///   reset | silent on|off | dump PATH | quit
/// and the faults, each armed for the next operation it applies to (FaultPlan):
///   report-at-once [program|verify] [continue] TEXT
///   report-after N [program|verify] TEXT      (after N data records of the stream)
///   silent-after N records|lines
///   read-stops-after N | read-stops-at ADDR
///   read-report-after N [TEXT]                (TEXT "Incomplete File" when left out)
///   babble-after N bytes COUNT|ms DURATION [seed S]
///   fail-security [TEXT]                      (the next security or array command)
///   clear-faults
/// ADDR is hexadecimal ("0x" or "$" allowed), the other numbers decimal; TEXT is the rest
/// of the line as written, at most FaultPlan::max_text characters.
struct ControlCommand {
    enum class Kind {
        insert,
        secure,
        fail_verify_at,
        fail_program_at,
        reset,
        silent,
        dump,
        quit,
        fault,
        clear_faults
    };
    Kind kind = Kind::quit;
    std::string device;     // insert: a device name, upper case
    std::string image_path; // insert: the Intel HEX image, empty for a blank part
    bool foreign = false;
    bool faulty = false;
    int security_bit = 0; // secure: 1 or 2
    int address = 0;      // fail-verify-at, fail-program-at
    bool silent = false;  // silent on
    std::string path;     // dump
    FaultPlan faults;     // fault: what the line arms, nothing else set
};

/// A parsed line: a command, nothing (an empty line or a "#" comment), or an error that
/// says what the command takes.
using ControlParse = Result<std::optional<ControlCommand>>;

ControlParse parse_control_command(std::string_view line);

struct ControlOutcome {
    bool quit = false;
};

/// Carries out a command on the model at the given time; reads and writes the files
/// that insert and dump name. An error, naming the file, when one cannot be read or
/// written; the model is then as it was.
Result<ControlOutcome> apply_control_command(ProgrammerModel& model, const ControlCommand& command,
                                             std::int64_t now_us);

/// The largest image file taken: the largest ROM in 16-byte records with CR LF, sixteen
/// times over, so that short records and comment lines fit while a runaway file does not.
inline constexpr std::size_t max_image_file_bytes = 16 * ((8192 / 16) * 45 + 13);

/// Programs an Intel HEX file into the part (as a programmer would: bits only cleared);
/// an error with the path and a reason when it is not a regular file (a FIFO or a device
/// is refused without being read), is larger than max_image_file_bytes, cannot be read or
/// does not fit the part.
Status load_image(SocketDevice& device, const std::string& path);

/// A blank part of the type, with the image at image_path programmed into it unless the
/// path is empty; load_image's error when the image cannot be loaded.
Result<SocketDevice> part_with_image(const PartType& type, const std::string& image_path);

/// The socket as text: device name, flags, the encryption array and the ROM as Intel HEX.
std::string dump_socket(const SocketDevice& device);

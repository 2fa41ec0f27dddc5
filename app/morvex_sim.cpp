// morvex-sim: a simulated MORVEX programmer on a pseudo-terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "sim/control_commands.h"
#include "sim/programmer_model.h"
#include "sim/pseudo_terminal.h"
#include "sim/realtime_front_end.h"
#include "sim/replay_model.h"
#include "sim/transcript.h"

namespace {

// This is printed through data(), which works because it views a whole string literal with its
// terminating zero; a shortened view would print past its end.
constexpr std::string_view usage =
    "usage: morvex-sim [--link PATH] [--device NAME] [--rom FILE] [--gang] [--silent]\n"
    "                  [--pace] [--control PATH] [--log PATH] [--feeder] [--any-device]\n"
    "       morvex-sim --replay LOG [--replay-fast] [--link PATH] [--pace] [--control PATH]\n"
    "                  [--log PATH]\n"
    "  --link PATH     make PATH a symbolic link to the port side of the pseudo-terminal\n"
    "  --device NAME   the blank part in the socket at start (default ZT5B10)\n"
    "  --rom FILE      an Intel HEX image already programmed into that part\n"
    "  --gang          answer identification as a gang programmer\n"
    "  --silent        start switched off (send nothing until \"silent off\")\n"
    "  --pace          the real line in both directions: 4800 baud, 10 bits a byte; what the "
    "controller does not take in time is lost as a UART overrun loses it, and the transcript "
    "counts it\n"
    "  --control PATH  create a FIFO and read control commands from it\n"
    "  --log PATH      write the wire transcript: <ms> <pc|prog> <hex bytes>, and\n"
    "                  <ms> lost <count> for bytes that found the port full\n"
    "  --feeder        a fresh blank part at each blank check after a completed programming\n"
    "  --any-device    the socket takes the type of whatever device the controller names\n"
    "  --replay LOG    answer as the transcript LOG (written by --log) did: each prog run\n"
    "                  goes once the controller has sent the bytes recorded before it, as\n"
    "                  long after them as recorded (with --pace, at 4800 baud); a byte the\n"
    "                  transcript does not hold there, or one after its end, stops the\n"
    "                  answers, prints where and what to standard error and ends with\n"
    "                  status 2; the control FIFO takes only quit\n"
    "  --replay-fast   with --replay, send each prog run at once instead\n"
    "  --help          show this text\n"
    "\n"
    "Control commands, one a line (ADDR hexadecimal, other numbers decimal):\n"
    "  insert NAME [blank|image FILE] [foreign] [faulty]   a new part in the socket\n"
    "  secure 1 | secure 2                 set a security bit of the part\n"
    "  fail-verify-at ADDR                 verify fails at that location\n"
    "  fail-program-at ADDR                programming fails at that location\n"
    "  reset                               power-cycle (sends the reset text)\n"
    "  silent on|off                       switch off / on\n"
    "  dump PATH                           write the socket's contents to PATH\n"
    "  quit                                end the simulator\n"
    "Faults, each used up by the next operation it applies to:\n"
    "  report-at-once [program|verify] [continue] TEXT\n"
    "                 answer the next PROGRAM or VERIFY at once with TEXT; refuse it,\n"
    "                 or with continue take its records as usual\n"
    "  report-after N [program|verify] TEXT\n"
    "                 send TEXT after N records of the next stream, then stop taking them\n"
    "  silent-after N records|lines\n"
    "                 switch off after N records of the next transfer, or N lines of the\n"
    "                 next device read\n"
    "  read-stops-after N | read-stops-at ADDR\n"
    "                 the next read stops after N lines, or before the line holding ADDR,\n"
    "                 without its end record and 0x1A\n"
    "  read-report-after N [TEXT]\n"
    "                 a line TEXT (default \"Incomplete File\") after N lines; the read ends\n"
    "  babble-after N bytes COUNT|ms DURATION [seed S]\n"
    "                 random bytes (the same for the same seed) after N lines of the read\n"
    "  fail-security [TEXT]\n"
    "                 the next LOCK/SECURITY command or encryption array fails, leaving\n"
    "                 the part as it was; TEXT replaces the command's own fail report\n"
    "  clear-faults   disarm every fault\n";

struct Arguments {
    std::string link;
    std::string device = "ZT5B10";
    std::string rom;
    bool silent = false;
    bool help = false;
    std::string replay;
    ReplaySettings replay_settings;
    std::string model_option; // the first option that sets up the model, for --replay
    ModelSettings settings;
    FrontEndOptions front_end;
};

// A signal handler gets no argument for its object, so the front end being served is kept here. It
// is set only around run() in serve and is null otherwise.
RealtimeFrontEnd* running = nullptr;

void on_signal(int) {
    if (running != nullptr) {
        // This runs inside the signal handler, so stop() may do only what is allowed there, such
        // as setting a flag.
        running->stop();
    }
}

Result<Arguments> parse_arguments(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        // An option that needs a value but stands last fails its has_value test, falls through the
        // chain and is reported as unknown or incomplete. A value is taken as it stands, even if
        // it starts with two dashes.
        const bool has_value = index + 1 < argc;
        // Only the first such option is kept, to be named in the message: --gang --rom a.hex
        // --replay log complains about --gang. The check waits until after the loop, so it does
        // not matter whether --replay comes before or after.
        if (arguments.model_option.empty() &&
            (option == "--gang" || option == "--silent" || option == "--feeder" ||
             option == "--any-device" || option == "--device" || option == "--rom")) {
            arguments.model_option = option;
        }
        if (option == "--help") {
            arguments.help = true;
        } else if (option == "--gang") {
            arguments.settings.gang = true;
        } else if (option == "--silent") {
            arguments.silent = true;
        } else if (option == "--pace") {
            arguments.front_end.pace = true;
        } else if (option == "--feeder") {
            arguments.settings.feeder = true;
        } else if (option == "--any-device") {
            arguments.settings.adopt_commanded_type = true;
        } else if (option == "--link" && has_value) {
            arguments.link = argv[++index];
        } else if (option == "--device" && has_value) {
            arguments.device = argv[++index];
        } else if (option == "--rom" && has_value) {
            arguments.rom = argv[++index];
        } else if (option == "--control" && has_value) {
            arguments.front_end.control_path = argv[++index];
        } else if (option == "--log" && has_value) {
            arguments.front_end.log_path = argv[++index];
        } else if (option == "--replay" && has_value) {
            arguments.replay = argv[++index];
        } else if (option == "--replay-fast") {
            arguments.replay_settings.keep_time = false;
        } else {
            return Error{EINVAL, "unknown or incomplete option " + std::string(option)};
        }
    }
    if (!arguments.replay.empty() && !arguments.model_option.empty()) {
        return Error{EINVAL, arguments.model_option +
                                 " does not go with --replay, which answers from the "
                                 "transcript alone"};
    }
    // A false keep_time is taken to mean that --replay-fast was given, so ReplaySettings has to
    // start with it true.
    if (arguments.replay.empty() && !arguments.replay_settings.keep_time) {
        return Error{EINVAL, "--replay-fast needs --replay LOG"};
    }
    return arguments;
}

/// The transcript to replay, or why not, naming the file.
Result<Transcript> load_transcript(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int code = errno;
        return SystemError{code, path + ": " + std::strerror(code)};
    }
    std::ostringstream text;
    // An empty file inserts no characters and sets failbit on text, but text.str() is still an
    // empty string, which goes to parse_transcript like any other.
    text << file.rdbuf();
    auto transcript = parse_transcript(text.str());
    if (!transcript) {
        // The parser is given only the text, so the path is put in front of its message here; its
        // error code is kept.
        return SystemError{transcript.error().code, path + ": " + transcript.error().what};
    }
    return std::move(transcript.value());
}

Status make_link(const std::string& link, const std::string& target) {
    struct stat existing {};
    // lstat looks at the link itself and not at what it points to, so a link left over from an
    // earlier run is found even when its pseudo-terminal is gone. Such a link is removed first, as
    // symlink fails on an existing name; a file or directory of that name is refused and left
    // alone.
    if (::lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            return SystemError{EEXIST, link + " exists and is not a symbolic link"};
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        const int code = errno;
        return SystemError{code, link + ": " + std::strerror(code)};
    }
    return Done{};
}

/// Serves the line until quit, a signal, or a replay that fails (status 2).
int serve(RealtimeFrontEnd& front_end, const Arguments& arguments, const PseudoTerminal& terminal) {
    // The link is made only once the front end is open, so a failed open leaves no new link
    // behind.
    const Status opened = front_end.open();
    if (!opened) {
        std::fprintf(stderr, "morvex-sim: %s\n", opened.error().what.c_str());
        return 1;
    }
    if (!arguments.link.empty()) {
        if (const Status linked = make_link(arguments.link, terminal.slave_path()); !linked) {
            std::fprintf(stderr, "morvex-sim: %s\n", linked.error().what.c_str());
            return 1;
        }
    }
    // Set before the handlers are installed: a signal arriving between the two steps would
    // otherwise find null and be lost, and the program would serve on.
    running = &front_end;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    // With SIGPIPE ignored, writing to a pipe that nobody reads returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Printed once the link and the handlers are in place, so a script that waits for this line
    // may use the link and send signals at once. The flush is needed because standard output to a
    // pipe is buffered and run() does not return until serving ends.
    std::printf("morvex-sim: %s\n", terminal.slave_path().c_str());
    std::fflush(stdout);
    front_end.run();
    running = nullptr;
    // make_link has succeeded by now; a file it refused led to a return above and is not what gets
    // removed here.
    if (!arguments.link.empty()) {
        ::unlink(arguments.link.c_str());
    }
    return front_end.replay_failed() ? 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
    Result<Arguments> parsed = parse_arguments(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "morvex-sim: %s\n%s", parsed.error().what.c_str(), usage.data());
        return 2;
    }
    const Arguments arguments = std::move(parsed.value());
    if (arguments.help) {
        std::fputs(usage.data(), stdout);
        return 0;
    }
    // A replay answers from the transcript, so this branch returns before a part is looked up or a
    // ProgrammerModel is made.
    if (!arguments.replay.empty()) {
        auto transcript = load_transcript(arguments.replay);
        if (!transcript) {
            std::fprintf(stderr, "morvex-sim: %s\n", transcript.error().what.c_str());
            return 1;
        }
        ReplayModel replay(std::move(transcript.value()), arguments.replay_settings);
        auto terminal = PseudoTerminal::open();
        if (!terminal) {
            std::fprintf(stderr, "morvex-sim: %s\n", terminal.error().what.c_str());
            return 1;
        }
        // The front end works on replay and on the terminal's master side, so both are declared
        // before it and outlive it.
        RealtimeFrontEnd front_end(replay, terminal.value().master(), arguments.front_end);
        return serve(front_end, arguments, terminal.value());
    }
    // A wrong name ends with status 2, as a usage mistake does, and the message lists the part
    // type names.
    const PartType* type = part_type_by_name(arguments.device);
    if (type == nullptr) {
        std::fprintf(stderr, "morvex-sim: unknown device %s (%s)\n", arguments.device.c_str(),
                     part_type_names().c_str());
        return 2;
    }
    ProgrammerModel model(arguments.settings);
    // The part and its image are prepared before a terminal is opened, so a failure here ends the
    // start with no port created.
    auto device = part_with_image(*type, arguments.rom);
    if (!device) {
        std::fprintf(stderr, "morvex-sim: %s\n", device.error().what.c_str());
        return 1;
    }
    model.insert(std::move(device.value()));
    // The part is in the socket and the silent state is set before the front end exists, so both
    // hold from the first byte served.
    model.set_silent(arguments.silent, 0);

    auto terminal = PseudoTerminal::open();
    if (!terminal) {
        std::fprintf(stderr, "morvex-sim: %s\n", terminal.error().what.c_str());
        return 1;
    }
    RealtimeFrontEnd front_end(model, terminal.value().master(), arguments.front_end);
    return serve(front_end, arguments, terminal.value());
}

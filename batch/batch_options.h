#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/serial_numbers.h"
#include "platform/system_error.h"

/// The operations a script can run without the full screen.
enum class BatchOperation { blank, program, verify, read, auto_sequence };

/// What the automatic sequence answers to its security questions.
enum class SecureChoice { none, rom, encryption };

/// One subcommand line: `morvex blank|program FILE|verify FILE|read OUTFILE|auto FILE`
/// with its options. Values not given stay empty, so that the configuration file can
/// supply them.
struct BatchOptions {
    BatchOperation operation = BatchOperation::blank;
    std::string file; // program, verify, auto: the hex file; read: the file to write
    std::optional<std::string> port_path;
    std::optional<std::string> com1_path;
    std::optional<std::string> com2_path;
    std::optional<std::string> device; // upper case
    std::optional<bool> verify_all_locations;
    std::optional<std::string> encryption_table;
    std::optional<bool> encryption_enabled; // --encryption on|off: this run only
    bool simulate = false;
    std::optional<std::string> simulate_rom;
    std::optional<std::string> production_log; // else the environment's, else none
    std::optional<std::string> station;        // the log's station, else the host name
    bool header = false; // read: the save dialogue's comment header above the records
    bool json = false;
    bool quiet = false;
    bool verbose = false;                     // every run of bytes on standard error
    std::optional<std::string> wire_log_path; // the whole transcript to this file
    bool foreign = false; // program a part of another brand when the programmer asks
    bool help = false;
    int count = 1; // auto: passes
    SecureChoice secure = SecureChoice::none;
    /// auto: what to wait for between parts: a command that goes on when it exits 0, or
    /// "none" for a handler that changes parts itself. Empty: the terminal's prompt.
    std::optional<std::string> between;
    int stop_after_failures = 0; // auto: end the run after so many failed passes; 0 never
    /// auto, program: the production database (--production-db), else the environment's
    /// when serial numbers are asked for.
    std::optional<std::string> production_db;
    /// The --serial-* words as given; serial holds what they mean.
    std::optional<std::string> serial_at, serial_format, serial_start, serial_step, serial_series;
    std::optional<SerialSettings> serial; // auto, program: give each part a number
};

/// The subcommand a command line starts with, if any (otherwise the full screen runs).
std::optional<BatchOperation> batch_operation_named(std::string_view word);

/// The subcommand a mistyped word was probably meant as: the one within two edits of it,
/// letters compared ignoring case, for a word of three characters or more. Nothing for a
/// subcommand spelt right or a word near none.
std::optional<std::string_view> subcommand_near(std::string_view word);

/// Parses the words after the program name, the subcommand first. Options take their value
/// as the next word or after "=" ("--port /dev/ttyUSB0", "--port=/dev/ttyUSB0"); short
/// forms take it as the next word. "--" ends the options: every word after it is a file.
/// "-" is a file (the standard input or output). -h or --help anywhere before "--" asks
/// for the usage, whatever else is wrong. A usage error's `what` is the sentence for the
/// user, naming the option and the value.
Result<BatchOptions> parse_batch_options(const std::vector<std::string>& words);

/// Whether the usage error of a line that parse_batch_options refuses goes out as JSON too:
/// when the refusal is of a word, a --json anywhere on the line, even past that word;
/// otherwise a --json that the options read as the flag (not a file after "--" nor an
/// option's value).
bool wants_json(const std::vector<std::string>& words);

/// The --help text of one subcommand.
std::string batch_usage_text(BatchOperation operation);

/// The subcommand's own name ("blank", ..., "auto").
std::string_view batch_operation_name(BatchOperation operation);

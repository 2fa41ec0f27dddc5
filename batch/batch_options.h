#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    bool header = false; // read: the save dialogue's comment header above the records
    bool json = false;
    bool quiet = false;
    bool foreign = false; // program a part of another brand when the programmer asks
    bool help = false;
    int count = 1; // auto: passes
    SecureChoice secure = SecureChoice::none;
    std::string error; // a usage error, for the user
};

/// The subcommand a command line starts with, if any (otherwise the full screen runs).
std::optional<BatchOperation> batch_operation_named(std::string_view word);

/// Parses the words after the program name, the subcommand first.
BatchOptions parse_batch_options(const std::vector<std::string>& words);

/// The --help text of one subcommand.
std::string batch_usage_text(BatchOperation operation);

/// The subcommand's own name ("blank", ..., "auto").
std::string_view batch_operation_name(BatchOperation operation);

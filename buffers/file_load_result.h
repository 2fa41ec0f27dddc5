#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer_images.h"
#include "platform/system_error.h"

/// What a file load found wrong, in the order a reader looks for it.
enum class FileLoadKind : std::uint8_t {
    loaded,        // nothing was wrong; the file may still have held no data
    unreadable,    // the file did not open, or a read failed part way
    no_end_record, // no end record, and nothing else stopped the load
    exceeds_size,  // data beyond the device's ROM or beyond its encryption table
    bad_record,    // a record failed its checksum test, or one of its fields did not parse
};

/// What a file that did not load, or held no record, looks like when its lines tell more
/// than the kind: the screen shows the kind's messages as ever, a script names this.
enum class LoadReason : std::uint8_t {
    none,
    binary,           // its lines hold control bytes, which no text file holds
    s_records,        // no line starts with ":", and one reads as an S-record
    lower_case,       // the failed record has lower-case hex digits, which the reader drops
    unsupported_type, // the failed record's type is neither 00 (data) nor 01 (end)
};

/// One message that the full screen shows on row 23 for the load, as its exact text.
struct FileLoadNotice {
    FileLoadKind kind = FileLoadKind::loaded;
    std::string text;

    bool operator==(const FileLoadNotice&) const = default;
};

/// The record that stopped the load.
struct BadRecord {
    int line = 0;            // 1-based line of the file, counted as the reader read it
    int address = 0;         // what its address digits read as; 0 when it has none
    std::string error_text;  // "ERROR @ $" and the address digits as written
    std::string type;        // its type digits as the record filter leaves them
    bool lower_case = false; // its line has lower-case hex digits, which the filter drops
};

/// What the programmer's signature-byte check would make of the device with this table.
enum class SignatureReading : std::uint8_t { empty_socket, faulty_device };

/// A loaded encryption table whose signature entry holds 15 or EA.
struct SignatureWarning {
    Location value{};
    int index = 0; // the signature entry: 0 in 16-byte tables, 0x10 in 32-byte ones
    SignatureReading reading = SignatureReading::empty_socket;
};

/// What a load of a hex or an encryption file did, for whoever tells the user: the
/// readers only fill the buffers and the state texts, and say here what went wrong.
struct FileLoadResult {
    std::vector<FileLoadNotice> notices;               // in the order they are to be shown
    std::optional<SystemError> read_error;             // why the file could not be read
    std::optional<BadRecord> bad_record;               // at most one: it stops the load
    std::optional<SignatureWarning> signature_warning; // encryption files only
    LoadReason reason = LoadReason::none;

    /// The first notice's kind; else bad_record when a record failed; else loaded.
    FileLoadKind kind() const {
        if (!notices.empty()) {
            return notices.front().kind;
        }
        return bad_record ? FileLoadKind::bad_record : FileLoadKind::loaded;
    }
    bool loaded() const { return kind() == FileLoadKind::loaded; }

    void add_notice(FileLoadKind notice_kind, std::string text) {
        notices.push_back({notice_kind, std::move(text)});
    }
};

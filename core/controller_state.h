#pragma once

#include <cstdint>
#include <string>

#include "core/device_catalogue.h"

/// The programmer's last known status. The values matter: operations test the range
/// working..ready, and the lamp of values 1..4 sits on screen row 2 * value.
enum class LinkStatus : std::uint8_t {
    no_response = 0,
    working = 1,
    comms_error = 2,
    complete = 3,
    fail = 4,
    ready = 5,
    pc_comms_error = 6,
};

/// The programmer counts as answering while the status lies from working to ready.
inline bool programmer_answering(LinkStatus status) {
    return status >= LinkStatus::working && status <= LinkStatus::ready;
}

/// The start-up settings that the configuration file keeps between runs.
struct Configuration {
    std::int16_t startup_port = 0;   // 0: ask at start; otherwise COM1 or COM2
    std::int16_t startup_device = 0; // 0: ask at start; otherwise 1..5
    std::int16_t exit_setting = 0;   // index into the exit settings; 0 behaves as 5
    std::string startup_hex_file;    // empty: ask at start
    bool verify_all_locations = true;
    bool prompt_on_exit = true;
    bool encryption_enabled = false;

    bool operator==(const Configuration&) const = default;
};

/// The single record of run-time state that every part of the controller reads and
/// writes directly. The initial values are those of a fresh start.
struct ControllerState {
    // Selection
    std::uint8_t port = 1;
    std::uint8_t port_count = 2;
    std::int16_t device = 4; // ZT5B10
    bool bit_verify_supported = false;
    bool port_confirmed = false;
    bool device_confirmed = false;
    Configuration config;

    // Programmer link
    LinkStatus link_status = LinkStatus::no_response;
    bool programmer_linked = true;
    bool gang_mode = false;
    std::int16_t firmware_revision = 100;
    bool reset_reported = false;
    bool device_secured = false;
    bool chip_fault = false;
    bool foreign_part = false;
    std::int16_t fail_address = 0;

    // Operation flags
    bool auto_sequence_active = false;
    bool user_abort = false;
    bool step_failed = false;
    bool operation_error = false;
    std::string error_reply_text;
    bool programming_active = false;
    bool reading_device = false;
    bool verify_all_active = false;
    bool encrypt_records = true;
    bool record_error = false;

    // Buffer summary
    bool buffer_has_data = false;
    std::int16_t highest_defined_address = 0;
    std::int16_t fill_percent = 0;
    std::int32_t checksum = 0;
    std::string checksum_text = "----";
    std::string buffer_source_text = " ***** EMPTY ***** ";
    bool encryption_buffer_empty = true;
    std::int16_t current_address = 0;

    // Files and display
    std::string hex_file_name;
    bool hex_file_ready = false;
    std::string banner_text;
};

/// A device has two security bits with verify unless it is ZT6B20 or ZT5B10.
inline bool device_supports_bit_verify(DeviceNumber device) {
    return device != Device::zt6b20 && device != Device::zt5b10;
}

#pragma once

#include <cstdint>

/// The help topics, numbered as their texts are filed and named for the screen and key
/// that show them (or, for a topic that several screens share, for the command it
/// describes). A type of its own, so that a device number or a colour cannot be shown as
/// help. Numbers 17 and 18 are not assigned. An "_in_encryption_mode" topic takes the place of its
/// plain twin while encryption mode is on.
enum class HelpTopic : std::uint8_t {
    port_chooser = 1,
    device_chooser = 2,
    file_name_prompt = 3, // hex and encryption file names
    main_menu = 4,

    // The main menu's Alt+F1..Alt+F9; program and verify also serve their transfers.
    blank_check = 5,
    program = 6,
    verify = 7,
    security = 8,
    auto_sequence = 9,
    read_file = 10, // also the read-file menu's Alt+F1
    read_rom = 11,
    buffer = 12,
    setup = 16,

    // The buffer viewer's Alt+F1 (and the save-file name prompt), Alt+F2 and Alt+F3.
    save_to_file = 13,
    flush_buffer = 14,
    encrypt_buffer = 52,

    /// Alt+F10 (Alt+Q in the configuration menu) on every menu below the main menu.
    quit_menu = 15,
    /// The main menu's Alt+F10 and the exit question.
    exit_program = 20,

    setup_menu = 37,
    select_port = 38,   // setup menu Alt+F1
    select_device = 39, // setup menu Alt+F2
    configuration = 19, // setup menu Alt+F3

    // The configuration menu and its Alt+letter items; shown at the lower right.
    configuration_menu = 21,
    configuration_port = 22,           // Alt+A
    configuration_device = 23,         // Alt+B
    configuration_hex_file = 24,       // Alt+C
    configuration_exit_settings = 25,  // Alt+D
    configuration_verify = 26,         // Alt+E
    configuration_prompt_on_exit = 27, // Alt+F
    configuration_save = 28,           // Alt+S
    configuration_encryption = 51,     // Alt+G
    startup_hex_file_prompt = 35,

    waiting_for_programmer = 29,

    security_menu = 30,
    security_bit_2 = 40, // also replaces security_menu for two devices
    secure_bit_1 = 45,
    verify_bit_1 = 46,
    program_encryption_array = 47,
    verify_bit_2 = 48,

    // The auto sequence's questions.
    secure_rom_question = 31,
    start_sequence_question = 32,
    secure_encryption_question = 58,

    // The device read transfer and the flush question after a stopped read.
    flush_question = 33,
    device_read = 34,
    device_read_in_encryption_mode = 41,
    flush_question_in_encryption_mode = 42,

    // The program and verify transfers in encryption mode.
    program_transfer_in_encryption_mode = 43,
    verify_transfer_in_encryption_mode = 44,

    buffer_viewer = 36,

    read_file_menu = 49,
    read_encryption_file = 50, // read-file menu Alt+F2

    // The main menu's Alt+function keys in encryption mode.
    program_in_encryption_mode = 53,
    verify_in_encryption_mode = 54,
    auto_sequence_in_encryption_mode = 55,
    read_file_in_encryption_mode = 56,
    read_rom_in_encryption_mode = 57,
};

/// The number a topic's text is filed under.
constexpr int topic_number(HelpTopic topic) {
    return static_cast<int>(topic);
}

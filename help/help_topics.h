#pragma once

/// The help topic numbers, named for the screen and key that show them (or, for a topic
/// that several screens share, for the command it describes). Numbers 17 and 18 are not
/// assigned. An "_in_encryption_mode" topic takes the place of its plain twin while
/// encryption mode is on.
namespace HelpTopic {
inline constexpr int port_chooser = 1;
inline constexpr int device_chooser = 2;
inline constexpr int file_name_prompt = 3; // hex and encryption file names
inline constexpr int main_menu = 4;

// The main menu's Alt+F1..Alt+F9; program and verify also serve their transfers.
inline constexpr int blank_check = 5;
inline constexpr int program = 6;
inline constexpr int verify = 7;
inline constexpr int security = 8;
inline constexpr int auto_sequence = 9;
inline constexpr int read_file = 10; // also the read-file menu's Alt+F1
inline constexpr int read_rom = 11;
inline constexpr int buffer = 12;
inline constexpr int setup = 16;

// The buffer viewer's Alt+F1 (and the save-file name prompt), Alt+F2 and Alt+F3.
inline constexpr int save_to_file = 13;
inline constexpr int flush_buffer = 14;
inline constexpr int encrypt_buffer = 52;

/// Alt+F10 (Alt+Q in the configuration menu) on every menu below the main menu.
inline constexpr int quit_menu = 15;
/// The main menu's Alt+F10 and the exit question.
inline constexpr int exit_program = 20;

inline constexpr int setup_menu = 37;
inline constexpr int select_port = 38;   // setup menu Alt+F1
inline constexpr int select_device = 39; // setup menu Alt+F2
inline constexpr int configuration = 19; // setup menu Alt+F3

// The configuration menu and its Alt+letter items; shown at the lower right.
inline constexpr int configuration_menu = 21;
inline constexpr int configuration_port = 22;           // Alt+A
inline constexpr int configuration_device = 23;         // Alt+B
inline constexpr int configuration_hex_file = 24;       // Alt+C
inline constexpr int configuration_exit_settings = 25;  // Alt+D
inline constexpr int configuration_verify = 26;         // Alt+E
inline constexpr int configuration_prompt_on_exit = 27; // Alt+F
inline constexpr int configuration_save = 28;           // Alt+S
inline constexpr int configuration_encryption = 51;     // Alt+G
inline constexpr int startup_hex_file_prompt = 35;

inline constexpr int waiting_for_programmer = 29;

inline constexpr int security_menu = 30;
inline constexpr int security_bit_2 = 40; // also replaces security_menu for two devices
inline constexpr int secure_bit_1 = 45;
inline constexpr int verify_bit_1 = 46;
inline constexpr int program_encryption_array = 47;
inline constexpr int verify_bit_2 = 48;

// The auto sequence's questions.
inline constexpr int secure_rom_question = 31;
inline constexpr int start_sequence_question = 32;
inline constexpr int secure_encryption_question = 58;

// The device read transfer and the flush question after a stopped read.
inline constexpr int flush_question = 33;
inline constexpr int device_read = 34;
inline constexpr int device_read_in_encryption_mode = 41;
inline constexpr int flush_question_in_encryption_mode = 42;

// The program and verify transfers in encryption mode.
inline constexpr int program_transfer_in_encryption_mode = 43;
inline constexpr int verify_transfer_in_encryption_mode = 44;

inline constexpr int buffer_viewer = 36;

inline constexpr int read_file_menu = 49;
inline constexpr int read_encryption_file = 50; // read-file menu Alt+F2

// The main menu's Alt+function keys in encryption mode.
inline constexpr int program_in_encryption_mode = 53;
inline constexpr int verify_in_encryption_mode = 54;
inline constexpr int auto_sequence_in_encryption_mode = 55;
inline constexpr int read_file_in_encryption_mode = 56;
inline constexpr int read_rom_in_encryption_mode = 57;
} // namespace HelpTopic

#pragma once

#include <string_view>

#include "core/controller.h"

/// A cell of the main screen, column 1 to 80 and row 1 to 25.
struct ScreenPlace {
    int column;
    int row;
};

/// A place and the width that is blanked when its text goes.
struct ScreenField {
    ScreenPlace place;
    int width;
};

/// The rows below the picture of the programmer.
namespace ScreenRow {
/// The prompt rows: the menus, prompts, questions and messages of whoever is in control;
/// clear_status_lines empties all three.
inline constexpr int prompt_top = 21;
inline constexpr int prompt_middle = 22;
inline constexpr int prompt_bottom = 23;
/// The work row: titles of running operations and the transfer echo; the cursor rests at
/// its first column after every screen update.
inline constexpr int work = 24;
/// The buffer status line.
inline constexpr int status = 25;
} // namespace ScreenRow

/// The agreed places of the main screen: where several modules write, where one erases
/// what another wrote, and the layout of the prompt and work rows that the operations share.
namespace Place {
inline constexpr ScreenPlace rest{1, ScreenRow::work};

// The prompt rows.
inline constexpr ScreenPlace file_name{20, ScreenRow::prompt_middle};
inline constexpr ScreenPlace no_response_hint{10, ScreenRow::prompt_middle};
inline constexpr ScreenPlace abort_hint{22, ScreenRow::prompt_bottom};
inline constexpr ScreenPlace abort_hint_key{28, ScreenRow::prompt_bottom}; // "ESC" in the hint
/// "  No File in Buffer   " and the foreign part's question.
inline constexpr ScreenPlace operation_notice{18, ScreenRow::prompt_bottom};

// The auto sequence's step line and the labels written over it.
inline constexpr ScreenPlace step_line{1, ScreenRow::prompt_middle};
inline constexpr ScreenPlace blank_step{13, step_line.row};
inline constexpr ScreenPlace program_step{23, step_line.row};
inline constexpr ScreenPlace verify_step{36, step_line.row};
inline constexpr ScreenPlace security_step{48, step_line.row};
/// The serial number of the part in the socket, right of the step line's last label.
inline constexpr ScreenField serial_number{{67, step_line.row}, 14};
/// Why a part could not be given its serial number: the whole bottom prompt row, written
/// once the pass has closed (and the abort hint with it).
inline constexpr ScreenField serial_refusal{{1, ScreenRow::prompt_bottom}, 80};

// The work row.
inline constexpr ScreenPlace operation_title{41, ScreenRow::work};
inline constexpr ScreenPlace verify_title{43, ScreenRow::work}; // "Verifying", two further in
inline constexpr ScreenPlace transfer_echo{55, ScreenRow::work};

// The reports over the picture.
inline constexpr ScreenField no_response_report{{14, 3}, 25};
inline constexpr ScreenField pc_comms_report{{18, 11}, 17};

// The lamp panel: each lamp three characters at lamp_column on row 2 * link_status, its
// label ending at lamp_label_end.
inline constexpr int lamp_column = 62;
inline constexpr int lamp_label_end = 59;

// The lamp detail texts in the side strip, blanked with the panel.
inline constexpr int lamp_detail_column = 67;
inline constexpr ScreenField comms_detail{{lamp_detail_column, 4}, 7};
inline constexpr ScreenField complete_detail{{lamp_detail_column, 6}, 7};
/// "SECURED  ", "CHIP FAULT", the failing address or "ENCRYPTION".
inline constexpr ScreenField failure_detail{{lamp_detail_column, 8}, 10};
/// "   USER" above "TERMINATED".
inline constexpr ScreenField user_terminated_upper{{lamp_detail_column, 10}, 8};
inline constexpr ScreenField user_terminated_lower{{lamp_detail_column, 11}, 10};
} // namespace Place

/// Empties the prompt rows in light grey on black; the cursor rests at Place::rest.
void clear_status_lines(Controller& ctl);

/// Shows on rows 18 to 20 of the side strip whether encryption mode is on and whether
/// the encryption buffer is still empty.
void show_encryption_indicator(Controller& ctl);

/// Draws the buffer status line on row 25: the labels in yellow, buffer_source_text at
/// column 20 and checksum_text at column 56 in light grey. A text too long for its field
/// is cut to it, and control characters show as '?', so the line never wraps or scrolls.
void show_buffer_status(Controller& ctl);

/// Blanks the checksum half of row 25 (28 spaces from column 45) in the current colours.
void hide_checksum_field(Controller& ctl);

/// The rest state after a screen update: text colour light grey, cursor at Place::rest.
void rest_cursor(Controller& ctl);

/// Writes text at an absolute screen position in a text colour (0..15, +128 blinks),
/// keeping the background. The text window must be the whole screen.
void write_at(Controller& ctl, int x, int y, int colour, std::string_view text);
void write_at(Controller& ctl, ScreenPlace place, int colour, std::string_view text);

/// The cursor to an absolute screen position. The text window must be the whole screen.
void go_to(Controller& ctl, ScreenPlace place);

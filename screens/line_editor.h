#pragma once

#include <string>

#include "core/controller.h"
#include "help/help_topics.h"

/// Shows the text cursor (the underline cursor of the original).
void cursor_on(Controller& ctl);
/// Hides the text cursor.
void cursor_off(Controller& ctl);

/// The one-line editor of the file-name prompts. The caller puts the cursor where typing
/// starts (the text window is the whole screen), sets the echo colour and calls cursor_on.
/// On entry value holds the previous value, which F10 gives back; otherwise the result
/// is what was typed, and empty when the user pressed Enter at once. Accepted are the
/// printable characters other than space, "*" and "?"; they are echoed at the cursor.
/// Backspace removes the last one; "?" shows help_topic and swallows the key that closes
/// it; Escape, space, control characters and other extended keys are ignored. Characters
/// that would pass the end of the screen row or the 255-character limit are ignored too.
/// Returns on Enter or F10; what was typed stays on screen.
void read_line(Controller& ctl, std::string& value, HelpTopic help_topic);

/// The file dialogues' prompt: rows 21 to 23 emptied, " Enter File Name :" in black on
/// light grey at (1, 22); the text colour is then white on black.
void draw_file_name_prompt(Controller& ctl);

/// read_line for a file name typed at Place::file_name in light cyan, with the text cursor shown
/// only while typing.
void edit_file_name(Controller& ctl, std::string& name, HelpTopic help_topic);

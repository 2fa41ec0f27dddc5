#pragma once

#include "core/controller.h"
#include "help/help_topics.h"

/// Pops up the help window for a topic, writes its text, waits until a key is
/// pressed without reading it, and closes the window: the screen, text window, colours
/// and cursor are as before, and the closing key is left for the caller. The security menu's
/// topic becomes security bit 2's for ZT6B20 and ZT5B10; the buffer topic's last
/// line follows encryption mode.
void show_help(Controller& ctl, HelpTopic topic);

/// show_help, then sets the text colour (0..15) and takes the key that closed the window,
/// with its scan code when extended, so that the key only closed the help.
void show_help_and_swallow_key(Controller& ctl, HelpTopic topic, int colour);

#pragma once

#include <span>
#include <string_view>

#include "core/controller.h"
#include "help/help_topics.h"
#include "ui/screen_map.h"

/// One function key of a submenu: its key cap and the label written after it, the topic
/// that Alt with the key shows, and what the key does.
struct MenuEntry {
    int scan_code; // Key::f1 .. Key::f10
    ScreenPlace cap_place;
    std::string_view cap;
    std::string_view label;
    HelpTopic help_topic;
    /// nullptr: the key leaves the menu.
    void (*action)(Controller& ctl);
};

/// What becomes of the key that closes a help window of the menu.
enum class HelpClose {
    /// Taken whole and dropped; the text colour is then white.
    swallowed,
    /// Left unread, so that it is the menu's next key; the text colour is then white.
    next_key,
    /// Taken whole: an upper-case Q leaves the menu, any other key is dropped.
    q_leaves,
};

/// What the menu does once an entry's action has run.
enum class AfterAction {
    /// The menu is left.
    leave,
    /// The menu stays. It is then drawn again before every key, and keys typed while a key
    /// was handled are dropped, as an action may have written over it.
    stay,
};

/// A submenu of function keys. Its rows are drawn from the entries: each row that holds
/// a cap is blanked in light grey from column 1 to the end of its last label, every cap is
/// light cyan and every label light grey.
struct KeyMenu {
    std::span<const MenuEntry> entries;
    /// Shown by "?".
    HelpTopic overview_topic;
    HelpClose entry_help_close;
    HelpClose overview_help_close;
    AfterAction after_action;
    /// Runs before the rows are drawn (clears what lies beneath them).
    void (*clear)(Controller& ctl);
    /// Written in light cyan after the rows; empty for none.
    ScreenPlace title_place;
    std::string_view title;
    /// Where the cursor rests, in light grey, once the menu is drawn.
    ScreenPlace rest;
};

/// Draws the menu as KeyMenu describes.
void draw_key_menu(Controller& ctl, const KeyMenu& menu);

/// Draws the menu and runs its keys until it is left: an entry's key runs its action, Alt
/// with it shows its topic, "?" the overview topic, and Esc, Q or X leave. Any other key
/// is ignored.
void run_key_menu(Controller& ctl, const KeyMenu& menu);

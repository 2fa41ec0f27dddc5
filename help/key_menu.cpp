/*
 * Draws a submenu and turns the keys pressed in it into actions, help windows or its end.
 * run_key_menu draws with draw_key_menu and calls act_on_key, which reads one whole key and passes
 * an extended one to act_on_scan_code; help from either goes through show_menu_help. Each of these
 * three returns a Step, and the loop runs until one is leave.
 */
#include "help/key_menu.h"

#include <algorithm>
#include <string>

#include "help/help.h"
#include "platform/key_codes.h"
#include "platform/whole_key.h"

namespace {

enum class Step { stay, leave };

// The last column the label fills, itself included: cap "F2." and label "Mark" from column 1 give
// 1 + 3 + 4 - 1 = 7.
int label_end(const MenuEntry& entry) {
    return entry.cap_place.column + static_cast<int>(entry.cap.size() + entry.label.size()) - 1;
}

int row_end(std::span<const MenuEntry> entries, int row) {
    int end = 0;
    for (const MenuEntry& entry : entries) {
        if (entry.cap_place.row == row) {
            end = std::max(end, label_end(entry));
        }
    }
    return end;
}

// Each row is blanked only as far as its own labels reach: what stands beyond them (a
// step line the auto sequence left, say) stays.
void blank_rows(Controller& ctl, std::span<const MenuEntry> entries) {
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        const int row = entry->cap_place.row;
        // Looks only at the entries before this one, so a row is blanked once, at its first entry.
        const bool blanked = std::any_of(entries.begin(), entry, [row](const MenuEntry& earlier) {
            return earlier.cap_place.row == row;
        });
        if (!blanked) {
            write_at(ctl, 1, row, Colour::light_grey,
                     std::string(static_cast<std::size_t>(row_end(entries, row)), ' '));
        }
    }
}

Step show_menu_help(Controller& ctl, HelpTopic topic, HelpClose close) {
    show_help(ctl, topic);
    switch (close) {
    case HelpClose::swallowed:
        ctl.screen().text_colour(Colour::white);
        read_whole_key(ctl.console);
        return Step::stay;
    case HelpClose::next_key:
        ctl.screen().text_colour(Colour::white);
        return Step::stay;
    case HelpClose::q_leaves:
        return read_whole_key(ctl.console).code == 'Q' ? Step::leave : Step::stay;
    }
    return Step::stay;
}

Step act_on_scan_code(Controller& ctl, const KeyMenu& menu, int scan_code) {
    for (const MenuEntry& entry : menu.entries) {
        if (scan_code == entry.scan_code) {
            // Such a key leaves whatever after_action says, as there is nothing to run.
            if (entry.action == nullptr) {
                return Step::leave;
            }
            entry.action(ctl);
            return menu.after_action == AfterAction::leave ? Step::leave : Step::stay;
        }
        if (scan_code == Key::with_alt(entry.scan_code)) {
            return show_menu_help(ctl, entry.help_topic, menu.entry_help_close);
        }
    }
    return Step::stay;
}

Step act_on_key(Controller& ctl, const KeyMenu& menu) {
    const WholeKey key = read_whole_key(ctl.console);
    // An extended key is told apart by its scan code; its code is only the marker.
    if (key.code == Key::extended) {
        return act_on_scan_code(ctl, menu, key.scan_code);
    }
    if (key.code == '?') {
        return show_menu_help(ctl, menu.overview_topic, menu.overview_help_close);
    }
    return is_leave_key(key.code) ? Step::leave : Step::stay;
}

} // namespace

void draw_key_menu(Controller& ctl, const KeyMenu& menu) {
    menu.clear(ctl);
    // Blanking has to come first, as it would wipe caps and labels already written.
    blank_rows(ctl, menu.entries);
    for (const MenuEntry& entry : menu.entries) {
        const ScreenPlace place = entry.cap_place;
        write_at(ctl, place, Colour::light_cyan, entry.cap);
        write_at(ctl, place.column + static_cast<int>(entry.cap.size()), place.row,
                 Colour::light_grey, entry.label);
    }
    if (!menu.title.empty()) {
        write_at(ctl, menu.title_place, Colour::light_cyan, menu.title);
    }
    ctl.screen().text_colour(Colour::light_grey);
    go_to(ctl, menu.rest);
}

void run_key_menu(Controller& ctl, const KeyMenu& menu) {
    // Here the menu is drawn once and waiting keys are kept, so a closing key that next_key left
    // unread is acted on in the next round.
    if (menu.after_action == AfterAction::leave) {
        draw_key_menu(ctl, menu);
        while (act_on_key(ctl, menu) == Step::stay) {
        }
        return;
    }
    Step step = Step::stay;
    while (step == Step::stay) {
        draw_key_menu(ctl, menu);
        step = act_on_key(ctl, menu);
        // Runs after a leaving key too, so that keys typed during the last action do not reach
        // whatever reads next.
        discard_waiting_keys(ctl.console);
    }
}

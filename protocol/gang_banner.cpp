/*
 * Picks background and text from gang_mode, then leaves the screen in light grey on black
 * whichever branch ran.
 */
#include "protocol/gang_banner.h"

#include "platform/text_screen.h"
#include "ui/screen_map.h"

void show_gang_banner(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    if (ctl.state.gang_mode) {
        screen.text_background(Colour::blue);
        write_at(ctl, 19, 8, Colour::white, " - GANG  MODE - ");
    } else {
        screen.text_background(Colour::black);
        // Sixteen spaces, the banner's own length, so nothing of it remains.
        write_at(ctl, 19, 8, Colour::light_grey, "                ");
    }
    screen.text_background(Colour::black);
    screen.text_colour(Colour::light_grey);
}

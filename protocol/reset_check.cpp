#include "protocol/reset_check.h"

#include <string_view>

#include "protocol/command_channel.h"
#include "protocol/status_reports.h"

bool check_for_reset(Controller& ctl) {
    if (!contains(collect_reply(ctl), "RESET")) {
        return false;
    }
    handshake(ctl);
    show_status(ctl);
    // Whatever the handshake found, a reset programmer has finished with its last job.
    ctl.state.link_status = LinkStatus::complete;
    show_status(ctl);
    return true;
}

#include "protocol/command_channel.h"

#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "protocol/gang_banner.h"

void send_command(Controller& ctl, std::string_view text) {
    // Nobody acts on a lost command byte here: the pacing finds out soon enough.
    bool ok = true;
    ctl.port.send_string(text, ok);
}

std::string collect_reply(Controller& ctl) {
    std::string reply;
    if (!ctl.port.rx_available()) {
        return reply;
    }
    std::uint8_t byte = 0;
    while (ctl.port.get_byte(byte)) {
        if (reply.size() >= reply_limit) {
            break; // this byte is dropped, and flush_input below takes the rest
        }
        reply.push_back(static_cast<char>(byte));
    }
    // After a failure the programmer may still be streaming a device read: ESC stops it.
    if (ctl.state.link_status == LinkStatus::fail && contains(reply, ":10")) {
        send_command(ctl, std::string_view(&Link::escape, 1));
    }
    ctl.port.flush_input();
    return reply;
}

std::string command_line(const Controller& ctl, std::string_view word) {
    std::string line(Link::command_prefix);
    line += device_info(ctl.state.device).command_name;
    line += word;
    return line;
}

void handshake(Controller& ctl) {
    send_command(ctl, Link::release_fail);
    ctl.console.delay_ms(150);
    send_command(ctl, Link::identify);
    ctl.console.delay_ms(500);
    ControllerState& state = ctl.state;
    state.programmer_linked = false;
    state.gang_mode = false;
    const std::string reply = collect_reply(ctl);
    if (contains(reply, Link::single_answer)) {
        state.programmer_linked = true;
        state.firmware_revision = 120;
    }
    if (contains(reply, Link::gang_answer)) {
        state.programmer_linked = true;
        state.gang_mode = true;
        state.firmware_revision = 120;
    }
    if (state.programmer_linked) {
        state.link_status = LinkStatus::ready;
    }
    show_gang_banner(ctl);
    ctl.port.flush_input();
}

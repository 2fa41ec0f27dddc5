/*
 * Carries a serial number through one part's pass: begin settles the series and checks the field,
 * prepare reserves a number and patches the buffer, pass_ended reports the result to the store,
 * and restore takes the patch out again. They share the reservation, the patch and the saved
 * measures, so the calls have to come in that order. Each later call looks at what the earlier
 * ones left: a number reserved but never written is still finished, and without a patch restore
 * does nothing.
 */
#include "operations/serial_numbers.h"

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/hex_text.h"
#include "ui/screen_map.h"

namespace {

constexpr int refusal_hold_ms = 3000;

// Cuts as well as pads: the result is exactly width characters, so a long text cannot run past its
// field and a short one wipes what stood there.
std::string padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

void show_field(Controller& ctl, const ScreenField& field, int colour, const std::string& text) {
    write_at(ctl, field.place, colour, padded(text, field.width));
    rest_cursor(ctl);
}

} // namespace

std::string series_of_image(const std::string& path) {
    // Either kind of slash ends the folder, so "jobs\lot/a.hex" gives "a.hex". A path that ends in
    // a slash gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

SerialState serial_state_of(const Controller& ctl, const AutoPass& pass) {
    // Starts from Program, so a pass in which only other steps ran and completed is failed, not
    // programmed.
    bool all_complete = pass.step(AutoStep::program).ran;
    // A failed step does not end the loop, because a later aborted step still has to decide the
    // state.
    for (std::size_t index = 0; index < auto_step_count; ++index) {
        const auto step = static_cast<AutoStep>(index);
        if (!pass.step(step).ran) {
            continue;
        }
        const std::string_view result = step_result(ctl, pass, step);
        if (result == "aborted") {
            return SerialState::aborted;
        }
        all_complete = all_complete && result == "complete";
    }
    return all_complete ? SerialState::programmed : SerialState::failed;
}

SerialNumbers::SerialNumbers(SerialStore& store, SerialSettings settings,
                             ProductionLogSources sources)
    : store_(store), settings_(std::move(settings)), series_(settings_.series),
      sources_(std::move(sources)) {}

bool SerialNumbers::begin(Controller& ctl) {
    // Taken from the settings afresh, so a name found for an earlier file does not stay when
    // another image is loaded.
    series_ = settings_.series;
    if (series_.empty()) {
        if (const auto name = buffer_image_name(ctl)) {
            series_ = series_of_image(*name);
        }
    }
    const auto refusal =
        series_.empty()
            ? std::optional<std::string>("serial numbers need --serial-series NAME: the buffer "
                                         "holds no file's image")
            : placement_refusal(ctl);
    if (refusal) {
        // The main menu comes back over the prompt rows: the reason is held long enough to
        // be read, then taken away whole so that no tail of it stays beside the menu.
        show_field(ctl, Place::serial_refusal, Colour::light_red, *refusal);
        ctl.console.delay_ms(refusal_hold_ms);
        show_field(ctl, Place::serial_refusal, Colour::light_grey, "");
        return false;
    }
    return true;
}

std::optional<std::string> SerialNumbers::placement_refusal(const Controller& ctl) const {
    return serial_placement_refusal(ctl.code_buffer, settings_.address, settings_.format,
                                    device_info(ctl.state.device));
}

SerialClaim SerialNumbers::claim(Controller& ctl) {
    const ImageFile image = sources_.names_image ? images_.of(ctl) : ImageFile{};
    return {sources_.station, image.path, log_time_text(ctl.console.local_time())};
}

void SerialNumbers::fail(const std::string& message) {
    // The first reason of a pass is kept. If a number does not fit and the store then also refuses
    // to finish it, the user reads about the number.
    if (!failed_this_pass_) {
        failure_ = message;
    }
    failed_this_pass_ = true;
}

bool SerialNumbers::prepare(Controller& ctl, AutoPass& pass) {
    failure_.clear();
    failed_this_pass_ = false;
    current_.reset();
    if (series_.empty()) {
        fail("serial numbers need a series");
        return false;
    }
    const SeriesSpec series{series_, settings_.start, settings_.step,
                            std::string(serial_format_word(settings_.format)), settings_.address};
    auto reserved = store_.reserve(series, claim(ctl));
    if (!reserved) {
        fail(reserved.error().what);
        return false;
    }
    // Kept before the number is encoded: if 70000 turns out not to fit le16, pass_ended still has
    // the reservation and finishes it as failed.
    reservation_ = reserved.value();
    const SerialBytes bytes = encode_serial(reservation_->number, settings_.format);
    if (!bytes.ok()) {
        fail(bytes.refusal);
        return false;
    }
    ControllerState& state = ctl.state;
    // Saved before the patch, because measuring the patched buffer replaces these values.
    checksum_ = state.checksum;
    checksum_text_ = state.checksum_text;
    highest_defined_address_ = state.highest_defined_address;
    fill_percent_ = state.fill_percent;
    patch_ = patch_serial_field(ctl.code_buffer, settings_.address, bytes.bytes);
    measure_code_buffer(ctl);
    state.checksum_text = "$" + hex_text(state.checksum, 4);
    // Set only once the number is in the buffer, so a refused part leaves current() empty.
    current_ = reservation_->number;
    pass.serial = current_;
    show_field(ctl, Place::serial_number, Colour::white, "S/N " + std::to_string(*current_));
    return true;
}

void SerialNumbers::pass_ended(Controller& ctl, AutoPass& pass) {
    const LinePlace place{sources_.station,
                          sources_.port_path ? sources_.port_path() : std::string(),
                          sources_.names_image ? images_.of(ctl) : ImageFile{}};
    const PassRow row = production_pass_row(ctl, pass, ctl.console.local_time(), place);
    const Status kept = reservation_ ? store_.finish(*reservation_, serial_state_of(ctl, pass), row)
                                     : store_.record_pass(row);
    // Dropped even when the store refused, so that the next part cannot finish this number a
    // second time.
    reservation_.reset();
    if (!kept) {
        fail(kept.error().what);
    }
    if (failed_this_pass_) {
        show_field(ctl, Place::serial_refusal, Colour::light_red, failure_);
    }
}

void SerialNumbers::restore(Controller& ctl) {
    // No patch means prepare stopped before touching the buffer, or that it was already put back,
    // so a repeated call changes nothing.
    if (!patch_) {
        return;
    }
    restore_serial_field(ctl.code_buffer, *patch_);
    patch_.reset();
    ControllerState& state = ctl.state;
    // The saved values are put back rather than measured again, so they match what was there
    // before the part exactly.
    state.checksum = checksum_;
    state.checksum_text = checksum_text_;
    state.highest_defined_address = highest_defined_address_;
    state.fill_percent = fill_percent_;
    // The step showed the part's checksum; the screen must not go on claiming it is the
    // buffer's.
    show_buffer_status(ctl);
}

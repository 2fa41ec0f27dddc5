#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buffers/serial_field.h"
#include "core/controller.h"
#include "core/serial_store.h"
#include "operations/production_log.h"

/// Where and how each part carries its serial number, and the series it comes from.
struct SerialSettings {
    int address = 0;
    SerialFormat format = SerialFormat::le16;
    std::int64_t start = 1;
    std::int64_t step = 1;
    std::string series; ///< empty: named after the file in the buffer when a run begins
};

/// The series a file's parts take when none is named: the file's name without its folder.
std::string series_of_image(const std::string& path);

/// Gives every part the next number of a series kept in a store shared by the stations:
/// before the part is programmed it reserves the number, writes it into the code buffer in
/// the field's format and measures the buffer again; once the pass has ended it keeps the
/// pass with the number's final state (programmed, failed, aborted) and puts the buffer
/// back byte for byte. Shows the part's number right of the step line, and why a part got
/// none on the bottom prompt row. Attach it as ctl.part_image; it must outlive the runs.
class SerialNumbers final : public PartImage {
  public:
    SerialNumbers(SerialStore& store, SerialSettings settings, ProductionLogSources sources);

    /// Why the field cannot go into this device's ROM with the image as loaded (see
    /// serial_placement_refusal); none when it can. Ask before the first part.
    std::optional<std::string> placement_refusal(const Controller& ctl) const;

    /// Names the series after the file in the buffer when the settings name none, and
    /// refuses (on the bottom prompt row) a buffer that holds no file's image then, or a
    /// field that cannot go where it is asked for; the reason is held there for 3 s and
    /// then cleared.
    bool begin(Controller& ctl) override;

    /// Refuses the part (false) when the store gives no number, naming the store and the
    /// reason, or when the number does not fit the format; the number then stays given
    /// and ends as failed.
    bool prepare(Controller& ctl, AutoPass& pass) override;
    /// Finishes the part's number with the pass, or keeps a pass that carried none. A
    /// store that refuses sets failure().
    void pass_ended(Controller& ctl, AutoPass& pass) override;
    /// Also shows the loaded buffer's checksum on the status line again.
    void restore(Controller& ctl) override;

    /// The number of the part now in the socket; none before the first and after a
    /// refusal.
    std::optional<std::int64_t> current() const { return current_; }
    /// Why the last part had to stop the run (the store failed or refused, or the number
    /// did not fit); empty while all is well. A later part that goes well clears it.
    const std::string& failure() const { return failure_; }

  private:
    void fail(const std::string& message);
    SerialClaim claim(Controller& ctl);

    SerialStore& store_;
    SerialSettings settings_;
    std::string series_; // the settings' series, else the one begin found
    ProductionLogSources sources_;
    ImageFiles images_;
    std::optional<Reservation> reservation_;
    std::optional<std::int64_t> current_;
    std::optional<SerialPatch> patch_;
    std::string failure_;
    bool failed_this_pass_ = false;
    // The buffer's measures before the patch, given back exactly with its bytes.
    std::int32_t checksum_ = 0;
    std::string checksum_text_;
    std::int16_t highest_defined_address_ = 0;
    std::int16_t fill_percent_ = 0;
};

/// What became of a part, as a store keeps it: aborted when a step was ended by the user
/// or a signal, programmed when every step that ran completed (Program among them), else
/// failed.
SerialState serial_state_of(const Controller& ctl, const AutoPass& pass);

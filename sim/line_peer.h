#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/programmer_model.h"

/// What answers the controller on a line, as a front end drives it: fed the controller's
/// bytes with their arrival times, told when time has passed, and asked what to send,
/// each run with its send time. Times are microseconds and never go back. No clock and no
/// descriptors of its own, so a real-time front end and the bench can both drive it.
class LinePeer {
  public:
    virtual ~LinePeer() = default;

    /// The programmer is switched on now.
    virtual void power_on(std::int64_t now_us) = 0;
    /// One byte from the PC. Runs what is due up to now first.
    virtual void receive(std::uint8_t byte, std::int64_t now_us) = 0;
    void receive(std::string_view bytes, std::int64_t now_us) {
        for (const char byte : bytes) {
            receive(static_cast<std::uint8_t>(byte), now_us);
        }
    }
    /// Runs everything due up to now.
    virtual void advance(std::int64_t now_us) = 0;
    /// When advance next has something to do, if ever.
    virtual std::optional<std::int64_t> next_timer_us() const = 0;
    /// What is to be sent since the last call, oldest first.
    virtual std::vector<ModelOutput> take_output() = 0;
};

/// The programmer model as a line peer.
class ModelPeer final : public LinePeer {
  public:
    explicit ModelPeer(ProgrammerModel& model) : model_(model) {}

    void power_on(std::int64_t now_us) override { model_.power_on(now_us); }
    void receive(std::uint8_t byte, std::int64_t now_us) override { model_.receive(byte, now_us); }
    void advance(std::int64_t now_us) override { model_.advance(now_us); }
    std::optional<std::int64_t> next_timer_us() const override { return model_.next_timer_us(); }
    std::vector<ModelOutput> take_output() override { return model_.take_output(); }

  private:
    ProgrammerModel& model_;
};

#pragma once

#include <string>

#include "platform/system_error.h"

/// A pseudo-terminal whose slave side a controller opens as its serial port, while the
/// simulated programmer drives the master. The slave is opened once here and kept open,
/// so that the master never sees a hang-up when the controller closes its port; it is
/// left in raw mode, so that nothing is echoed or translated before the controller sets
/// the port up.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    ~PseudoTerminal();

    /// A new pair; the master is non-blocking.
    static Result<PseudoTerminal> open();

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

  private:
    void close();

    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

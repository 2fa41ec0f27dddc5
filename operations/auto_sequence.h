#pragma once

#include <string_view>

#include "core/controller.h"

/// The security steps chosen before the first device, and the step line they make.
struct SecuritySteps {
    bool secure_rom = false;
    bool secure_encryption = false;
    std::string_view step_line;
};

/// F5: asks which security bits to set, then programs one device after another, asking
/// "Start Program Sequence ?" before each: Blank, Program, Verify and the chosen Security
/// step, each only after every earlier step completed; in gang mode a failed step is held
/// at the programmer (" HOLDFAIL ") and the pass carries on. Each pass ends with
/// " RELEASEFAIL " and, when it completed, the rising tone. Returns when the user quits or
/// the programmer stops answering. Tells ctl.auto_pass_finished of every pass that ran its
/// Blank step. With ctl.part_image, its begin may refuse the whole sequence before the
/// questions; each part's image is prepared before its Program step
/// (a refusal fails the step, and the pass ends there, in gang mode too), its pass ended
/// before auto_pass_finished hears of it, and the buffer restored after.
void auto_sequence(Controller& ctl);

/// "Secure ROM ?" and, when that is not chosen and encryption mode is on, "Secure
/// Encryption ?". A quit answer clears auto_sequence_active.
SecuritySteps ask_security_steps(Controller& ctl);

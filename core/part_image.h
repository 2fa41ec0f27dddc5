#pragma once

struct Controller;
struct AutoPass;

/// Gives each part its own image of the code buffer (a serial number of its own), around
/// the Program step of every pass of the automatic sequence and around a single Program.
/// The three calls come in this order for a part; restore always follows pass_ended.
/// begin comes once before the first part of the automatic sequence.
class PartImage {
  public:
    virtual ~PartImage() = default;

    /// When a sequence of parts starts, with the buffer as then loaded: false refuses
    /// every part (nothing is sent to any), and the hook has said why. A hook with nothing
    /// to check accepts.
    virtual bool begin(Controller& /*ctl*/) { return true; }

    /// Before the part is programmed: makes the code buffer the part's image (its
    /// checksum measured again) and notes on the pass what it carries. False: the part
    /// must not be programmed, the buffer is as it was, and the reason is the hook's own
    /// to tell (it has said it by the time this returns).
    virtual bool prepare(Controller& ctl, AutoPass& pass) = 0;

    /// The pass has ended (every step that ran has its outcome), before anyone else is
    /// told of it: keeps what became of the part. Called for every pass that ran its
    /// Blank step, prepared or not.
    virtual void pass_ended(Controller& ctl, AutoPass& pass) = 0;

    /// After the pass was told to everyone: the code buffer as loaded, byte for byte.
    virtual void restore(Controller& ctl) = 0;
};

/*
 * Plays the programmer's part of a recorded transcript to a live controller. cursor_ marks the
 * controller's byte expected next, while next_release_ walks the runs and puts the programmer's
 * into scheduled_; advance() moves them to output_ when their time comes, and take_output() hands
 * them over. A byte that differs from the recording starts a failure, which gathers in failing_
 * and passes to told_ once it is complete. Nothing here reads a clock: callers pass the time in
 * microseconds.
 */
#include "sim/replay_model.h"

#include <algorithm>
#include <cstdio>

namespace {

// How much of the controller's command a failure shows on either side of the place where
// the transcript and the controller part.
constexpr std::size_t context_before = 32;
constexpr std::size_t context_after = 32;

std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char character : bytes) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // print with extra leading digits.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            text += '\\';
            text += character;
        } else if (character == '\r') {
            text += "\\r";
        } else if (character == '\n') {
            text += "\\n";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += character;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            text += code;
        }
    }
    return text;
}

std::string hex(const std::string& bytes) {
    std::string text;
    for (const char character : bytes) {
        char code[4];
        std::snprintf(code, sizeof code, "%02X", static_cast<unsigned char>(character));
        text += text.empty() ? "" : " ";
        text += code;
    }
    return text;
}

// Gives both forms, for example "IM" [49 4D].
std::string shown(const std::string& bytes) {
    return "\"" + escaped(bytes) + "\" [" + hex(bytes) + "]";
}

} // namespace

std::string describe(const ReplayFailure& failure) {
    if (failure.past_end) {
        return "replay: after the end of the transcript (line " + std::to_string(failure.line) +
               ") the controller sent " + shown(failure.sent);
    }
    return "replay: at line " + std::to_string(failure.line) + " byte " +
           std::to_string(failure.byte) + ": expected " + shown(failure.expected) +
           " but the controller sent " + shown(failure.sent);
}

ReplayModel::ReplayModel(Transcript transcript, ReplaySettings settings)
    : transcript_(std::move(transcript)), settings_(settings) {
    settle_cursor();
}

// A controller run without bytes does not count, so the cursor cannot rest on a run that has no
// byte to compare. The index has to be within the transcript.
bool ReplayModel::is_pc(std::size_t run) const {
    const WireRun& wire = transcript_.runs[run].run;
    return wire.direction == WireDirection::pc_to_programmer && !wire.bytes.empty();
}

// Afterwards the cursor is on an existing byte of the controller's, or its run equals the number
// of runs, which means that nothing more is expected. receive() indexes without a further check on
// the offset because of this.
void ReplayModel::settle_cursor() {
    const auto& runs = transcript_.runs;
    if (cursor_.run < runs.size() && cursor_.offset >= runs[cursor_.run].run.bytes.size()) {
        ++cursor_.run;
        cursor_.offset = 0;
    }
    while (cursor_.run < runs.size() && !is_pc(cursor_.run)) {
        ++cursor_.run;
    }
}

void ReplayModel::power_on(std::int64_t now_us) {
    if (started_) {
        return;
    }
    started_ = true;
    // Ties the transcript's time zero to this moment, until the controller's first matching byte
    // moves the anchor.
    anchor_us_ = now_us;
    anchor_recorded_us_ = 0;
    last_scheduled_us_ = now_us;
    release(now_us);
}

void ReplayModel::release(std::int64_t now_us) {
    const auto& runs = transcript_.runs;
    while (next_release_ < runs.size()) {
        const WireRun& run = runs[next_release_].run;
        if (is_pc(next_release_)) {
            // A run of the controller's holds back what follows until all of it has come.
            if (cursor_.run <= next_release_) {
                break;
            }
        } else if (!run.bytes.empty()) {
            std::int64_t at_us = anchor_us_;
            if (settings_.keep_time) {
                // With the question recorded at 10.000 ms, the answer at 30.000 ms and the last
                // matching byte received at 50000 us, the answer is due at 70000 us. A run
                // recorded before the anchor gets no negative delay.
                at_us += std::max<std::int64_t>(0, run.time_us - anchor_recorded_us_);
            }
            // Keeps scheduled_ in time order, which advance() and next_timer_us() rely on when
            // they look just at its front.
            at_us = std::max({at_us, last_scheduled_us_, now_us});
            last_scheduled_us_ = at_us;
            scheduled_.push_back({at_us, run.bytes});
        }
        ++next_release_;
    }
}

void ReplayModel::receive(std::uint8_t byte, std::int64_t now_us) {
    if (!started_) {
        power_on(now_us);
    }
    // Comes first so that a failure whose quiet time has run out is told without this byte.
    advance(now_us);
    if (told_) {
        return;
    }
    if (failing_) {
        note_failing_byte(byte, now_us);
        return;
    }
    if (cursor_.run >= transcript_.runs.size() ||
        static_cast<std::uint8_t>(transcript_.runs[cursor_.run].run.bytes[cursor_.offset]) !=
            byte) {
        start_failure(byte, now_us);
        return;
    }
    // Each matching byte moves the anchor, so by the time a run is complete, the delay of the
    // answer counts from its last byte.
    anchor_us_ = now_us;
    anchor_recorded_us_ = transcript_.runs[cursor_.run].run.time_us;
    ++cursor_.offset;
    settle_cursor();
    release(now_us);
    // An answer that is due at once is then ready for take_output() right after this call.
    advance(now_us);
}

void ReplayModel::advance(std::int64_t now_us) {
    if (told_) {
        return;
    }
    if (failing_) {
        if (now_us >= last_failing_byte_us_ + settings_.quiet_us) {
            told_ = std::move(failing_);
            // Moving from an optional leaves it holding a value, so it has to be emptied
            // explicitly.
            failing_.reset();
        }
        return;
    }
    while (!scheduled_.empty() && scheduled_.front().at_us <= now_us) {
        // Passes on the scheduled time, not now_us, so a late call does not shift the output's
        // time.
        output_.push_back({scheduled_.front().at_us, std::move(scheduled_.front().bytes)});
        scheduled_.pop_front();
    }
}

// At the time returned, advance() has something to do; no value means that just another byte can
// change anything.
std::optional<std::int64_t> ReplayModel::next_timer_us() const {
    if (told_) {
        return std::nullopt;
    }
    if (failing_) {
        return last_failing_byte_us_ + settings_.quiet_us;
    }
    if (!scheduled_.empty()) {
        return scheduled_.front().at_us;
    }
    return std::nullopt;
}

std::vector<ModelOutput> ReplayModel::take_output() {
    std::vector<ModelOutput> taken;
    taken.swap(output_);
    return taken;
}

bool ReplayModel::finished() const {
    return !failing_ && !told_ && cursor_.run >= transcript_.runs.size() &&
           next_release_ >= transcript_.runs.size() && scheduled_.empty() && output_.empty();
}

void ReplayModel::start_failure(std::uint8_t byte, std::int64_t now_us) {
    // The programmer stops answering at the first byte it does not know.
    scheduled_.clear();
    output_.clear();
    const auto& runs = transcript_.runs;
    ReplayFailure failure;
    if (cursor_.run >= runs.size()) {
        failure.past_end = true;
        failure.line = transcript_.lines + 1;
    } else {
        failure.line = runs[cursor_.run].line;
        failure.byte = static_cast<int>(cursor_.offset) + 1;
        // Back to where the programmer last spoke, then on to where it speaks next.
        std::string before;
        for (Place place = cursor_; before.size() < context_before;) {
            if (place.offset > 0) {
                --place.offset;
                before.insert(before.begin(), runs[place.run].run.bytes[place.offset]);
                continue;
            }
            if (place.run == 0) {
                break;
            }
            --place.run;
            const WireRun& run = runs[place.run].run;
            if (run.direction == WireDirection::programmer_to_pc && !run.bytes.empty()) {
                break;
            }
            // Starts at the end of the earlier run, so neighbouring controller runs are joined; an
            // empty run is stepped over.
            place.offset = run.bytes.size();
        }
        std::string after;
        for (std::size_t run = cursor_.run, offset = cursor_.offset;
             run < runs.size() && after.size() < context_after; offset = 0, ++run) {
            const WireRun& wire = runs[run].run;
            if (wire.direction == WireDirection::programmer_to_pc && !wire.bytes.empty()) {
                break;
            }
            after += wire.bytes.substr(offset, context_after - after.size());
        }
        failure.expected = before + after;
        // The bytes before the cursor matched, so they begin both texts. If " IM CLEVER " is
        // expected and " IM X" comes, the failure is at byte 5, expected shows the whole question
        // and sent shows " IM X".
        failure.sent = before;
    }
    // Allows 32 bytes from the differing one on, whatever came before it: with 4 matching bytes
    // the limit is 36.
    sent_limit_ = failure.sent.size() + context_after;
    failing_ = std::move(failure);
    note_failing_byte(byte, now_us);
}

void ReplayModel::note_failing_byte(std::uint8_t byte, std::int64_t now_us) {
    failing_->sent.push_back(static_cast<char>(byte));
    // Each further byte restarts the quiet time; the size limit ends the failure even if the
    // controller does not stop sending.
    last_failing_byte_us_ = now_us;
    if (failing_->sent.size() >= sent_limit_) {
        told_ = std::move(failing_);
        failing_.reset();
    }
}

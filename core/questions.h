#pragma once

#include <cstdint>
#include <functional>

/// The questions the device operations ask the user.
enum class Question : std::uint8_t {
    start_sequence,    // "Start Program Sequence ?" before each pass of the sequence
    secure_rom,        // "Secure ROM ?" before the sequence
    secure_encryption, // "Secure Encryption ?" before the sequence, in encryption mode
    foreign_part,      // a part of another brand: program it all the same?
    abort_programming, // ESC while programming: leave the part half written?
    flush_buffers,     // a read ended without its end record: empty the buffers?
};

/// An answer: yes, no, or leave (the sequence's questions take the leave keys too).
enum class Answer : std::uint8_t { yes, no, leave };

/// How a front end answers the questions. Unset (the full screen), each question is drawn
/// where it always was and answered from the keyboard; a front end without a user (a
/// script) sets it and answers by its own policy, and the question is not drawn.
using QuestionPolicy = std::function<Answer(Question)>;

#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The record streams a fault can wait for.
enum class StreamChoice { program, verify, either };

/// What the programmer does with a command it answered at once.
enum class AfterReport { refuse, take_records };

/// Misbehaviour of the simulated programmer, for the scenarios the controller must
/// survive. A fault is armed here and used up by the next operation it applies to: the
/// stream faults by the next " PROGRAM " or " VERIFY " that reaches the part (as the
/// choice says), the record-count silence by the next record transfer, the read faults
/// by the next " READ DEV", the security failure by the next security or array command. A fault
/// that its operation never reaches (a stream shorter than its count) is used up all the same, so
/// nothing is left over for a later operation. A power-on keeps what is armed; clear() disarms
/// everything.
///
/// Report texts go out with CR LF after them, cut to max_text characters. A stopped
/// transfer leaves the lamps as the report's words say ("COMPLETE", "FAIL", "COMMS",
/// anything else a failure) and " ADDRESS" naming the first location not handled,
/// within the ROM of the commanded type.
struct FaultPlan {
    static constexpr std::size_t max_text = 200;
    static constexpr int max_babble_bytes = 1 << 20;

    struct Report {
        StreamChoice stream = StreamChoice::either;
        std::string text;
        AfterReport after = AfterReport::refuse;
        bool operator==(const Report&) const = default;
    };
    struct StreamReport {
        StreamChoice stream = StreamChoice::either;
        int after_records = 1; // data records; counts below 1 count as 1
        std::string text;
        bool operator==(const StreamReport&) const = default;
    };
    struct ReadReport {
        int after_lines = 0;
        std::string text = "Incomplete File";
        bool operator==(const ReadReport&) const = default;
    };
    /// Random bytes in pieces of up to 64 (each held by XOFF like a line), from a seeded
    /// generator so that a run repeats exactly: `bytes` of them, or as many as
    /// `duration_us` takes at the model's byte time when that is set; at most
    /// max_babble_bytes. The read goes on afterwards.
    struct Babble {
        int after_lines = 0;
        int bytes = 0;
        std::int64_t duration_us = 0;
        std::uint32_t seed = 1;
        bool operator==(const Babble&) const = default;
    };

    /// The command is answered at once with the text; refused (the lamps as for a
    /// stopped transfer), or its records are taken as usual.
    std::optional<Report> at_once;
    /// After that many data records of the stream, the text; the stream then stops.
    std::optional<StreamReport> in_stream;
    /// The programmer switches off (as if "silent on") once it has taken that many data
    /// records of a program, verify or encryption transfer (below 1: after the first) ...
    std::optional<int> silent_after_records;
    /// ... or once it has sent that many lines of a device read.
    std::optional<int> silent_after_lines;
    /// The read ends without its end record and 0x1A after that many lines ...
    std::optional<int> read_stops_after_lines;
    /// ... or before the line that holds this address.
    std::optional<int> read_stops_at;
    /// After that many lines the text as a line of its own; the read then ends.
    std::optional<ReadReport> read_report;
    std::optional<Babble> babble;
    /// The next security command (" LOCK PROGRAM", " LOCK VERIFY", " SECURITY PROGRAM",
    /// " SECURITY VERIFY") or encryption array fails and leaves the part as it was: a
    /// security command reports the text (its own fail report when the text is empty),
    /// the array shows the failure only in the lamps.
    std::optional<std::string> security_fails;

    /// Arms what other has armed, leaving the rest as it is.
    void merge(const FaultPlan& other);
    void clear() { *this = FaultPlan{}; }
    bool operator==(const FaultPlan&) const = default;
};

/// The faults that a device read takes from the plan when it starts, with its progress.
struct ReadFaults {
    std::optional<int> silent_after_lines;
    std::optional<int> stops_after_lines;
    std::optional<int> stops_at;
    std::optional<FaultPlan::ReadReport> report;
    std::optional<FaultPlan::Babble> babble;
    int babble_left = 0;
    std::uint64_t babble_state = 0;

    /// Takes the read faults out of the plan; byte_time_us turns a babble duration into
    /// a byte count.
    static ReadFaults take_from(FaultPlan& plan, std::int64_t byte_time_us);
    /// The next piece of babble (empty once it is all sent) and what is left of it.
    std::string next_babble();
};

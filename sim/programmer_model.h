#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_recogniser.h"
#include "sim/fault_plan.h"
#include "sim/hex_records.h"
#include "sim/socket.h"

/// How a simulated programmer is set up.
struct ModelSettings {
    /// Answer identification with the gang answer.
    bool gang = false;
    /// Put a fresh blank part of the commanded type in the socket at the start of every
    /// blank check that follows a completed programming, as an automatic handler would.
    bool feeder = false;
    /// A command naming another type than the part in the socket finds a blank part of
    /// that type there; otherwise it fails with a wrong-device report.
    bool adopt_commanded_type = false;
    /// The time one byte takes on the line (10 bits at 4800 baud); paces a device read.
    std::int64_t byte_time_us = 2083;
    /// A device read goes out a byte at a time instead of a line at a time, so that XOFF
    /// holds it within a byte: for a front end that carries each byte when it is due.
    bool read_byte_by_byte = false;
};

/// Bytes the programmer sends, starting at a time.
struct ModelOutput {
    std::int64_t at_us;
    std::string bytes;
};

/// The programmer's lamps, as "LEDSTATUS" reports them.
enum class Lamp { idle, working, complete, fail, comms_error, pc_comms_error };

/// The MORVEX programmer as a pure model: no clock and no descriptors of its own. It is
/// fed the bytes from the PC with their arrival times and told when time has passed;
/// it returns what it sends with the send times. Times are microseconds and never go
/// back. Any byte stream is accepted: unknown bytes are ignored, and nothing makes it
/// loop or grow without bound.
///
/// Replies: identification, lamp status and the failing address at once; reports of
/// blank check and the security commands 100 ms after the command; a failure during a
/// record stream at once, the closing report of a stream when its end record arrives;
/// a device read starts 500 ms after its command and sends one line when the previous
/// one has gone out, so that XOFF holds it between lines (with read_byte_by_byte, one
/// byte when the previous byte has gone out, so that XOFF holds it within a byte).
///
/// What it says (lines end in CR LF): "MORVEX RESET" at power-on; the identification
/// answer; lamp status "Ardentis MORVEX Ready", "Operation Completed", "Operation
/// FAILED", "COMMUNICATION ERROR" (a record with a bad checksum), "PC COMMS ERROR" (a
/// record cut short) or "Ardentis MORVEX Busy" (a transfer runs; the maker's name is
/// what tells the controller that the programmer answers), then 0x1A; reports "BLANK
/// CHECK COMPLETE" / "BLANK CHECK FAIL" (" - SECURED" on a part with a security bit),
/// "PROGRAM COMPLETE" / "PROGRAM FAIL" (" - SECURED" on a locked part), "VERIFY
/// COMPLETE" / "VERIFY FAIL" (" - SECURED" with bit 2), "LOCK COMPLETE", "LOCK VERIFY
/// COMPLETE" / "... FAIL", "SECURITY COMPLETE", "SECURITY VERIFY COMPLETE" / "... FAIL"
/// ("LOCK FAIL" and "SECURITY FAIL" only when a fault says so),
/// "NOT QUILLMARK" (a foreign part at " PROGRAM " without " NO IDENT " first), "DEVICE
/// SECURED" (a notice at " PROGRAM " on a secured part; the records are still taken),
/// "FAULTY DEVICE - FAIL", "WRONG DEVICE - FAIL" and "COMMS ERROR"; the failing address
/// plus one as four hexadecimal digits without a line end, never past the end of the
/// commanded type's ROM. The encryption array's outcome shows only in the lamp status.
/// In gang mode " HOLDFAIL " holds a failure ("Failure held" in the lamp status) until
/// " RELEASEFAIL ". A programming run without data records after " NO IDENT" that follows
/// a failed " LOCK PROGRAM" (the controller's recovery run) sends no report and leaves the
/// fail lamp lit; after a lock that completed it reports as any programming run.
/// Beyond these, whatever the armed faults (FaultPlan) say: their report texts, random
/// bytes in a read, a read cut short, or silence.
class ProgrammerModel {
  public:
    explicit ProgrammerModel(ModelSettings settings = {});

    /// Power-on: everything but the socket starts afresh and the reset text goes out.
    void power_on(std::int64_t now_us);
    /// One byte from the PC. Runs the timers due up to now first.
    void receive(std::uint8_t byte, std::int64_t now_us);
    void receive(std::string_view bytes, std::int64_t now_us);
    /// Runs every timer due up to now.
    void advance(std::int64_t now_us);
    /// When advance next has something to do, if ever.
    std::optional<std::int64_t> next_timer_us() const;
    /// What is to be sent since the last call, oldest first, each with its send time.
    std::vector<ModelOutput> take_output();

    /// A programmer that is off neither answers nor keeps time; switching it on again is
    /// a power-on.
    void set_silent(bool silent, std::int64_t now_us);
    bool silent() const { return silent_; }

    SocketDevice& socket() { return socket_; }
    const SocketDevice& socket() const { return socket_; }
    /// Another part in the socket. It has not been programmed here, so the feeder leaves
    /// it for the next blank check to find as it is.
    void insert(SocketDevice device) {
        socket_ = std::move(device);
        programming_completed_ = false;
    }

    ModelSettings& settings() { return settings_; }
    /// The misbehaviour armed for the coming operations.
    FaultPlan& faults() { return faults_; }
    Lamp lamp() const { return lamp_; }
    int failing_address() const { return failing_address_; }
    bool failure_held() const { return failure_held_; }

  private:
    enum class Transfer { none, programming, verifying, encrypting, reading };
    struct Delayed {
        std::int64_t at_us;
        std::string bytes;
    };

    void take_byte(std::uint8_t byte);
    void handle(const RecognisedCommand& recognised);
    void handle_plain(Command command);
    void handle_device_command(Command command, const PartType& commanded);
    bool socket_answers_to(const PartType& commanded);
    bool answered_at_once(Command command);
    void start_program(bool identified);
    void start_records(Transfer transfer);
    void take_record(const HexRecord& record);
    void count_record(const HexRecord& record);
    void program_bytes(const HexRecord& record);
    void verify_bytes(const HexRecord& record);
    void end_transfer();
    void finish_array();
    void short_result(bool complete, std::string_view complete_text, std::string_view fail_text);
    void security_command(Command command);
    bool security_fault_acts(std::string_view fail_text);
    void fail_at(int address, std::string_view report);
    void stop_transfer(std::string_view report, int address);
    void set_failing_address(int address);
    void switch_off();
    void send(std::string_view bytes);
    void send_later(std::int64_t delay_us, std::string_view bytes);
    bool read_sending() const;
    void send_read_line();
    void send_read_byte();
    bool read_fault_acts();
    void send_paced(const std::string& line);
    std::string lamp_lines() const;

    ModelSettings settings_;
    FaultPlan faults_;
    SocketDevice socket_;
    CommandRecogniser recogniser_;
    RecordAssembler assembler_;
    std::vector<ModelOutput> output_;
    std::vector<Delayed> delayed_;
    std::int64_t now_us_ = 0;
    bool silent_ = false;

    Lamp lamp_ = Lamp::idle;
    int failing_address_ = 0;
    bool no_ident_ = false;
    bool failure_held_ = false;
    bool programming_completed_ = false;
    bool after_lock_ = false;   // the last command line was " LOCK PROGRAM"
    bool recovery_run_ = false; // the programming run is a recovery after a lock
    bool took_data_ = false;    // the transfer has taken a data record
    Lamp lamp_before_run_ = Lamp::idle;
    bool array_fails_ = false; // a fault armed for the running encryption transfer

    Transfer transfer_ = Transfer::none;
    int view_size_ = 0; // the ROM size of the type the command named
    std::array<std::uint8_t, 32> array_entries_{};

    int records_taken_ = 0;
    std::optional<FaultPlan::StreamReport> stream_report_;
    std::optional<int> silent_after_records_;

    int read_address_ = 0;
    int read_lines_ = 0;
    ReadFaults read_faults_;
    bool read_paused_ = false;
    std::int64_t read_next_us_ = 0;
    std::string read_rest_; // byte by byte: what is still to go of the line under way
};

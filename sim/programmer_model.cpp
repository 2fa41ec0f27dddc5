/*
 * Simulates a device programmer on a serial line, driven by incoming bytes and by times the caller
 * supplies. receive first runs what is due, then take_byte passes the byte to flow control, abort,
 * the record assembler or the command recogniser. handle starts a transfer, and take_record
 * applies its records to the part in socket_. Replies collect in output_ with their send times,
 * some by way of delayed_, while advance paces a device read. transfer_, lamp_ and
 * failing_address_ carry an outcome on to later queries.
 */
#include "sim/programmer_model.h"

#include <algorithm>

#include "core/link_constants.h"
#include "platform/ascii_text.h"

namespace {

constexpr std::int64_t report_delay_us = 100'000; // a blank check or a fuse takes a moment
constexpr std::int64_t read_start_delay_us = 500'000;

constexpr std::string_view reset_text = "MORVEX RESET\r\n";
constexpr std::string_view line_end = "\r\n";
constexpr std::string_view wrong_device = "WRONG DEVICE - FAIL\r\n";
constexpr std::string_view faulty_report = "FAULTY DEVICE - FAIL\r\n";
constexpr std::string_view foreign_report = "NOT QUILLMARK\r\n";
constexpr std::string_view secured_notice = "DEVICE SECURED\r\n";
constexpr std::string_view comms_report = "COMMS ERROR\r\n";

std::string report_line(std::string_view text) {
    return std::string(text.substr(0, FaultPlan::max_text)) + std::string(line_end);
}

// The lamps a report leaves, read the way the controller reads a report.
Lamp lamp_for_report(std::string_view report) {
    const std::string upper = ascii_upper_case(std::string(report));
    if (upper.find("COMPLETE") != std::string::npos) {
        return Lamp::complete;
    }
    if (upper.find("FAIL") == std::string::npos && upper.find("COMMS") != std::string::npos) {
        return Lamp::comms_error;
    }
    return Lamp::fail; // a transfer that stopped failed, whatever it said
}

// With the choice verify, any command other than program matches. The caller must therefore have
// narrowed the command to program or verify, as answered_at_once does.
bool applies_to(StreamChoice choice, Command command) {
    return choice == StreamChoice::either ||
           (choice == StreamChoice::program) == (command == Command::program);
}

} // namespace

ProgrammerModel::ProgrammerModel(ModelSettings settings)
    : settings_(settings), socket_(SocketDevice::blank(part_types[3])) {}

void ProgrammerModel::power_on(std::int64_t now_us) {
    // What was due before the switch-on still goes out with its own time; switch_off then drops
    // the rest.
    advance(now_us);
    switch_off();
    recogniser_.clear();
    assembler_.reset();
    lamp_ = Lamp::idle;
    no_ident_ = false;
    failure_held_ = false;
    programming_completed_ = false;
    after_lock_ = false;
    recovery_run_ = false;
    array_fails_ = false;
    // switch_off has set silent_, so it can be cleared only after that call. The part in the
    // socket and failing_address_ are not touched.
    silent_ = false;
    send(reset_text);
}

// Ending the silence is a full power-on, reset text included. Asking for the state already in
// force only lets time pass.
void ProgrammerModel::set_silent(bool silent, std::int64_t now_us) {
    advance(now_us);
    if (silent == silent_) {
        return;
    }
    if (!silent) {
        power_on(now_us);
        return;
    }
    switch_off();
}

// Clearing both transfer_ and read_rest_ is needed to stop the read timer. output_ is kept,
// because its bytes were sent before the switch-off, and the lamps stay until power_on.
void ProgrammerModel::switch_off() {
    silent_ = true;
    delayed_.clear();
    transfer_ = Transfer::none;
    stream_report_.reset();
    silent_after_records_.reset();
    read_faults_ = {};
    read_rest_.clear();
}

void ProgrammerModel::receive(std::string_view bytes, std::int64_t now_us) {
    for (const char byte : bytes) {
        receive(static_cast<std::uint8_t>(byte), now_us);
    }
}

// Time moves on while the programmer is silent, but the bytes that arrive are lost.
void ProgrammerModel::receive(std::uint8_t byte, std::int64_t now_us) {
    advance(now_us);
    if (!silent_) {
        take_byte(byte);
    }
}

void ProgrammerModel::take_byte(std::uint8_t byte) {
    const char character = static_cast<char>(byte);
    if (character == Link::xoff || character == Link::xon) {
        // Flow control holds a device read and is no part of a command.
        if (read_sending()) {
            const bool was_paused = read_paused_;
            read_paused_ = character == Link::xoff;
            // On resuming, the due time is raised to now, so the time spent paused is not made up
            // in a burst: a line due at 500 and released at 900 leaves at 900. A repeated XON
            // changes nothing.
            if (was_paused && !read_paused_) {
                read_next_us_ = std::max(read_next_us_, now_us_);
            }
        }
        return;
    }
    if (character == Link::escape) {
        // ESC ends whatever transfer runs; the space that follows it in a read abort is
        // ignored like any stray byte.
        if (transfer_ == Transfer::reading) {
            lamp_ = Lamp::idle;
        }
        transfer_ = Transfer::none;
        // In byte-by-byte mode this drops the unsent part of a line. If that was the end line,
        // transfer_ is already none and the lamp stays at complete. Reports waiting in delayed_
        // still go out.
        read_rest_.clear();
        assembler_.reset();
        recogniser_.feed(character);
        return;
    }
    if (transfer_ == Transfer::programming || transfer_ == Transfer::verifying ||
        transfer_ == Transfer::encrypting) {
        switch (assembler_.feed(character)) {
        case RecordAssembler::Step::record:
            take_record(assembler_.record());
            break;
        case RecordAssembler::Step::malformed:
            // A record cut short: the PC gave up half-way through a record.
            transfer_ = Transfer::none;
            lamp_ = Lamp::pc_comms_error;
            break;
        case RecordAssembler::Step::none:
            break;
        }
    }
    // Record characters reach the recogniser as well, since a query may come between the command
    // and its records, and a new device command has to end the transfer.
    if (const auto recognised = recogniser_.feed(character)) {
        handle(*recognised);
    }
}

// Commands without a device branch off before any state is cleared. A device command drops the old
// transfer first, then needs a known name and a part that answers to it, and only then gets an
// injected answer or the real operation.
void ProgrammerModel::handle(const RecognisedCommand& recognised) {
    if (recognised.device.empty()) {
        handle_plain(recognised.command);
        return;
    }
    // The PC starts an operation only when it has finished with the last one, so a
    // command line in the middle of a transfer means that the PC abandoned it. Queries
    // (a gang-mode status read between the command and its records) leave it running.
    transfer_ = Transfer::none;
    read_rest_.clear();
    assembler_.reset();
    stream_report_.reset();
    silent_after_records_.reset();
    const PartType* commanded = part_type_by_command_name(recognised.device);
    // The flag covers a single device command: it is cleared here even when the name turns out to
    // be unknown.
    const bool identified = !no_ident_;
    no_ident_ = false;
    if (commanded == nullptr) {
        return; // a name the programmer does not know: it stays silent
    }
    // The feeder supplies a new part at the first blank check after a completed programming.
    // Clearing the flag makes further blank checks test that same part. The type in the socket is
    // kept if it answers to the commanded name.
    if (recognised.command == Command::blank && settings_.feeder && programming_completed_) {
        programming_completed_ = false;
        insert(SocketDevice::blank(socket_.type->command_name == commanded->name ? *socket_.type
                                                                                 : *commanded));
    }
    if (!socket_answers_to(*commanded)) {
        return;
    }
    // The limit comes from the commanded type, not from the part. With a larger part in the
    // socket, reads end there and records beyond it fail.
    view_size_ = commanded->rom_size;
    if (answered_at_once(recognised.command)) {
        return;
    }
    const bool after_lock = after_lock_;
    after_lock_ = recognised.command == Command::lock_program;
    if (recognised.command == Command::program) {
        // The lamp must be saved before start_program, which changes it. recovery_run_ must be set
        // afterwards, because start_records clears it. It marks a programming without
        // identification directly after a lock, which end_transfer may treat as a run without
        // effect.
        const Lamp lamp = lamp_;
        start_program(identified);
        recovery_run_ = after_lock && !identified && transfer_ == Transfer::programming;
        lamp_before_run_ = lamp;
        return;
    }
    handle_device_command(recognised.command, *commanded);
}

bool ProgrammerModel::answered_at_once(Command command) {
    if (command != Command::program && command != Command::verify) {
        return false;
    }
    // The stream fault is picked up before the at-once fault is looked at, so both can act on one
    // command: a text at once with take_records, then a stop in the stream.
    if (faults_.in_stream && applies_to(faults_.in_stream->stream, command)) {
        stream_report_ = std::move(faults_.in_stream);
        faults_.in_stream.reset();
    }
    if (!faults_.at_once || !applies_to(faults_.at_once->stream, command)) {
        return false;
    }
    // The text is needed after the plan entry is gone, so the report is moved out before the
    // reset.
    const FaultPlan::Report report = std::move(*faults_.at_once);
    faults_.at_once.reset();
    send(report_line(report.text));
    if (report.after == AfterReport::take_records) {
        start_records(command == Command::program ? Transfer::programming : Transfer::verifying);
    } else {
        stop_transfer(report.text, 0);
    }
    return true;
}

// A type mismatch either fails at address 0 or, with adopt_commanded_type, replaces the part by a
// blank one of the commanded type. The fault check comes last and so looks at whichever part is
// then in the socket.
bool ProgrammerModel::socket_answers_to(const PartType& commanded) {
    if (socket_.type->command_name != commanded.name) {
        if (!settings_.adopt_commanded_type) {
            fail_at(0, wrong_device);
            return false;
        }
        insert(SocketDevice::blank(commanded));
    }
    if (socket_.faulty) {
        fail_at(0, faulty_report);
        return false;
    }
    return true;
}

void ProgrammerModel::handle_plain(Command command) {
    switch (command) {
    case Command::release_fail:
        failure_held_ = false;
        // Only a fail lamp is released; a complete or comms lamp stays on.
        if (lamp_ == Lamp::fail) {
            lamp_ = Lamp::idle;
        }
        break;
    case Command::identify:
        send(std::string(settings_.gang ? Link::gang_answer : Link::single_answer) + "\r\n");
        break;
    case Command::led_status:
        send(lamp_lines());
        break;
    case Command::address: {
        // The answer counts from 1: a failure at 0x0000 is sent as "0001" and one at 0x0FFF as
        // "1000", both without a line end.
        const int answer = failing_address_ + 1; // set_failing_address keeps it in the ROM
        send(hex_byte(answer >> 8) + hex_byte(answer));
        break;
    }
    case Command::hold_fail:
        // Once held, a failure stays held when the command comes again under another lamp.
        failure_held_ = failure_held_ || lamp_ == Lamp::fail;
        break;
    case Command::no_ident:
        no_ident_ = true;
        break;
    case Command::goodbye:
        transfer_ = Transfer::none;
        lamp_ = Lamp::idle;
        break;
    default:
        break;
    }
}

void ProgrammerModel::handle_device_command(Command command, const PartType& commanded) {
    switch (command) {
    case Command::blank:
        // A secured part fails at address 0 before its contents are looked at.
        if (socket_.secured()) {
            failing_address_ = 0;
            short_result(false, "", "BLANK CHECK FAIL - SECURED\r\n");
        } else if (const auto programmed = socket_.first_programmed(commanded.rom_size)) {
            failing_address_ = *programmed;
            short_result(false, "", "BLANK CHECK FAIL\r\n");
        } else {
            short_result(true, "BLANK CHECK COMPLETE\r\n", "");
        }
        break;
    case Command::verify:
        start_records(Transfer::verifying);
        break;
    case Command::encrypt:
        start_records(Transfer::encrypting);
        // Entries that no record fills stay 0xFF. The security fault is taken out of the plan now
        // but acts in finish_array, when the end record arrives.
        array_entries_.fill(0xFF);
        array_fails_ = faults_.security_fails.has_value();
        faults_.security_fails.reset();
        break;
    case Command::read_device:
        transfer_ = Transfer::reading;
        lamp_ = Lamp::working;
        // The read owns its faults from here on, so arming the plan later does not affect a read
        // under way. An XOFF from before the read does not hold it, as read_paused_ is cleared
        // too.
        read_faults_ = ReadFaults::take_from(faults_, settings_.byte_time_us);
        read_lines_ = 0;
        read_address_ = 0;
        read_paused_ = false;
        read_next_us_ = now_us_ + read_start_delay_us;
        break;
    case Command::lock_program:
    case Command::lock_verify:
    case Command::security_program:
    case Command::security_verify:
        security_command(command);
        break;
    default:
        break;
    }
}

// Each case asks for an armed fault before it sets or reads a security bit, so a command failed by
// a fault leaves the part unchanged.
void ProgrammerModel::security_command(Command command) {
    switch (command) {
    case Command::lock_program:
        if (!security_fault_acts("LOCK FAIL\r\n")) {
            socket_.security_bit_1 = true;
            short_result(true, "LOCK COMPLETE\r\n", "");
        }
        break;
    case Command::lock_verify:
        if (!security_fault_acts("LOCK VERIFY FAIL\r\n")) {
            short_result(socket_.security_bit_1, "LOCK VERIFY COMPLETE\r\n",
                         "LOCK VERIFY FAIL\r\n");
        }
        break;
    case Command::security_program:
        if (!security_fault_acts("SECURITY FAIL\r\n")) {
            socket_.security_bit_2 = true;
            short_result(true, "SECURITY COMPLETE\r\n", "");
        }
        break;
    case Command::security_verify:
        if (!security_fault_acts("SECURITY VERIFY FAIL\r\n")) {
            short_result(socket_.security_bit_2, "SECURITY VERIFY COMPLETE\r\n",
                         "SECURITY VERIFY FAIL\r\n");
        }
        break;
    default:
        break;
    }
}

bool ProgrammerModel::security_fault_acts(std::string_view fail_text) {
    if (!faults_.security_fails) {
        return false;
    }
    const std::string text = std::move(*faults_.security_fails);
    faults_.security_fails.reset();
    // The string passed here may be a temporary; it lives until the call returns, and send_later
    // stores its own copy.
    short_result(false, "", text.empty() ? std::string(fail_text) : report_line(text));
    return true;
}

void ProgrammerModel::start_program(bool identified) {
    // A foreign part is refused only if the identification was not switched off beforehand. No
    // transfer starts then, so the records that follow are not programmed.
    if (socket_.foreign && identified) {
        lamp_ = Lamp::fail;
        send(foreign_report);
        return;
    }
    if (socket_.secured()) {
        // A notice, not a refusal: a part with only its read protection set still
        // programs, and a locked part refuses at its first data record.
        send(secured_notice);
    }
    start_records(Transfer::programming);
}

// stream_report_ is left alone, because answered_at_once may have filled it just before this call.
void ProgrammerModel::start_records(Transfer transfer) {
    transfer_ = transfer;
    took_data_ = false;
    recovery_run_ = false;
    lamp_ = Lamp::working;
    records_taken_ = 0;
    silent_after_records_ = faults_.silent_after_records;
    faults_.silent_after_records.reset();
}

void ProgrammerModel::take_record(const HexRecord& record) {
    // The checksum is tested before the type, so a damaged end record cannot complete a transfer.
    if (!record.checksum_ok) {
        transfer_ = Transfer::none;
        lamp_ = Lamp::comms_error;
        send(comms_report);
        return;
    }
    if (record.type == 1) {
        end_transfer();
        return;
    }
    if (record.type != 0) {
        return;
    }
    took_data_ = true;
    if (transfer_ == Transfer::programming) {
        program_bytes(record);
    } else if (transfer_ == Transfer::verifying) {
        verify_bytes(record);
    } else {
        for (std::size_t index = 0; index < record.data.size(); ++index) {
            const std::size_t entry = static_cast<std::size_t>(record.address) + index;
            // Entries beyond the array are dropped without failing the transfer.
            if (entry < array_entries_.size()) {
                array_entries_[entry] = record.data[index];
            }
        }
    }
    // A record that failed has already set transfer_ to none. It is not counted, so a real failure
    // is not followed by an injected one.
    if (transfer_ != Transfer::none) {
        count_record(record);
    }
}

void ProgrammerModel::count_record(const HexRecord& record) {
    if (!stream_report_ && !silent_after_records_) {
        return; // counted only while a fault waits, so the count stays bounded
    }
    ++records_taken_;
    // With after_records at 3 the third record is still handled before the text goes out. If it
    // starts at 0x20 and holds 16 bytes, the address reported is 0x30. A report due at the same
    // record as the silence goes first and ends the transfer.
    if (stream_report_ && records_taken_ >= std::max(1, stream_report_->after_records)) {
        const std::string report = stream_report_->text;
        stream_report_.reset();
        send(report_line(report));
        stop_transfer(report, record.address + static_cast<int>(record.data.size()));
        return;
    }
    if (silent_after_records_ && records_taken_ >= std::max(1, *silent_after_records_)) {
        switch_off();
    }
}

void ProgrammerModel::program_bytes(const HexRecord& record) {
    for (std::size_t index = 0; index < record.data.size(); ++index) {
        const int address = record.address + static_cast<int>(index);
        // The test sits inside the loop, so a data record without bytes passes even on a locked
        // part. Otherwise the first address of the record is reported.
        if (socket_.security_bit_1) {
            fail_at(address, "PROGRAM FAIL - SECURED\r\n");
            return;
        }
        // The order matters: program is not called for an address outside the commanded ROM or for
        // the one set to fail. Bytes of the record before the failing one stay programmed.
        if (address >= view_size_ || socket_.program_fails_at == address ||
            socket_.program(address, record.data[index]) != ProgramResult::done) {
            fail_at(address, "PROGRAM FAIL\r\n");
            return;
        }
    }
}

void ProgrammerModel::verify_bytes(const HexRecord& record) {
    for (std::size_t index = 0; index < record.data.size(); ++index) {
        const int address = record.address + static_cast<int>(index);
        // The range test comes first, so the part is not read beyond the commanded ROM.
        // security_bit_2 changes only the wording of the report below.
        const bool differs = address >= view_size_ || socket_.verify_fails_at == address ||
                             socket_.read(address) != record.data[index];
        if (differs) {
            fail_at(address,
                    socket_.security_bit_2 ? "VERIFY FAIL - SECURED\r\n" : "VERIFY FAIL\r\n");
            return;
        }
    }
}

void ProgrammerModel::end_transfer() {
    const Transfer finished = transfer_;
    transfer_ = Transfer::none;
    if (finished == Transfer::encrypting) {
        finish_array();
        return;
    }
    // Such a run without a data record keeps the earlier fail lamp and sends nothing. Without this
    // case an empty programming would turn a failure into a completion and mark the part as done
    // for the feeder.
    if (finished == Transfer::programming && recovery_run_ && !took_data_ &&
        lamp_before_run_ == Lamp::fail) {
        recovery_run_ = false;
        lamp_ = lamp_before_run_;
        return;
    }
    lamp_ = Lamp::complete;
    if (finished == Transfer::programming) {
        programming_completed_ = true;
        send("PROGRAM COMPLETE\r\n");
    } else {
        send("VERIFY COMPLETE\r\n");
    }
}

void ProgrammerModel::finish_array() {
    // The controller reads the outcome with "LEDSTATUS", so only the lamps tell it.
    const bool fails = array_fails_;
    array_fails_ = false;
    // An injected failure or a set security_bit_1 ends the test before program_array is called, so
    // the part keeps its array.
    if (fails || socket_.security_bit_1 || !socket_.program_array(array_entries_)) {
        lamp_ = Lamp::fail;
        return;
    }
    lamp_ = Lamp::complete;
}

// The lamp changes at once and the text follows 100 ms later, so a lamp query in between already
// shows the result.
void ProgrammerModel::short_result(bool complete, std::string_view complete_text,
                                   std::string_view fail_text) {
    lamp_ = complete ? Lamp::complete : Lamp::fail;
    send_later(report_delay_us, complete ? complete_text : fail_text);
}

// The report must bring its own line end. stop_transfer differs in sending nothing and in choosing
// the lamp from the words of the report.
void ProgrammerModel::fail_at(int address, std::string_view report) {
    transfer_ = Transfer::none;
    set_failing_address(address);
    lamp_ = Lamp::fail;
    send(report);
}

void ProgrammerModel::stop_transfer(std::string_view report, int address) {
    transfer_ = Transfer::none;
    set_failing_address(address);
    lamp_ = lamp_for_report(report);
}

void ProgrammerModel::set_failing_address(int address) {
    // A record running past the ROM fails at its first location outside; the answer to
    // " ADDRESS" still names a location of the ROM.
    failing_address_ = std::clamp(address, 0, std::max(0, view_size_ - 1));
}

std::string ProgrammerModel::lamp_lines() const {
    std::string text;
    switch (lamp_) {
    case Lamp::idle:
        text = "Ardentis MORVEX Ready";
        break;
    case Lamp::working:
        text = "Ardentis MORVEX Busy";
        break;
    case Lamp::complete:
        text = "Operation Completed";
        break;
    case Lamp::fail:
        text = "Operation FAILED";
        break;
    case Lamp::comms_error:
        text = "COMMUNICATION ERROR";
        break;
    case Lamp::pc_comms_error:
        text = "PC COMMS ERROR";
        break;
    }
    text += line_end;
    // A held failure outlives a change of lamp, so "Operation Completed" can be followed by this
    // line.
    if (failure_held_) {
        text += "Failure held\r\n";
    }
    text.push_back(Link::end_of_text);
    return text;
}

// The time stamp is now_us_, which advance sets to the due time of each event, so output keeps its
// proper time even if advance is called late.
void ProgrammerModel::send(std::string_view bytes) {
    if (!bytes.empty()) {
        output_.push_back({now_us_, std::string(bytes)});
    }
}

void ProgrammerModel::send_later(std::int64_t delay_us, std::string_view bytes) {
    if (!bytes.empty()) {
        delayed_.push_back({now_us_ + delay_us, std::string(bytes)});
    }
}

std::optional<std::int64_t> ProgrammerModel::next_timer_us() const {
    std::optional<std::int64_t> next;
    for (const auto& delayed : delayed_) {
        if (!next || delayed.at_us < *next) {
            next = delayed.at_us;
        }
    }
    // A paused read offers no time at all, while delayed reports go on. Without that, advance
    // would keep sending through an XOFF.
    if (read_sending() && !read_paused_ && (!next || read_next_us_ < *next)) {
        next = read_next_us_;
    }
    return next;
}

void ProgrammerModel::advance(std::int64_t now_us) {
    // Each pass must remove its event or move it later, or the loop would not end; that is why a
    // byte takes at least 1 us. A read started at 0 with 1000 us a byte sends its 45-character
    // lines at 500000, 545000 and so on, so advancing to 700000 sends five and leaves the sixth
    // for 725000.
    while (const auto due = next_timer_us()) {
        if (*due > now_us) {
            break;
        }
        now_us_ = std::max(now_us_, *due);
        const auto first = std::min_element(
            delayed_.begin(), delayed_.end(),
            [](const Delayed& left, const Delayed& right) { return left.at_us < right.at_us; });
        // At equal times a delayed report goes out before the next piece of the read.
        if (first != delayed_.end() && first->at_us == *due) {
            send(first->bytes);
            delayed_.erase(first);
        } else if (!read_rest_.empty()) {
            send_read_byte();
        } else {
            send_read_line();
        }
    }
    now_us_ = std::max(now_us_, now_us);
}

bool ProgrammerModel::read_sending() const {
    // The end record ends the transfer, but byte by byte its line is still going out.
    return transfer_ == Transfer::reading || !read_rest_.empty();
}

void ProgrammerModel::send_read_line() {
    // Faults are checked before the end record too: a stop after 256 lines of a 4096-byte ROM
    // loses just the end record.
    if (read_fault_acts()) {
        return;
    }
    std::string line;
    if (read_address_ < view_size_) {
        std::array<std::uint8_t, 16> data{};
        // A line holds 16 bytes whatever the ROM size, so a size that is not a multiple of 16 is
        // read on to the end of its last line.
        for (std::size_t index = 0; index < data.size(); ++index) {
            data[index] = socket_.read(read_address_ + static_cast<int>(index));
        }
        line = data_record(read_address_, data);
        line += line_end;
        read_address_ += 16;
        ++read_lines_;
    } else {
        line = std::string(Link::end_record) + std::string(line_end);
        line.push_back(Link::end_of_text);
        transfer_ = Transfer::none;
        lamp_ = Lamp::complete;
    }
    send_paced(line);
}

void ProgrammerModel::send_paced(const std::string& line) {
    if (settings_.read_byte_by_byte) {
        read_rest_ = line;
        send_read_byte();
        return;
    }
    // The step is added to the planned time, not to the present one, so small delays do not add
    // up. The whole line carries its start time, and an XOFF takes effect between lines; byte by
    // byte it takes effect within a line.
    read_next_us_ +=
        static_cast<std::int64_t>(line.size()) * std::max<std::int64_t>(1, settings_.byte_time_us);
    send(line);
}

void ProgrammerModel::send_read_byte() {
    read_next_us_ += std::max<std::int64_t>(1, settings_.byte_time_us);
    send(read_rest_.substr(0, 1));
    read_rest_.erase(0, 1);
}

// True means that this turn is used up and no data line follows. Babble comes first and leaves
// read_lines_ as it is, so it repeats until its budget is spent; only then can a report, silence
// or stop at the same line count act.
bool ProgrammerModel::read_fault_acts() {
    ReadFaults& faults = read_faults_;
    const auto reached = [&](const std::optional<int>& count) {
        return count && read_lines_ >= *count;
    };
    if (faults.babble && read_lines_ >= faults.babble->after_lines && faults.babble_left > 0) {
        send_paced(faults.next_babble());
        return true;
    }
    if (faults.report && read_lines_ >= faults.report->after_lines) {
        const std::string report = faults.report->text;
        faults.report.reset();
        // The report goes out in one run, even in byte-by-byte mode, since the read ends with it
        // and needs no further timer.
        send(report_line(report));
        stop_transfer(report, read_address_);
        return true;
    }
    if (reached(faults.silent_after_lines)) {
        switch_off();
        return true;
    }
    // The line at read_address_ reaches up to address + 15. A stop at 0x25 lets the line at 0x10
    // pass, as 0x1F is below it, and acts before the line at 0x20, which ends at 0x2F.
    if (reached(faults.stops_after_lines) ||
        (faults.stops_at && read_address_ + 15 >= *faults.stops_at)) {
        // No end record and no 0x1A: the controller finds the stream gone quiet.
        stop_transfer("", read_address_);
        return true;
    }
    return false;
}

std::vector<ModelOutput> ProgrammerModel::take_output() {
    std::vector<ModelOutput> taken;
    // The swap leaves output_ empty, so each run is handed over once.
    taken.swap(output_);
    return taken;
}

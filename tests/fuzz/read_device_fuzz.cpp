// A device read fed what a programmer streams for a part, damaged as a line damages it.
// Whenever the read calls its copy complete, the code buffer holds exactly the part's ROM;
// whenever the stream lost, changed, repeated or reordered a location, or the device lost
// bytes, the read does not call it complete. Every read ends and appends one outcome.
//
// Input, front to back (bytes past the end read as 0):
//   setup    bits 0-2 the device (mod 5), bit 3 encryption mode (the part holds a table, the
//            controller the same one), bit 4 a device that loses what overflows its
//            buffer, bit 5 a programmer that stops on XOFF
//   rom      bits 0-2 how many eighths of the ROM are 0xFF, bit 3 a blank part
//   seed     two bytes: the ROM and the table
//   capacity the lossy device's buffer, in units of 64 bytes (plus one)
//   failures bit 7 set: writes after the command fail where bit (n mod 7) is set
//   keys     a count (mod 4), then per key: key looks before it, key code
//   chunks   a count (mod 16, plus one), then per entry a size code and a repeat code
//            (see arrivals); the entries repeat until the stream is out
//   then mutations of the stream until the input ends (see mutate)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "core/link_constants.h"
#include "operations/read_device.h"
#include "sim/hex_records.h"
#include "sim/socket.h"
#include "tests/fuzz/fuzz_controller.h"

namespace {

/// The input read front to back; past its end every byte reads 0.
class InputReader {
  public:
    explicit InputReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t byte() {
        if (data_.empty()) {
            return 0;
        }
        const std::uint8_t value = data_.front();
        data_ = data_.subspan(1);
        return value;
    }
    int word() {
        const int high = byte();
        return high * 256 + byte();
    }
    std::string text(std::size_t length) {
        length = std::min(length, data_.size());
        std::string taken(reinterpret_cast<const char*>(data_.data()), length);
        data_ = data_.subspan(length);
        return taken;
    }
    bool empty() const { return data_.empty(); }

  private:
    std::span<const std::uint8_t> data_;
};

/// Reproducible bytes from a seed.
class Prng {
  public:
    explicit Prng(int seed)
        : state_(0x9E3779B9u ^ static_cast<std::uint32_t>(seed) * 2654435761u) {}
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

  private:
    std::uint32_t state_;
};

/// Key presses that come after a number of looks at the keyboard; then a user who answers
/// "n" whenever the controller waits, so that the flush question is answered and every
/// wait ends.
class ScriptedConsole : public VirtualTimeConsole {
  public:
    struct Press {
        int after_looks;
        int key;
    };
    explicit ScriptedConsole(std::vector<Press> presses) : presses_(std::move(presses)) {}
    bool key_pressed() override {
        ++looks_;
        if (next_ < presses_.size()) {
            return looks_ > presses_[next_].after_looks;
        }
        return answer_waiting_;
    }
    int read_key() override {
        if (next_ < presses_.size()) {
            looks_ = 0;
            return presses_[next_++].key;
        }
        answer_waiting_ = false;
        return 'n';
    }
    void wait_for_input(int /*timeout_ms*/, int /*descriptor*/) override { answer_waiting_ = true; }

  private:
    std::vector<Press> presses_;
    std::size_t next_ = 0;
    int looks_ = 0;
    bool answer_waiting_ = false;
};

/// What arrives at a number of polls of the device in a row.
struct Arrivals {
    std::size_t bytes; // at each poll
    int polls;
};

/// Size code 0xFF: nothing arrives; below 0x80 a few bytes; above, a burst of up to twice
/// the receive ring. Repeat code: below 0x80 a few polls; above, up to thousands, so that
/// a burst can come anywhere in the stream.
Arrivals arrivals(std::uint8_t size, std::uint8_t repeat) {
    const std::size_t bytes = size == 0xFF  ? 0
                              : size < 0x80 ? std::size_t{size} + 1u
                                            : std::size_t{size - 0x7Fu} * 128u;
    return {bytes, repeat < 0x80 ? repeat + 1 : (repeat - 0x7F) * 64};
}

/// The programmer behind the line, with its stream already damaged. It starts once it has
/// heard a read command; at each poll of the device the schedule's next piece arrives.
/// A lossless device keeps whatever the port has no room for; a lossy one keeps at most
/// its capacity and counts the rest as overruns. The programmer stops for good at ESC and,
/// when it obeys flow control, sends nothing between XOFF and XON.
class ScriptedProgrammer : public SerialDevice {
  public:
    struct Behaviour {
        std::vector<Arrivals> chunks;
        std::size_t capacity = 0; // 0: keeps everything
        bool obeys_xoff = false;
        std::uint8_t failing_writes = 0; // bit n mod 7: the n-th write after the command fails
    };
    ScriptedProgrammer(std::string stream, Behaviour behaviour)
        : stream_(std::move(stream)), behaviour_(std::move(behaviour)) {}

    Status open(int, const LineParameters&) override { return Done{}; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t read_available(std::uint8_t* buffer, std::size_t capacity) override {
        arrive();
        const std::size_t count = std::min(capacity, held_.size() - taken_);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(held_.data()) + taken_, count, buffer);
        taken_ += count;
        if (taken_ == held_.size()) {
            held_.clear();
            taken_ = 0;
        }
        return count;
    }
    bool write_byte(std::uint8_t byte) override {
        if (started_) {
            const int bit = writes_after_command_++ % 7;
            if ((behaviour_.failing_writes >> bit & 1) != 0) {
                return false;
            }
            if (byte == static_cast<std::uint8_t>(Link::xoff)) {
                paused_ = behaviour_.obeys_xoff;
            } else if (byte == static_cast<std::uint8_t>(Link::xon)) {
                paused_ = false;
            } else if (byte == static_cast<std::uint8_t>(Link::escape)) {
                sent_ = stream_.size();
            }
            return true;
        }
        heard_.push_back(static_cast<char>(byte));
        started_ = heard_.ends_with(" READ DEV");
        return true;
    }
    Status set_parameters(const LineParameters&) override { return Done{}; }
    std::uint64_t overruns() override { return overruns_; }
    int wait_descriptor() const override { return -1; }

  private:
    void arrive() {
        if (!started_ || paused_ || sent_ == stream_.size() || behaviour_.chunks.empty()) {
            return;
        }
        const Arrivals& chunk = behaviour_.chunks[next_chunk_ % behaviour_.chunks.size()];
        if (++polls_ == chunk.polls) {
            ++next_chunk_;
            polls_ = 0;
        }
        const std::size_t size = chunk.bytes;
        const std::size_t count = std::min(size, stream_.size() - sent_);
        const std::size_t room =
            behaviour_.capacity == 0
                ? count
                : behaviour_.capacity - std::min(behaviour_.capacity, held_.size() - taken_);
        const std::size_t kept = std::min(count, room);
        held_.append(stream_, sent_, kept);
        overruns_ += count - kept;
        sent_ += count;
    }

    std::string stream_;
    Behaviour behaviour_;
    std::string held_; // arrived and not yet taken from taken_ on
    std::size_t taken_ = 0;
    std::size_t sent_ = 0;
    std::size_t next_chunk_ = 0;
    int polls_ = 0; // of the current chunk
    std::string heard_;
    bool started_ = false;
    bool paused_ = false;
    int writes_after_command_ = 0;
    std::uint64_t overruns_ = 0;
};

/// One line of the stream as it will go out, with its line end.
struct Line {
    std::string text;
    bool end_record = false;
    // Changed once already: a second change could make a record that checks again, with
    // other data, which no reader could tell from the real one.
    bool tampered = false;
};

/// What the programmer sends for a read: one 16-byte record a line, CR LF, the end record.
/// The 0x1A that follows is added by the caller unless the stream was cut.
std::vector<Line> programmer_lines(const SocketDevice& part, int streamed) {
    std::vector<Line> lines;
    for (int address = 0; address < streamed; address += 16) {
        std::uint8_t data[16];
        for (int index = 0; index < 16; ++index) {
            data[index] = part.read(address + index);
        }
        lines.push_back({data_record(address, data) + "\r\n"});
    }
    lines.push_back({std::string(Link::end_record) + "\r\n", true});
    return lines;
}

/// Noise never carries ":": with it noise could build a record that checks, and a stream
/// that merely looks whole is beyond any reader to doubt. Inside a line it carries no line
/// end either, which would cut a record of chosen data from the line's ":" on.
std::string noise(std::string text, bool inside_line) {
    for (char& character : text) {
        if (character == ':' || (inside_line && character == '\n')) {
            character = '.';
        }
    }
    return text;
}

/// Damages the stream. Lines only ever go before the end record, since nothing after it
/// is read. Returns false once the stream was cut, so that no 0x1A follows it.
bool mutate(std::vector<Line>& lines, InputReader& input) {
    for (int step = 0; step < 48 && !input.empty(); ++step) {
        const std::uint8_t kind = input.byte() % 9;
        const auto end = static_cast<std::size_t>(
            std::find_if(lines.begin(), lines.end(),
                         [](const Line& line) { return line.end_record; }) -
            lines.begin());
        const auto at = static_cast<std::size_t>(input.word());
        const std::uint8_t argument = input.byte();
        const std::size_t before = at % (end + 1); // a place no later than the end record
        const std::size_t which = lines.empty() ? 0 : at % lines.size();
        switch (kind) {
        case 0: // a line of noise
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before),
                         {noise(input.text(argument % 64), false) + "\r\n"});
            break;
        case 1: // noise inside a line
            if (!lines.empty() && !lines[which].tampered) {
                Line& line = lines[which];
                const std::uint8_t length = input.byte() % 16;
                line.text.insert(argument % (line.text.size() + 1),
                                 noise(input.text(length), true));
                line.tampered = true;
            }
            break;
        case 2: { // a line longer than any the programmer sends; odd: without its line end
            std::string babble(256 + 2u * argument, 'B');
            for (std::size_t index = 0; index < babble.size(); index += 7) {
                babble[index] = ' ';
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before),
                         {babble + ((argument & 1) != 0 ? "" : "\r\n")});
            break;
        }
        case 3: // a gap
            if (!lines.empty()) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(which));
            }
            break;
        case 4: // a repeat, at once or a few lines later
            if (which < end) {
                const std::size_t to = std::min(which + 1 + argument % 4, end);
                const Line copy = lines[which];
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), copy);
            }
            break;
        case 5: // the stream ends early, with or without its end of text
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
            if ((argument & 1) != 0) {
                lines.push_back({std::string(1, Link::end_of_text)});
            }
            return false;
        case 6: { // one byte changed
            const std::uint8_t offset = input.byte();
            if (!lines.empty() && !lines[which].tampered) {
                Line& line = lines[which];
                char& character = line.text[offset % line.text.size()];
                const char changed = static_cast<char>(character ^ (argument == 0 ? 1 : argument));
                if (changed != ':') {
                    character = changed;
                    line.tampered = true;
                }
            }
            break;
        }
        case 7: // two lines swapped, both before the end record
            if (which + 1 < end) {
                std::swap(lines[which], lines[which + 1]);
            }
            break;
        default: { // a burst of line noise: many lines, where losing any of it loses nothing
            const Line burst = {noise(input.text(input.byte() % 64), false) + "\r\n"};
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before), 1u + argument, burst);
            break;
        }
        }
    }
    return true;
}

/// The exact 16-byte data records among the lines a reader gets before the first 0x1A,
/// each without its line end (a CR before the LF is allowed). Built from the line's own
/// fields with the simulated programmer's record builder: a line that is not exactly that
/// record is not one.
std::vector<std::string> exact_records(std::string_view stream) {
    stream = stream.substr(0, stream.find(static_cast<char>(Link::end_of_text)));
    std::vector<std::string> records;
    for (std::size_t end = stream.find('\n'); end != std::string_view::npos;
         end = stream.find('\n')) {
        std::string_view line = stream.substr(0, end);
        stream.remove_prefix(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() != 43 || line[0] != ':') {
            continue;
        }
        const auto byte_at = [&](std::size_t position) {
            const int high = hex_digit_value(line[position]);
            const int low = hex_digit_value(line[position + 1]);
            return high < 0 || low < 0 ? -1 : high * 16 + low;
        };
        std::uint8_t data[16];
        bool digits = true;
        for (std::size_t index = 0; index < 16; ++index) {
            const int value = byte_at(9 + 2 * index);
            digits = digits && value >= 0;
            data[index] = static_cast<std::uint8_t>(value);
        }
        const int high = byte_at(3);
        const int low = byte_at(5);
        if (digits && high >= 0 && low >= 0 && line == data_record(high * 256 + low, data)) {
            records.emplace_back(line);
        }
    }
    return records;
}

/// What the buffer holds after a whole read: every byte of the part's kept ROM, but an
/// 0xFF only where it stands alone between bytes that are not (at location 0, before one).
/// Everything past the kept ROM stays undefined.
std::vector<Location> expected_image(const SocketDevice& part, int kept) {
    std::vector<Location> image(code_buffer_size, undefined_location);
    for (int address = 0; address < kept; ++address) {
        const std::uint8_t value = part.stored(address);
        const bool alone = (address == 0 || part.stored(address - 1) != 0xFF) &&
                           address + 1 < kept && part.stored(address + 1) != 0xFF;
        if (value != 0xFF || alone) {
            image[static_cast<std::size_t>(address)] = location_of(value);
        }
    }
    return image;
}

/// What the read must come to: lost or damaged locations must fail it; the stream as sent,
/// over a line that loses nothing, stalls nothing and drops no byte, must complete it.
enum class Verdict { either, must_fail, must_complete };

void check_read(const Controller& ctl, const std::vector<Location>& expected, Verdict verdict,
                int streamed) {
    if (ctl.journal.size() != 1 || ctl.state.reading_device) {
        std::abort();
    }
    const OperationOutcome& outcome = ctl.journal.back();
    const bool has_data = std::any_of(expected.begin(), expected.end(), is_defined);
    const bool master = ctl.state.buffer_source_text == "Master ROM Contents";
    if (!outcome.completed()) {
        if (master || verdict == Verdict::must_complete) {
            std::abort(); // a copy that is not whole is shown as the ROM, or a whole one lost
        }
        return;
    }
    if (verdict == Verdict::must_fail) {
        std::abort(); // a damaged stream or lost bytes passed for a whole copy
    }
    if (!std::equal(expected.begin(), expected.end(), ctl.code_buffer.locations.begin())) {
        std::abort(); // a complete read whose copy is not the ROM
    }
    // A blank part reads back as an empty buffer, which says so rather than naming the ROM.
    if (master != has_data ||
        (!has_data && ctl.state.buffer_source_text != " ***** EMPTY ***** ")) {
        std::abort();
    }
    if (outcome.records != streamed / 16) {
        std::abort(); // the journal miscounts the records of a whole read
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input({data, size});
    const std::uint8_t setup = input.byte();
    const std::uint8_t rom = input.byte();
    Prng prng(input.word());
    const std::size_t capacity = (std::size_t{input.byte()} + 1) * 64;
    const std::uint8_t failures = input.byte();

    const int device = 1 + (setup & 7) % device_count;
    const bool encryption = (setup & 0x08) != 0;
    const PartType& type = *part_type_by_name(device_info(DeviceNumber::of(device)).name);
    const int streamed = part_type_by_command_name(type.command_name)->rom_size;
    SocketDevice part = SocketDevice::blank(type);
    if ((rom & 0x08) == 0) {
        for (std::uint8_t& value : part.rom) {
            value = prng.next() % 8 < (rom & 7) ? 0xFF : prng.next();
        }
    }
    if (encryption) {
        for (std::uint8_t& entry : part.encryption) {
            entry = prng.next();
        }
    }

    std::vector<ScriptedConsole::Press> presses(input.byte() % 4);
    for (ScriptedConsole::Press& press : presses) {
        press.after_looks = input.byte();
        press.key = input.byte();
    }
    ScriptedProgrammer::Behaviour behaviour;
    behaviour.chunks.resize(1 + input.byte() % 16);
    for (Arrivals& chunk : behaviour.chunks) {
        const std::uint8_t size_code = input.byte();
        chunk = arrivals(size_code, input.byte());
    }
    behaviour.capacity = (setup & 0x10) != 0 ? capacity : 0;
    behaviour.obeys_xoff = (setup & 0x20) != 0;
    behaviour.failing_writes = (failures & 0x80) != 0 ? failures & 0x7F : 0;

    const std::vector<Line> sent = programmer_lines(part, streamed);
    std::vector<Line> lines = sent;
    const bool ends_with_text = mutate(lines, input);
    std::string stream;
    for (const Line& line : lines) {
        stream += line.text;
    }
    if (ends_with_text) {
        stream.push_back(Link::end_of_text);
    }
    std::vector<std::string> records;
    for (std::size_t index = 0; index + 1 < sent.size(); ++index) {
        records.push_back(sent[index].text.substr(0, sent[index].text.size() - 2));
    }
    const bool stream_damaged = exact_records(stream) != records;
    const bool as_sent =
        ends_with_text &&
        std::equal(lines.begin(), lines.end(), sent.begin(), sent.end(),
                   [](const Line& left, const Line& right) { return left.text == right.text; });
    const bool smooth_line = presses.empty() && behaviour.failing_writes == 0 &&
                             std::none_of(behaviour.chunks.begin(), behaviour.chunks.end(),
                                          [](const Arrivals& chunk) { return chunk.bytes == 0; });

    ScriptedConsole console(std::move(presses));
    ScriptedProgrammer programmer(std::move(stream), std::move(behaviour));
    Controller ctl(console, programmer);
    ctl.port.open_port(1, 4800, 'N', 8, 1);
    ctl.state.device = static_cast<std::int16_t>(device);
    ctl.state.config.encryption_enabled = encryption;
    if (encryption) {
        for (std::size_t entry = 0; entry < part.encryption.size(); ++entry) {
            ctl.encryption_buffer.entries[entry] = location_of(part.encryption[entry]);
        }
        ctl.state.encryption_buffer_empty = false;
    }
    ctl.state.link_status = LinkStatus::ready;

    read_device(ctl);

    const bool lost = programmer.overruns() > 0;
    const Verdict verdict = stream_damaged || lost   ? Verdict::must_fail
                            : as_sent && smooth_line ? Verdict::must_complete
                                                     : Verdict::either;
    check_read(ctl, expected_image(part, type.rom_size), verdict, streamed);
    check_locations(ctl);
    check_link_status(ctl);
    return 0;
}

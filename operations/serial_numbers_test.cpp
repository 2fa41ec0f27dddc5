/*
 * Runs SerialNumbers inside auto_sequence on a simulated programmer and checks the bytes that
 * reached the socket, what the store was told, and that the code buffer is as loaded afterwards.
 * The format test uses a real store file in a temporary directory; the tests of refusals and of
 * successive parts use ScriptedStore, which can refuse on demand and shows the final state of each
 * number. The placement test only asks for the refusal text and runs no part.
 */
#include "operations/serial_numbers.h"

#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "core/device_catalogue.h"
#include "operations/auto_sequence.h"
#include "platform/temporary_directory.h"

namespace {

/// A store that hands out numbers from a counter, keeps what it is told, and refuses
/// every call once told to.
class ScriptedStore : public SerialStore {
  public:
    const std::string& name() const override { return name_; }
    // The refusal is looked at first, so a refused call uses up no number. The number comes from
    // the counter alone, not from the start value in the series: with next at 41, three calls give
    // 41, 42 and 43.
    Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim&) override {
        if (!refusal.empty()) {
            return SystemError{0, name_ + ": " + refusal};
        }
        return Reservation{series.name, next++};
    }
    // Keeps just the number, its final state and the Program result, which is enough to see how a
    // pass was closed.
    Status finish(const Reservation& reservation, SerialState state, const PassRow& row) override {
        if (!refusal.empty()) {
            return SystemError{0, name_ + ": " + refusal};
        }
        finished.push_back({reservation.number, state, row.program});
        return Done{};
    }
    Status record_pass(const PassRow& row) override {
        passes_without_number.push_back(row.program);
        return Done{};
    }
    Result<std::vector<ReportRow>> report(const std::string&) override {
        return std::vector<ReportRow>{};
    }

    struct Finished {
        std::int64_t number;
        SerialState state;
        std::string program;
    };
    std::int64_t next = 1;
    std::string refusal;
    std::vector<Finished> finished;
    std::vector<std::string> passes_without_number;

  private:
    std::string name_ = "floor.db";
};

/// A ZT5B10 on the bench with 32 bytes of image at $0000, answering every step.
struct SerialBench {
    Bench bench;
    std::vector<AutoPass> passes;
    std::string rows_at_pass_end; // rows 22 and 23 as the pass ended
    std::uint8_t program_label_colour = 0;
    CodeBuffer loaded;
    std::string loaded_checksum;

    // Only a pointer to numbers is kept in the controller, so a test has to declare its
    // SerialNumbers before the bench to let it outlive the runs.
    explicit SerialBench(SerialNumbers& numbers) {
        answering_programmer(bench, Device::zt5b10);
        Controller& ctl = bench.controller();
        ctl.state.config.verify_all_locations = false;
        for (int address = 0; address < 32; ++address) {
            // Gives 1, 4, 7 and so on up to 94 at address 31. The bytes all differ and none is
            // 0xFF, so a programmed location cannot be taken for an erased one.
            ctl.code_buffer.locations[static_cast<std::size_t>(address)] =
                location_of(address * 3 + 1);
        }
        measure_code_buffer(ctl);
        ctl.state.checksum_text = "$" + hex_text(ctl.state.checksum, 4);
        // Copied after measuring, so that later comparisons have both the bytes and the checksum
        // text of the untouched image.
        loaded = ctl.code_buffer;
        loaded_checksum = ctl.state.checksum_text;
        ctl.part_image = &numbers;
        // The hook is called after pass_ended has shown its message and before restore, so this is
        // the moment to catch the screen rows: they may change as the run goes on.
        ctl.auto_pass_finished = [this](Controller&, const AutoPass& pass) {
            passes.push_back(pass);
            rows_at_pass_end = bench.rectangle(1, 22, 80, 23);
            program_label_colour = bench.attribute(23, 22);
        };
    }
    /// One part: no security, one pass, then quit.
    void one_part() {
        bench.keys("n y q");
        bench.run([](Controller& ctl) { auto_sequence(ctl); });
    }
    std::uint8_t stored(int address) { return bench.programmer().socket().stored(address); }
    bool buffer_as_loaded() {
        return bench.controller().code_buffer.locations == loaded.locations &&
               bench.state().checksum_text == loaded_checksum;
    }
};

// Without a port path function the pass is kept with an empty port; the image is looked up and
// named.
const ProductionLogSources station_only{"S1", nullptr, true};

// The default address $0F00 lies well clear of the image at $0000 to $001F, so the placement check
// lets it through.
SerialSettings settings(SerialFormat format, std::int64_t start, int address = 0x0F00) {
    return {address, format, start, 1, "LOT-A"};
}

TEST(SerialNumbers, EachFormatLandsInThePartAndTheBufferComesBackAsLoaded) {
    struct Case {
        SerialFormat format;
        std::int64_t number;
        std::vector<std::uint8_t> bytes;
    };
    // The numbers make the byte order visible: 0x12345678 is stored as 78 56 34 12 in le32 and as
    // 12 34 56 78 in be32. In bcd8 the same digits come from the decimal number 12345678, two to a
    // byte, and ascii8 fills 1234 up with zeros to eight characters.
    const Case cases[] = {
        {SerialFormat::le16, 0x1234, {0x34, 0x12}},
        {SerialFormat::le32, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {SerialFormat::be32, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {SerialFormat::bcd8, 12345678, {0x12, 0x34, 0x56, 0x78}},
        {SerialFormat::ascii8, 1234, {'0', '0', '0', '0', '1', '2', '3', '4'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serial_format_word(c.format)));
        TemporaryDirectory directory;
        // A new store file for each case, so the series begins at the case's own number and the
        // report holds a single row.
        auto store = open_serial_store(directory.file("floor.db"));
        ASSERT_TRUE(store.ok()) << store.error().what;
        SerialNumbers numbers(*store.value(), settings(c.format, c.number), station_only);
        SerialBench serial(numbers);
        std::string checksum_while_programmed;
        std::string number_shown;
        // Replaces the hook set by SerialBench, so it has to record the pass itself. It reads the
        // checksum and the number while the patched buffer is still in place.
        serial.bench.controller().auto_pass_finished = [&](Controller& ctl, const AutoPass& pass) {
            checksum_while_programmed = ctl.state.checksum_text;
            number_shown = serial.bench.text(67, 22, 14);
            serial.passes.push_back(pass);
        };
        serial.one_part();

        ASSERT_EQ(serial.passes.size(), 1u);
        EXPECT_EQ(serial.passes[0].serial, c.number);
        for (std::size_t index = 0; index < c.bytes.size(); ++index) {
            EXPECT_EQ(serial.stored(0x0F00 + static_cast<int>(index)), c.bytes[index]) << index;
        }
        // The location after the field and the one before it have to stay erased, which shows that
        // the field takes up its own width and no more.
        EXPECT_EQ(serial.stored(0x0F00 + static_cast<int>(c.bytes.size())), 0xFF);
        EXPECT_EQ(serial.stored(0x0EFF), 0xFF);
        EXPECT_EQ(serial.stored(31), 31 * 3 + 1) << "the image itself is programmed too";
        EXPECT_TRUE(serial.buffer_as_loaded());
        EXPECT_NE(checksum_while_programmed, serial.loaded_checksum)
            << "the part's own checksum is measured";
        const auto report = store.value()->report("");
        ASSERT_TRUE(report.ok());
        ASSERT_EQ(report.value().size(), 1u);
        EXPECT_EQ(report.value()[0].programmed, 1);
        EXPECT_EQ(report.value()[0].first_number, c.number);
        // The screen field is 14 columns wide: "S/N 12345678" has 12 characters and is followed by
        // two blanks.
        EXPECT_EQ(number_shown, ("S/N " + std::to_string(c.number)).append(14, ' ').substr(0, 14));
    }
}

TEST(SerialNumbers, APartWithoutANumberIsNeverProgrammed) {
    struct Case {
        const char* what;
        std::string refusal; // of the store
        std::int64_t start;  // 70000 does not fit le16
        std::string message;
        std::size_t finished;
    };
    // The two cases stop at different points. With the store down there is no reservation, so
    // nothing is finished; 70000 is reserved first and fails only when encoded, so it has to be
    // finished as failed.
    const Case cases[] = {
        {"store down", "connection refused", 1, "floor.db: connection refused", 0},
        {"too big", "", 70000, "serial number 70000 does not fit le16", 1},
    };
    for (const Case& c : cases) {
        for (const bool gang : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (gang ? ", gang" : ""));
            ScriptedStore store;
            store.refusal = c.refusal;
            store.next = c.start;
            // The start of 1 in the settings plays no part here, as the store hands out its own
            // next number.
            SerialNumbers numbers(store, settings(SerialFormat::le16, 1), station_only);
            SerialBench serial(numbers);
            if (gang) {
                serial.bench.state().gang_mode = true;
                serial.bench.programmer().set_gang(true);
            }
            serial.one_part();

            const std::string sent = serial.bench.line().sent_by_pc();
            // The blank check still goes to the part; the refusal holds back the programming and
            // the verifying after it.
            EXPECT_NE(sent.find(" BLANK"), std::string::npos);
            EXPECT_EQ(sent.find("PROGRAM"), std::string::npos) << "nothing goes to the part";
            EXPECT_EQ(sent.find("VERIFY"), std::string::npos);
            EXPECT_EQ(serial.stored(0), 0xFF);
            ASSERT_EQ(serial.passes.size(), 1u);
            EXPECT_EQ(step_result(serial.bench.controller(), serial.passes[0], AutoStep::program),
                      "fail");
            // Searching backwards from position 0 matches only at the very start, so the failure
            // has to begin with the message but may say more after it.
            EXPECT_EQ(numbers.failure().rfind(c.message, 0), 0u) << numbers.failure();
            // Row 22 takes 80 characters and a line break, so index 81 is the first column of row
            // 23, the bottom prompt row.
            EXPECT_EQ(serial.rows_at_pass_end.substr(81, c.message.size()), c.message);
            EXPECT_EQ(serial.program_label_colour, colours(Colour::white, Colour::red));
            EXPECT_TRUE(serial.buffer_as_loaded());
            ASSERT_EQ(store.finished.size(), c.finished) << "a number given stays given";
            if (c.finished == 1) {
                EXPECT_EQ(store.finished[0].state, SerialState::failed);
            }
        }
    }
}

TEST(SerialNumbers, EveryPartGetsTheNextNumberAndItsOwnState) {
    ScriptedStore store;
    store.next = 41;
    SerialNumbers numbers(store, settings(SerialFormat::le16, 1), station_only);
    SerialBench serial(numbers);
    // The second part refuses programming at $0005; the third is sound again.
    serial.bench.keys("n y");
    // Each "y" waits until the pass before it has been recorded, so the next part is already in
    // the socket when it is started.
    serial.bench.keys_when([&] { return serial.passes.size() == 1; }, "y");
    serial.bench.keys_when([&] { return serial.passes.size() == 2; }, "y q");
    serial.bench.controller().auto_pass_finished = [&](Controller&, const AutoPass& pass) {
        serial.passes.push_back(pass);
        // After the first pass a part that fails at address 5 goes in, and after the second a
        // sound one. Nothing is inserted after the third, so the socket can still be read at the
        // end.
        if (serial.passes.size() < 3) {
            SocketDevice& socket = serial.bench.programmer().insert("ZT5B10");
            socket.program_fails_at =
                serial.passes.size() == 1 ? std::optional<int>(5) : std::nullopt;
        }
    };
    serial.bench.run([](Controller& ctl) { auto_sequence(ctl); });

    ASSERT_EQ(store.finished.size(), 3u);
    EXPECT_EQ(store.finished[0].number, 41);
    EXPECT_EQ(store.finished[0].state, SerialState::programmed);
    // The failed part uses up 42: the third part gets 43 rather than the same number again.
    EXPECT_EQ(store.finished[1].number, 42);
    EXPECT_EQ(store.finished[1].state, SerialState::failed);
    EXPECT_EQ(store.finished[2].number, 43);
    EXPECT_EQ(store.finished[2].state, SerialState::programmed);
    EXPECT_EQ(serial.stored(0x0F00), 43);
    EXPECT_TRUE(serial.buffer_as_loaded());
}

TEST(SerialNumbers, AFieldOnTheImageOrPastTheRomIsRefused) {
    ScriptedStore store;
    // A le32 field at $001E takes four bytes, $001E to $0021, and the image ends at $001F, so the
    // first two bytes collide.
    SerialNumbers inside(store, settings(SerialFormat::le32, 1, 0x001E), station_only);
    SerialBench serial(inside);
    EXPECT_EQ(inside.placement_refusal(serial.bench.controller()),
              "serial field $001E-$0021 overlaps the image at $001E-$001F");
    SerialNumbers past(store, settings(SerialFormat::le16, 1, 0x0FFF), station_only);
    // Compares only where "outside" begins, which fixes the text before it in length. Without a
    // refusal the search finds nothing and the comparison fails.
    EXPECT_EQ(past.placement_refusal(serial.bench.controller()).value_or("").find("outside"),
              std::string("serial field $0FFF-$1000 lies ").size());
    // $0020 is the first location after the image, so a field right next to the image is accepted.
    SerialNumbers free(store, settings(SerialFormat::le16, 1, 0x0020), station_only);
    EXPECT_EQ(free.placement_refusal(serial.bench.controller()), std::nullopt);
}

} // namespace

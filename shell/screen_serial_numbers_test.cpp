/*
 * Drives F5 from the main menu with serial numbers attached and checks the records sent, the store
 * and the screen. ScreenSerial starts a Bench with a 32-byte image, builds the numbers on a
 * CountingStore and hangs them on the controller; f5 queues the keys and runs the menu loop. The
 * pass-end callback keeps the rows as they stood at that moment, before the menu can draw over
 * them. A test sets the store's next number or refusal before f5, then reads the bytes sent and
 * the store's lists.
 */
#include "shell/screen_serial_numbers.h"

#include <gtest/gtest.h>

#include "bench/reader_test_support.h"
#include "bench/test_scripts.h"
#include "core/hex_text.h"
#include "shell/main_menu.h"

namespace {

/// Hands out numbers from a counter and keeps what it is told; every call fails once a
/// refusal is set.
class CountingStore : public SerialStore {
  public:
    const std::string& name() const override { return name_; }
    Result<Reservation> reserve(const SeriesSpec& series, const SerialClaim&) override {
        // Refused before anything is counted: next keeps its value and series_asked gains no
        // entry.
        if (!refusal.empty()) {
            return SystemError{0, name_ + ": " + refusal};
        }
        series_asked.push_back(series.name);
        // The reservation carries the value before the step: with next at 0x1234 it gets 4660, and
        // next becomes 4661.
        return Reservation{series.name, next++};
    }
    Status finish(const Reservation& reservation, SerialState state, const PassRow&) override {
        if (!refusal.empty()) {
            return SystemError{0, name_ + ": " + refusal};
        }
        finished.emplace_back(reservation.number, state);
        return Done{};
    }
    // Neither this nor report looks at refusal; both succeed and keep nothing.
    Status record_pass(const PassRow&) override { return Done{}; }
    Result<std::vector<ReportRow>> report(const std::string&) override {
        return std::vector<ReportRow>{};
    }

    std::int64_t next = 1;
    std::string refusal;
    std::vector<std::string> series_asked;
    std::vector<std::pair<std::int64_t, SerialState>> finished;

  private:
    std::string name_ = "floor.db";
};

/// The full screen at its main menu with IMAGE.HEX (32 bytes at $0000) loaded at start and
/// the serial numbers of the start-up options attached.
struct ScreenSerial {
    Bench bench;
    CountingStore store;
    // Declared after store and so destroyed before it, as it was built on a reference to that
    // store.
    std::unique_ptr<PartImage> numbers;
    std::string loaded_checksum;
    std::string number_cells;     // the serial number's field while the part is programmed
    std::string rows_at_pass_end; // the prompt rows as each pass ended
    std::size_t passes = 0;

    explicit ScreenSerial(const SerialSettings& settings) {
        std::string data;
        // Bytes 3, 6, 9 up to 96 ($60) as 64 hex digits: the first 32 digits fill the record at
        // $0000, the rest the one at $0010.
        for (int value = 1; value <= 32; ++value) {
            data += hex_text(value * 3, 2);
        }
        const std::string file = reader_test::record(0x0000, data.substr(0, 32)) + "\r\n" +
                                 reader_test::record(0x0010, data.substr(32)) + "\r\n" +
                                 std::string(END_RECORD) + "\r\n";
        EXPECT_TRUE(bench.start_at_main_menu("ZT5B10", file));
        Controller& ctl = bench.controller();
        ctl.state.config.verify_all_locations = false;
        loaded_checksum = ctl.state.checksum_text;
        numbers = screen_serial_numbers(store, settings, {"S1", nullptr, true});
        // The controller gets a plain pointer; numbers stays the owner.
        ctl.part_image = numbers.get();
        ctl.auto_pass_finished = [this](Controller&, const AutoPass&) {
            ++passes;
            rows_at_pass_end = bench.rectangle(1, 21, 80, 23);
            number_cells = bench.rectangle(60, 22, 80, 22);
        };
    }
    /// F5 at the main menu with the given answers; the menu then waits for its next key.
    void f5(std::string_view answers) {
        bench.keys("F5");
        bench.keys(answers);
        bench.run([](Controller& ctl) { main_menu_loop(ctl); });
    }
    std::string sent() { return bench.line().sent_by_pc(); }
    std::string checksum_shown() { return bench.text(56, 25, 5); }
};

// Settings for a two-byte field, low byte first: 0x1234 goes out as 34 12. With no series given,
// the loaded file's name serves.
SerialSettings le16_at(int address, std::string series = "") {
    return {address, SerialFormat::le16, 1, 1, std::move(series)};
}

TEST(ScreenSerialNumbers, F5ProgramsTheLoadedFilesNumberAndPutsTheBufferBack) {
    ScreenSerial screen(le16_at(0x0F00));
    // A copy, so that a number left behind in the buffer would show in the comparison at the end.
    const CodeBuffer loaded = screen.bench.controller().code_buffer;
    screen.store.next = 0x1234;
    // "n" answers "Secure ROM ?", "y" starts the pass, and "q" is left for the question about the
    // next part.
    screen.f5("n y q");

    ASSERT_EQ(screen.passes, 1u);
    EXPECT_EQ(screen.number_cells, "       S/N 4660      \n");
    // The part gets the image and, at $0F00, its own number; Verify checks the same.
    const std::string image = ":100000000306090C0F1215181B1E2124272A2D3058"
                              ":100010003336393C3F4245484B4E5154575A5D6048";
    // The number's record holds two bytes at $0F00. Its checksum follows from 02 + 0F + 00 + 00 +
    // 34 + 12 = 57, and 100 - 57 = A9 (hex).
    const std::string part_records = image + ":020F00003412A9:00000001FF";
    const std::string sent = screen.sent();
    const std::size_t blank = sent.find(" BLANK ");
    const std::size_t program = sent.find(" PROGRAM " + part_records + " ");
    const std::size_t verify = sent.find(" VERIFY " + part_records + " ");
    // A command that was not sent gives npos, the largest size_t, which the order checks below
    // could take for a late position.
    ASSERT_NE(blank, std::string::npos) << sent;
    ASSERT_NE(program, std::string::npos) << sent;
    ASSERT_NE(verify, std::string::npos) << sent;
    EXPECT_LT(blank, program);
    EXPECT_LT(program, verify);
    // One entry: a single number was reserved for the single part, under the file's name.
    EXPECT_EQ(screen.store.series_asked, std::vector<std::string>{"IMAGE.HEX"});
    ASSERT_EQ(screen.store.finished.size(), 1u);
    EXPECT_EQ(screen.store.finished[0], std::pair(std::int64_t{4660}, SerialState::programmed));
    EXPECT_EQ(screen.checksum_shown(), screen.loaded_checksum);
    EXPECT_TRUE(screen.bench.controller().code_buffer.locations == loaded.locations);
}

TEST(ScreenSerialNumbers, AFailingStoreLeavesThePartUnprogrammedAndF5AsksForTheNext) {
    ScreenSerial screen(le16_at(0x0F00));
    screen.store.refusal = "database is locked";
    screen.f5("n y");

    ASSERT_EQ(screen.passes, 1u);
    const std::string message = "floor.db: database is locked";
    // Rows 21 to 23 come as 81 characters apiece, 80 cells and a newline, so row 23 begins at 162.
    EXPECT_EQ(screen.rows_at_pass_end.substr(2 * 81, message.size()), message);
    const std::string sent = screen.sent();
    // The blank check has gone out, but the refused reservation stops the pass before PROGRAM, and
    // so before VERIFY.
    EXPECT_NE(sent.find(" BLANK "), std::string::npos);
    EXPECT_EQ(sent.find("PROGRAM"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("VERIFY"), std::string::npos) << sent;
    EXPECT_EQ(screen.bench.text(29, 21, 24), "Start Program Sequence ?");
    EXPECT_EQ(screen.checksum_shown(), screen.loaded_checksum);
}

TEST(ScreenSerialNumbers, F5RefusesAFieldItCannotPlaceInTheBufferThenLoaded) {
    struct Case {
        const char* what;
        SerialSettings settings;
        bool file_named;     // the buffer still holds the loaded file's image
        std::string refusal; // empty: accepted, F5 asks its questions
    };
    // The image fills $0000-$001F. A two-byte field at $001F shares one byte with it, and one at
    // $0FFF needs $1000, beyond the ROM. A field at $0F00 fits, so there the outcome hangs on
    // whether a series name can be found.
    const Case cases[] = {
        {"on the image", le16_at(0x001F), true,
         "serial field $001F-$0020 overlaps the image at $001F"},
        {"past the ROM", le16_at(0x0FFF), true, "serial field $0FFF-$1000 lies outside"},
        {"no file, no series", le16_at(0x0F00), false,
         "serial numbers need --serial-series NAME: the buffer holds no file's image"},
        {"no file, a series", le16_at(0x0F00, "LOT-7"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenSerial screen(c.settings);
        if (!c.file_named) {
            // Done after the start, which loads the file and sets the name; the image's bytes stay
            // in the buffer.
            screen.bench.state().hex_file_name.clear();
        }
        std::string shown;
        std::uint8_t shown_colour = 0;
        std::int64_t shown_from = -1;
        std::int64_t shown_until = -1;
        // Serves as a probe: the condition returns false at each look, so it stalls nothing and
        // just notes when the refusal appears and when it goes.
        screen.bench.stall_when(
            [&] {
                const bool showing =
                    !c.refusal.empty() && screen.bench.text(1, 23, 80).starts_with(c.refusal);
                if (showing && shown_from < 0) {
                    shown = screen.bench.text(1, 23, 80);
                    shown_colour = screen.bench.attribute(1, 23);
                    shown_from = screen.bench.now_ms();
                } else if (!showing && shown_from >= 0 && shown_until < 0) {
                    shown_until = screen.bench.now_ms();
                }
                return false;
            },
            0);
        // Start-up has already sent commands; cutting them off leaves what F5 itself sent.
        const std::size_t sent_before = screen.sent().size();
        screen.f5("");

        const std::string sent = screen.sent().substr(sent_before);
        const bool asked = screen.bench.text(35, 21, 12) == "Secure ROM ?";
        if (c.refusal.empty()) {
            EXPECT_TRUE(asked);
            continue;
        }
        EXPECT_FALSE(asked);
        EXPECT_EQ(sent.find("BLANK"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("PROGRAM"), std::string::npos) << sent;
        // The field is checked before the store is asked, so a refusal uses up no number.
        EXPECT_TRUE(screen.store.series_asked.empty());
        ASSERT_GE(shown_from, 0) << "the refusal was never on the bottom prompt row";
        EXPECT_EQ(shown_colour, on_black(Colour::light_red));
        // If the message never went away, shown_until is still -1 and the difference is negative,
        // which fails here too.
        EXPECT_GE(shown_until - shown_from, 3000) << shown;
        // The refusal for the missing series is 74 characters long and so reaches into columns 67
        // to 74; a redrawn menu row that left them alone would show its end.
        EXPECT_EQ(screen.bench.text(67, 23, 14), std::string(14, ' ')) << "no tail beside the menu";
    }
}

} // namespace

#include "operations/operation_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "buffers/hex_codec.h"
#include "core/device_catalogue.h"
#include "operations/program_device.h"
#include "operations/verify_device.h"

namespace {

std::string chunks(std::size_t size, std::size_t times) {
    std::string calls;
    for (std::size_t index = 0; index < times; ++index) {
        calls += " chunk " + std::to_string(size);
    }
    return calls;
}

struct StreamCase {
    const char* what;
    void (*operation)(Controller&);
    std::size_t command_size;
    /// After the records: nothing for a stream that ran to its end record, or the failing
    /// address query after the programmer's report stopped it.
    const char* after_records;
};

// A record handed over whole and the next one right behind it is what keeps a real line
// busy; the waits for the line belong after a command line and after the last record, so
// that the programmer's time starts once the text has reached it.
TEST(StreamRecords, EachRecordIsOneChunkAndOnlyCommandsAndTheLastRecordWaitForTheLine) {
    const StreamCase cases[] = {
        {"program, to the end record", program_device, 26, ""},
        {"verify, stopped by the programmer's report", verify_device, 25, " chunk 8 wait"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        answering_programmer(bench, Device::zt5b10); // blank: a verify fails at once
        Controller& ctl = bench.controller();
        for (std::size_t address = 0; address < 48; ++address) {
            ctl.code_buffer.locations[address] = location_of(static_cast<int>(address));
        }
        measure_code_buffer(ctl);
        ASSERT_TRUE(bench.run(c.operation));

        const std::string sent = bench.line().sent_by_pc();
        const auto data_records =
            static_cast<std::size_t>(std::count(sent.begin(), sent.end(), ':')) -
            (sent.find(END_RECORD) == std::string::npos ? 0 : 1);
        ASSERT_GT(data_records, 0u);
        const bool to_the_end = c.after_records[0] == '\0';
        EXPECT_EQ(data_records == 3, to_the_end) << sent;
        const std::string expected = "chunk " + std::to_string(c.command_size) + " wait" +
                                     chunks(43, data_records) + (to_the_end ? " chunk 11" : "") +
                                     " wait" + c.after_records;
        EXPECT_EQ(bench.line().send_calls(), expected);
    }
}

// Between passes the auto sequence hides the hint by writing it again in black, key and all.
TEST(AbortHint, HidingWritesTheWholeHintInBlack) {
    Bench bench;
    ASSERT_TRUE(bench.run([](Controller& ctl) {
        show_abort_hint(ctl);
        hide_abort_hint(ctl);
    }));
    EXPECT_EQ(bench.text(22, 23, 21), "Press ESCape to Abort");
    for (int column = 22; column < 22 + 21; ++column) {
        EXPECT_EQ(bench.attribute(column, 23), on_black(Colour::black)) << "column " << column;
    }
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

} // namespace

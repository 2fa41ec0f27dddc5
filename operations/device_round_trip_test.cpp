// An image through the operations and the simulated programmer: programmed into a blank
// part, read back, verified, and verified again once the part differs at one address.
#include <gtest/gtest.h>

#include "bench/test_scripts.h"
#include "buffers/code_buffer.h"
#include "operations/program_device.h"
#include "operations/read_device.h"
#include "operations/verify_device.h"
#include "protocol/reset_check.h"

namespace {

/// What the main menu does between two commands while it waits for the key: whatever
/// the programmer still sends is looked at for a reset report and dropped.
void between_commands(Controller& ctl) {
    if (ctl.port.rx_available()) {
        ctl.console.delay_ms(50);
        check_for_reset(ctl);
    }
}

TEST(DeviceRoundTrip, ProgramReadBackAndVerifyAnImage) {
    Bench bench;
    open_line(bench);
    bench.state().link_status = LinkStatus::ready;
    bench.programmer().insert("ZT5B10");
    Controller& ctl = bench.controller();
    CodeBuffer image;
    for (int address = 0; address < 4096; ++address) {
        image.locations[static_cast<std::size_t>(address)] = location_of(address * 31 % 255);
    }
    ctl.code_buffer = image;
    measure_code_buffer(ctl);
    const int image_checksum = bench.state().checksum;

    ASSERT_TRUE(bench.run([](Controller& c) {
        program_device(c);
        between_commands(c);
        read_device(c);
        between_commands(c);
        verify_device(c);
    }));

    ASSERT_EQ(ctl.journal.size(), 3u);
    EXPECT_EQ(ctl.journal[0].kind, OperationKind::program);
    EXPECT_TRUE(ctl.journal[0].completed());
    EXPECT_EQ(ctl.journal[0].records, 256);
    EXPECT_EQ(ctl.journal[1].kind, OperationKind::read_device);
    EXPECT_TRUE(ctl.journal[1].completed());
    EXPECT_TRUE(ctl.code_buffer.locations == image.locations) << "the buffer is the image";
    EXPECT_EQ(bench.state().checksum, image_checksum);
    EXPECT_EQ(bench.text(56, 25, 5), "$" + hex_text(image_checksum, 4));
    EXPECT_EQ(ctl.journal[2].kind, OperationKind::verify);
    EXPECT_TRUE(ctl.journal[2].completed());
    EXPECT_EQ(bench.text(62, 6, 3), "███");

    bench.programmer().socket().verify_fails_at = 0x0ABC;
    ASSERT_TRUE(bench.run([](Controller& c) { verify_device(c); }));
    ASSERT_EQ(ctl.journal.size(), 4u);
    EXPECT_EQ(ctl.journal[3].final_status, LinkStatus::fail);
    EXPECT_EQ(ctl.journal[3].failing_address, 0x0ABC);
    EXPECT_EQ(bench.text(62, 8, 3), "███");
    EXPECT_EQ(bench.text(67, 8, 5), "$0ABC");
    EXPECT_EQ(bench.attribute(67, 8), on_black(Colour::yellow));
}

} // namespace

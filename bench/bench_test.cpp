/*
 * Checks the bench itself: that its start-up brings the controller to the main menu with the
 * wanted device and buffer contents, and that its colour dump of the screen reads as expected.
 * Each start-up case gets a fresh Bench, so nothing carries over from one device to the next.
 */
#include "bench/bench.h"

#include <gtest/gtest.h>

#include "core/device_catalogue.h"
#include "shell/main_menu.h"
#include "sim/hex_records.h"

namespace {

TEST(BenchStart, ReachesTheMainMenuThroughTheRealStartUp) {
    std::vector<std::uint8_t> rom(2048, 0xFF);
    rom[0x0000] = 0x12;
    // The last address of the 2048 bytes, so finding 34 there later shows that the image was
    // loaded to its end.
    rom[0x07FF] = 0x34;
    struct Case {
        std::string_view device;
        int number;
        std::optional<std::string> image;
    };
    const Case cases[] = {
        {"ZT3A20", Device::zt3a20, format_hex_image(rom)},
        {"ZT5B10", Device::zt5b10, std::nullopt},
        {"ZT3A00", Device::zt3a00, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Bench bench;
        ASSERT_TRUE(bench.start_at_main_menu(c.device, c.image));
        EXPECT_EQ(bench.state().device, c.number);
        EXPECT_EQ(bench.programmer().socket().type->name, c.device);
        EXPECT_EQ(bench.state().link_status, LinkStatus::ready);
        EXPECT_EQ(bench.state().buffer_has_data, c.image.has_value());
        EXPECT_NE(bench.wire().sent_by_pc().find(" IM CLEVER "), std::string::npos);
        if (c.image) {
            EXPECT_EQ(location_text(bench.controller().code_buffer.locations[0x07FF]), "34");
        }
        // The main menu takes over from there.
        EXPECT_FALSE(bench.run([](Controller& ctl) { main_menu_loop(ctl); }));
        EXPECT_EQ(bench.text(1, 21, 14), " F1.Blank     ");
    }
    Bench unknown;
    EXPECT_FALSE(unknown.start_at_main_menu("ZT9Z99"));
}

TEST(BenchColours, ARectangleOfColoursReadsAsTextAndBackgroundLetters) {
    Bench bench;
    TextScreen& screen = bench.screen();
    for (int colour = 0; colour < 16; ++colour) {
        screen.set_attribute(colour_attribute(colour, Colour::black));
        screen.write_at(1 + colour, 1, "x");
        // The mask leaves eight background colours, so the second half of row 2 repeats the first.
        screen.set_attribute(colour_attribute(Colour::white, colour & 7));
        screen.write_at(1 + colour, 2, "x");
    }
    // Blink reads as a bright background: light grey gives W instead of w, and blue gives B
    // instead of b.
    screen.set_attribute(colour_attribute(Colour::black + Colour::blink, Colour::light_grey));
    screen.write_at(1, 3, "x");
    screen.set_attribute(colour_attribute(Colour::yellow + Colour::blink, Colour::blue));
    screen.write_at(2, 3, "x");
    EXPECT_EQ(bench.colour_rectangle(1, 1, 16, 3),
              R"(kkbkgkckrkmknkwkKkBkGkCkRkMkYkWk
WkWbWgWcWrWmWnWwWkWbWgWcWrWmWnWw
kWYBwkwkwkwkwkwkwkwkwkwkwkwkwkwk
)");
}

} // namespace

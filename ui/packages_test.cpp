/*
 * Runs draw_package on a Bench and reads back the characters, attributes and cursor of the
 * resulting screen. One test compares highlighted drawings with literal pictures; the other two
 * draw twice on one bench and compare the result with a single drawing on a new one, finding each
 * drawing through a table of rectangles.
 */
#include "ui/packages.h"

#include <gtest/gtest.h>

#include "bench/bench.h"
#include "core/device_catalogue.h"

namespace {

struct Place {
    int device;
    int x1, y1, x2, y2; // the drawing's rectangle
    int mark_x, mark_y;
};

// Both corners are inside the rectangle and follow from the socket layout. For ZT5B10 the right
// edge is 3 + 14 + 1 = 18, the bottom edge is 12 + 3 blank rows + name + blank + mark + 1 = 19,
// and the mark is in column 3 + 1 + 7 = 11.
constexpr Place places[] = {
    {Device::zt3a01, 49, 10, 55, 19, 54, 18}, {Device::zt3a20, 38, 9, 47, 19, 46, 18},
    {Device::zt6b20, 20, 12, 35, 19, 28, 18}, {Device::zt5b10, 3, 12, 18, 19, 11, 18},
    {Device::zt3a00, 49, 10, 55, 19, 54, 18},
};

// Each call has its own Bench, so the reference picture cannot contain remains of an earlier
// drawing.
std::string drawn(Highlight highlight, int device, const Place& place) {
    Bench bench;
    bench.run([&](Controller& ctl) { draw_package(ctl, DeviceNumber::of(device), highlight); });
    return bench.rectangle(place.x1, place.y1, place.x2, place.y2);
}

TEST(Packages, HighlightedDrawingsHaveADoubleOutlineAndThePinOneMark) {
    Bench bench;
    bench.run([](Controller& ctl) {
        draw_package(ctl, Device::zt5b10, Highlight::on);
        draw_package(ctl, Device::zt3a20, Highlight::on);
    });

    EXPECT_EQ(bench.rectangle(3, 12, 18, 19), R"(╔══════════════╗
║              ║
║              ║
║              ║
║    ZT5B10    ║
║              ║
║       ▄      ║
╚══════════════╝
)");
    EXPECT_EQ(bench.rectangle(38, 9, 47, 19), R"(╔════════╗
║        ║
║        ║
║   Z    ║
║   T    ║
║   3    ║
║   A    ║
║   2    ║
║   0    ║
║       ▄║
╚════════╝
)");
    EXPECT_EQ(bench.attribute(3, 12), on_black(Colour::yellow));
    EXPECT_EQ(bench.attribute(7, 16), on_black(Colour::yellow)) << "the name too";
    EXPECT_EQ(bench.attribute(46, 18), on_black(Colour::yellow));
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
}

TEST(Packages, PlainAfterHighlightedLeavesNoTraceOfTheHighlight) {
    for (const Place& place : places) {
        SCOPED_TRACE(device_info(DeviceNumber::of(place.device)).name);
        Bench bench;
        bench.run([&](Controller& ctl) {
            draw_package(ctl, DeviceNumber::of(place.device), Highlight::on);
            draw_package(ctl, DeviceNumber::of(place.device), Highlight::off);
        });

        EXPECT_EQ(bench.rectangle(place.x1, place.y1, place.x2, place.y2),
                  drawn(Highlight::off, place.device, place));
        // The plain outline still writes its mark, as a space, and that is what erases the
        // highlighted one.
        EXPECT_EQ(bench.character(place.mark_x, place.mark_y), ' ');
        // These are the raw screen codes of the single-line corners, whereas rectangle returns
        // UTF-8 text.
        EXPECT_EQ(bench.character(place.x1, place.y1), 0xDA);
        EXPECT_EQ(bench.character(place.x2, place.y2), 0xD9);
        for (int y = place.y1; y <= place.y2; ++y) {
            for (int x = place.x1; x <= place.x2; ++x) {
                ASSERT_EQ(bench.attribute(x, y), on_black(Colour::cyan)) << x << "," << y;
            }
        }
    }
}

TEST(Packages, TheTwoSmallPackagesShareAPlaceAndTheLaterNameShows) {
    struct Case {
        int first, second;
        const char* name_column;
    };
    constexpr Case cases[] = {
        {Device::zt3a01, Device::zt3a00, "Z\nT\n3\nA\n0\n0\n"},
        {Device::zt3a00, Device::zt3a01, "Z\nT\n3\nA\n0\n1\n"},
    };
    for (const Case& test : cases) {
        Bench bench;
        bench.run([&](Controller& ctl) {
            draw_package(ctl, DeviceNumber::of(test.first), Highlight::on);
            draw_package(ctl, DeviceNumber::of(test.second), Highlight::off);
        });
        // The letters stand in column 49 + 1 + 2 = 52, rows 12 to 17; only the last one tells the
        // two names apart.
        EXPECT_EQ(bench.rectangle(52, 12, 52, 17), test.name_column);
        // The first entry serves both cases because the two devices have equal rectangles.
        EXPECT_EQ(bench.rectangle(49, 10, 55, 19), drawn(Highlight::off, test.second, places[0]));
    }
}

} // namespace

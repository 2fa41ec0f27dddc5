/*
 * Runs the lamp and gang banner calls on a Bench, then reads back the cells, colours, tones and
 * cursor they leave. The lamp_cases table holds what a lit and an unlit lamp must look like, and
 * the lamp tests loop over it with a new Bench for each case, so tones and virtual time start from
 * zero. draw_panel has to come before the calls that light or dim a lamp, because it puts the
 * labels and unlit lamps there for them to change. The lamp itself is picked through link_status,
 * which is therefore set before the run.
 */
#include "protocol/lamp_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "protocol/gang_banner.h"

namespace {

// A lamp is three cells wide, columns 62 to 64, so these strings compare directly with
// bench.text(62, row, 3).
const std::string lit = "███";
const std::string unlit = "░░░";
// Frequency in Hz, length in ms and start time in ms. A start of 0 also requires that drawing and
// lighting take no virtual time before the beep.
const RecordedTone alert_beep_at_zero{1000, 200, 0};

// What one lamp shows. The labels are right-aligned to end in column 59: WORKING has 7 letters and
// starts at 53, since 53 + 7 - 1 = 59, and FAIL has 4 and starts at 56.
struct LampCase {
    LinkStatus status;
    int row;
    int lit_colour;
    int unlit_colour;
    int label_column;
    const char* label;
    bool alerts;
};

constexpr LampCase lamp_cases[] = {
    {LinkStatus::working, 2, Colour::light_green, Colour::green, 53, "WORKING", false},
    {LinkStatus::comms_error, 4, Colour::light_red, Colour::red, 49, "COMMS ERROR", true},
    {LinkStatus::complete, 6, Colour::light_green, Colour::green, 52, "COMPLETE", false},
    {LinkStatus::fail, 8, Colour::light_red, Colour::red, 56, "FAIL", true},
};

// The panel as the start-up screen leaves it: all four labels in light grey, lamps unlit.
void draw_panel(Controller& ctl) {
    TextScreen& screen = ctl.screen();
    for (const LampCase& lamp : lamp_cases) {
        // Written in whatever colour is current. clear_lamps then greys three of the labels, so
        // WORKING keeps the colour it gets here.
        screen.write_at(lamp.label_column, lamp.row, lamp.label);
    }
    clear_lamps(ctl);
}

// The state a panel call must hand back: cursor at column 1, row 24, and light grey on black. Text
// written later without setting its own colour depends on this.
void expect_at_rest(Bench& bench) {
    EXPECT_EQ(bench.screen().absolute_cursor_x(), 1);
    EXPECT_EQ(bench.screen().absolute_cursor_y(), 24);
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

// Each lamp is lit once with and once without the alert. Only COMMS ERROR and FAIL may differ
// between the two runs, and only in the tone.
TEST(LampPanel, LightLampShowsTheLampItsLabelInWhiteAndBeepsForFaults) {
    for (const LampCase& lamp : lamp_cases) {
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(lamp.label) + (quiet ? ", quiet" : ""));
            Bench bench;
            bench.state().link_status = lamp.status;

            bench.run([quiet](Controller& ctl) {
                draw_panel(ctl);
                if (quiet) {
                    light_lamp_quietly(ctl);
                } else {
                    light_lamp(ctl);
                }
            });

            EXPECT_EQ(bench.text(62, lamp.row, 3), lit);
            // Column 64 is the lamp's last cell, so the colour must reach its full width.
            EXPECT_EQ(bench.attribute(64, lamp.row), on_black(lamp.lit_colour));
            // Reads from the label's first column through 59, for COMMS ERROR 59 - 49 + 1 = 11
            // cells, so a label rewritten one column off is caught.
            EXPECT_EQ(bench.text(lamp.label_column, lamp.row, 59 - lamp.label_column + 1),
                      lamp.label);
            // WORKING's label is never rewritten; the others turn white when lit.
            const int label_colour =
                lamp.status == LinkStatus::working ? Colour::light_grey : Colour::white;
            EXPECT_EQ(bench.attribute(lamp.label_column, lamp.row), on_black(label_colour));
            EXPECT_EQ(bench.attribute(59, lamp.row), on_black(label_colour));
            for (const LampCase& other : lamp_cases) {
                if (other.row != lamp.row) {
                    EXPECT_EQ(bench.text(62, other.row, 3), unlit) << "row " << other.row;
                }
            }
            const bool beeps = lamp.alerts && !quiet;
            // Compares the whole list, so a second beep or one that starts late fails as well.
            EXPECT_EQ(bench.tones(), beeps ? std::vector<RecordedTone>{alert_beep_at_zero}
                                           : std::vector<RecordedTone>{});
            expect_at_rest(bench);
        }
    }
}

// The lamp is lit first because draw_panel leaves it unlit already; without that step dim_lamp
// could do nothing and still pass.
TEST(LampPanel, DimLampTurnsALitLampBackToUnlit) {
    for (const LampCase& lamp : lamp_cases) {
        SCOPED_TRACE(lamp.label);
        Bench bench;
        bench.state().link_status = lamp.status;

        bench.run([](Controller& ctl) {
            draw_panel(ctl);
            light_lamp_quietly(ctl);
            dim_lamp(ctl);
        });

        EXPECT_EQ(bench.text(62, lamp.row, 3), unlit);
        EXPECT_EQ(bench.attribute(62, lamp.row), on_black(lamp.unlit_colour));
        EXPECT_EQ(bench.attribute(64, lamp.row), on_black(lamp.unlit_colour));
        expect_at_rest(bench);
    }
}

// These three statuses have no lamp. As a lamp's row is 2 * link_status, drawing for them would
// aim at a row outside the panel's four, so the whole screen is compared and not just the lamp
// cells. light_lamp is the variant that can beep, which gives the check for silence its meaning.
TEST(LampPanel, LampsOutsideTheirRangeDrawNothing) {
    for (LinkStatus status :
         {LinkStatus::no_response, LinkStatus::ready, LinkStatus::pc_comms_error}) {
        Bench bench;
        bench.state().link_status = status;
        const std::string before = bench.rectangle(1, 1, 80, 25);
        bench.run([](Controller& ctl) {
            light_lamp(ctl);
            dim_lamp(ctl);
        });
        EXPECT_EQ(bench.rectangle(1, 1, 80, 25), before);
        EXPECT_TRUE(bench.tones().empty());
    }
}

TEST(LampPanel, FlashReadyLightsAllFourForOneSecondThenLeavesThemUnlit) {
    Bench bench;
    std::string lit_column;
    std::vector<std::uint8_t> lit_attributes;
    // Times are in microseconds, so this looks at the panel 1 ms before the second is over, while
    // flash_ready is still waiting. After the run the lamps are unlit again and there would be
    // nothing to see.
    bench.clock().schedule(999'000, [&] {
        lit_column = bench.rectangle(62, 2, 64, 8);
        for (int row = 2; row <= 8; row += 2) {
            lit_attributes.push_back(bench.attribute(62, row));
        }
    });

    bench.run([](Controller& ctl) {
        draw_panel(ctl);
        flash_ready(ctl);
    });

    // The rectangle covers rows 2 to 8, and the odd rows between the lamps come back as three
    // spaces. Each row ends in a line break, the last one too.
    EXPECT_EQ(lit_column, lit + "\n   \n" + lit + "\n   \n" + lit + "\n   \n" + lit + "\n");
    EXPECT_EQ(lit_attributes, (std::vector<std::uint8_t>{
                                  on_black(Colour::light_green), on_black(Colour::light_red),
                                  on_black(Colour::light_green), on_black(Colour::light_red)}));
    EXPECT_EQ(bench.now_ms(), 1000);
    EXPECT_TRUE(bench.tones().empty());
    for (const LampCase& lamp : lamp_cases) {
        EXPECT_EQ(bench.text(62, lamp.row, 3), unlit) << lamp.label;
        EXPECT_EQ(bench.attribute(62, lamp.row), on_black(lamp.unlit_colour)) << lamp.label;
    }
    expect_at_rest(bench);
}

TEST(LampPanel, ClearLampsBlanksTheDetailColumnAndGreysTheLabels) {
    Bench bench;
    bench.state().link_status = LinkStatus::fail;
    TextScreen& screen = bench.screen();
    screen.text_colour(Colour::yellow);
    for (int row = 1; row <= 12; ++row) {
        // Twelve characters fill columns 67 to 78, so the blanked width can be read from what
        // survives: "EXT12" means seven cells were cleared, "12" means ten. Ten cells on row 8 are
        // just enough for "CHIP FAULT", which report_failure_detail writes there.
        screen.write_at(67, row, "DETAILTEXT12");
    }

    bench.run([](Controller& ctl) {
        draw_panel(ctl);
        // Turns the FAIL label white, so the light grey checked below must come from the
        // clear_lamps that follows.
        light_lamp_quietly(ctl);
        clear_lamps(ctl);
    });

    // Rows 4, 6, 8, 10 and 11 hold details of their own widths; the rest is not ours.
    EXPECT_EQ(bench.rectangle(67, 1, 78, 12), "DETAILTEXT12\n"
                                              "DETAILTEXT12\n"
                                              "DETAILTEXT12\n"
                                              "       EXT12\n"
                                              "DETAILTEXT12\n"
                                              "       EXT12\n"
                                              "DETAILTEXT12\n"
                                              "          12\n"
                                              "DETAILTEXT12\n"
                                              "        XT12\n"
                                              "          12\n"
                                              "DETAILTEXT12\n");
    EXPECT_EQ(bench.text(62, 8, 3), unlit);
    EXPECT_EQ(bench.attribute(56, 8), on_black(Colour::light_grey));
    expect_at_rest(bench);
}

TEST(GangBanner, ShowsWhiteOnBlueInGangModeAndErasesOtherwise) {
    Bench bench;
    bench.state().gang_mode = true;
    bench.run([](Controller& ctl) { show_gang_banner(ctl); });

    EXPECT_EQ(bench.text(19, 8, 16), " - GANG  MODE - ");
    EXPECT_EQ(bench.attribute(19, 8), colours(Colour::white, Colour::blue));
    EXPECT_EQ(bench.attribute(34, 8), colours(Colour::white, Colour::blue));
    // The banner takes 16 cells, columns 19 to 34; column 35 shows that the blue stops there.
    EXPECT_EQ(bench.attribute(35, 8), on_black(Colour::light_grey));
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));

    // The second run uses the same Bench, so there is a banner on the screen to erase.
    bench.state().gang_mode = false;
    bench.run([](Controller& ctl) { show_gang_banner(ctl); });

    EXPECT_EQ(bench.text(19, 8, 16), std::string(16, ' '));
    EXPECT_EQ(bench.attribute(19, 8), on_black(Colour::light_grey));
    EXPECT_EQ(bench.attribute(34, 8), on_black(Colour::light_grey));
    EXPECT_EQ(bench.screen().attribute(), on_black(Colour::light_grey));
}

} // namespace

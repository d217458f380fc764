// The wind: its table in time and its stress on the water.
#include <gtest/gtest.h>

#include "boundary/boundary.h"
#include "harness.h"
#include "test_boundary_support.h"

namespace rivnet {
namespace {

using namespace test::bnd;

// ---- Wind ---------------------------------------------------------------------

real wind_at(Run& r, double hours) {
    r.s.TIME = static_cast<real>(hours * 3600);
    WIND(r);
    return r.s.WINDT[1];
}

TEST(Wind, StillWaterUnderATenMetreWind) {
    const double along = 0.0026 / 5 * 0.001165 * 100;
    struct Case { double wind_dir; double want; double tol; };
    const Case cases[] = {{30, along, 1e-9}, {210, -along, 1e-9}, {120, 0.0, 1e-3 * along}};
    for (const Case& c : cases) {
        Group g = run_group(wind_group({wind_entry(1, 0, 0, 10, c.wind_dir)}), call_wind, one_channel(30));
        ASSERT_FALSE(g.stopped) << g.message;
        EXPECT_NEAR(wind_at(*g.run, 1), c.want, c.tol) << c.wind_dir;
        EXPECT_FLOAT_EQ(g.s().VEL[1], 1.0E-6f);   // exactly zero is moved off zero
        EXPECT_NEAR(g.s().CDIR[1], 30 * 3.1416 / 180, 1e-7);
    }
}

TEST(Wind, SingleEntryListsTwoRows) {
    Group g = run_group(wind_group({wind_entry(1, 0, 0, 7.6, 45)}), call_wind, one_channel(0));
    ASSERT_FALSE(g.stopped) << g.message;
    const std::vector<std::string> want = {
        "1", "", " " + std::string(130, '*'), "", sp(55) + "SUMMARY OF WIND CONDITIONS", "",
        " " + std::string(130, '*'), "", "",
        sp(40) + "DAY" + sp(10) + "TIME" + sp(8) + "WIND SPEED" + sp(8) + "WIND DIRECTION", "",
        sp(40) + std::string(57, '='), "", "", "",
        sp(40) + "   1" + sp(8) + " 0: 0" + sp(9) + "   8." + sp(15) + "  45.",
        sp(40) + "3650" + sp(8) + " 0: 0" + sp(9) + "   8." + sp(15) + "  45."};
    EXPECT_EQ(g.listing, want);
    EXPECT_EQ(g.s().NWIND, 2);
    EXPECT_EQ(g.s().WSPD[2], g.s().WSPD[1]);
}

TEST(Wind, NoWind) {
    Group g = run_group({"WIND", Card().i(5, 0)}, call_wind, one_channel(90));
    ASSERT_FALSE(g.stopped) << g.message;
    EXPECT_TRUE(g.listing.empty() || (g.listing.size() == 1 && g.listing[0].empty()));
    EXPECT_NEAR(g.s().CDIR[1], 3.1416 / 2, 1e-6);
    EXPECT_EQ(wind_at(*g.run, 1), 0.0f);
    EXPECT_EQ(g.s().VEL[1], 0.0f);
}

TEST(Wind, DirectionInterpolatedAsDegrees) {
    // 350 to 10 degrees over six hours passes through 180 after three.
    Group g = run_group(wind_group({wind_entry(1, 0, 0, 10, 350), wind_entry(1, 6, 0, 10, 10)}), call_wind,
                        one_channel(180));
    ASSERT_FALSE(g.stopped) << g.message;
    EXPECT_NEAR(wind_at(*g.run, 3), 0.0026 / 5 * 0.001165 * 100, 1e-9);
}

TEST(Wind, TableWrapsAndCatchesUp) {
    // Entries at day 1 00:00, 12:00 and day 2 00:00; speeds 0 -> 12 -> 0.
    auto deck = wind_group({wind_entry(1, 0, 0, 0, 0), wind_entry(1, 12, 0, 12, 0), wind_entry(2, 0, 0, 0, 0)});
    Group hourly = run_group(deck, call_wind, one_channel(0));
    Group jump = run_group(deck, call_wind, one_channel(0));
    ASSERT_FALSE(hourly.stopped) << hourly.message;
    real at6 = 0, at30 = 0;
    for (int h = 1; h <= 30; ++h) {
        hourly.s().VEL[1] = 0;
        const real w = wind_at(*hourly.run, h);
        if (h == 6) at6 = w;
        if (h == 12) { EXPECT_EQ(hourly.s().IWIND, 2); }
        if (h == 24) {
            EXPECT_EQ(hourly.s().IWIND, 1);
            EXPECT_EQ(hourly.s().NWRAPW, 1);
        }
        if (h == 30) at30 = w;
    }
    EXPECT_GT(at6, 0);
    EXPECT_EQ(at30, at6);
    // A first evaluation at hour 30 crosses two interval ends at once.
    EXPECT_EQ(wind_at(*jump.run, 30), at30);
    EXPECT_EQ(jump.s().NWRAPW, 1);
}

// A closed basin of two equal junctions joined by one channel pointing at
// 30 degrees, at rest, under a steady 10 m/s wind for two hours: the water
// piles up at the downwind end and the volume stays what it was.
TEST(Wind, ClosedBasinSetUpDownwind) {
    struct Case { double wind_dir; int sign; };
    for (const Case c : {Case{30, 1}, Case{210, -1}}) {
        std::vector<std::string> deck = {
            "CLOSED BASIN UNDER A STEADY WIND", "ONE CHANNEL, TWO JUNCTIONS, NO SEAWARD BOUNDARY",
            "PROGRAM CONTROL", "    2    1  120  60.    0   1.  0 0   1.  2 0",
            "OUTPUT CONTROL", "      2.00      2.00    2", "    1    2",
            "SUMMARY", "    0   1.  0 0   2.   60   10",
            "JUNCTIONS", "    1    0.0000  1000000.     0.000    1", "    2    0.0000  1000000.     0.000    1",
            "CHANNELS", "    1   10000.0     100.0     5.000      30.0    0.0250    0.0000    1    2",
            "CONSTANT FLOWS", "    0", "VARIABLE FLOWS", "    0", "SEAWARD BOUNDARY", "    0"};
        for (const auto& l : wind_group({wind_entry(1, 0, 0, 10, c.wind_dir)})) deck.push_back(l);
        test::DeckRun run = test::run_deck(deck);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.listing.find("SUMMARY OF WIND CONDITIONS"), std::string::npos);
        const auto restart = test::records(run.file("RESTART.OUT"));
        ASSERT_GE(restart.size(), 5u);
        const double h1 = std::stod(restart[3].substr(5, 10)), h2 = std::stod(restart[4].substr(5, 10));
        EXPECT_GT(c.sign * (h2 - h1), 0.01) << c.wind_dir;
        EXPECT_NEAR(h1 + h2, 0.0, 1e-4);
    }
}

}  // namespace
}  // namespace rivnet

// The seaward boundary group's listing pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "boundary/boundary.h"
#include "harness.h"
#include "test_boundary_support.h"

namespace rivnet {
namespace {

using namespace test::bnd;

// ---- Listing pages --------------------------------------------------------

TEST(BoundaryPage, NoBoundaries) {
    Group g = run_group(sea_group(0, {}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    for (const auto& l : std::vector<std::string>{"", "", "", "", "", sp(48) + std::string(33, '*'), "",
                                                  sp(48) + "NO DOWNSTREAM                 HEADS ARE SPECIFIED", "",
                                                  sp(41) + "THE DOWNSTREAM BOUNDARY IS CONTROLLED BY OUTFLOWS", "",
                                                  sp(48) + std::string(33, '*')})
        want.push_back(l);
    // The whole listing is compared, heading first, so a line too many, a blank one included,
    // fails as surely as a wrong word.
    EXPECT_EQ(g.listing, want);
    // With no boundaries JFIRST is 1 and NH 0. The head tests find 4 and 3 for three boundaries,
    // so in both cases JFIRST is one past NH.
    EXPECT_EQ(g.s().JFIRST, 1);
    EXPECT_EQ(g.s().NH, 0);
}

TEST(BoundaryPage, TabulatedTable) {
    // YSCALE 2 doubles the heads; F10.0 shows them to the nearest whole number.
    Group g = run_group(sea_group(1, {table_boundary({head_entry(1, 0, 0, 0.725), head_entry(1, 6, 30, -0.8),
                                                      head_entry(2, 12, 0, 0.725)},
                                                     2.0)}),
                        call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    // The stored heads are 0.725 * 2 = 1.45 and -0.8 * 2 = -1.6, shown as 1. and -2. by rounding.
    // The middle row is the one that proves the scale: unscaled, -0.8 would show as -1., while
    // 0.725 would show as 1. either way.
    for (const auto& l : std::vector<std::string>{
             "", "", "", "", sp(49) + std::string(41, '='), "",
             sp(49) + "SUMMARY OF VARIABLE BOUNDARY      CONDITIONS", "", sp(49) + std::string(41, '='), "", "",
             sp(50) + "DAY" + sp(12) + "TIME" + sp(12) + "HEAD(FT)", "",
             sp(50) + "===" + sp(12) + "====" + sp(12) + "========",
             sp(48) + "   1" + sp(12) + " 0: 0" + sp(8) + "        1.",
             sp(48) + "   1" + sp(12) + " 6:30" + sp(8) + "       -2.",
             sp(48) + "   2" + sp(12) + "12: 0" + sp(8) + "        1."})
        want.push_back(l);
    EXPECT_EQ(g.listing, want);
    // Both subscripts count from 1: boundary first, then table entry. The stored head already
    // carries the scale, so an evaluation must not apply YSCALE again.
    EXPECT_FLOAT_EQ(g.s().HB[1][2], -1.6f);
    // Days count from 1, so day 1, 06:30 is 6.5 hours or 23400 seconds, not a day more.
    EXPECT_FLOAT_EQ(g.s().TB[1][2], 6.5f * 3600);
    // The table spans hour 0 to day 2, 12:00, which is 24 + 12 = 36 hours or 129600 seconds.
    EXPECT_FLOAT_EQ(g.s().PERB[1], 36.0f * 3600);
}

TEST(BoundaryPage, HarmonicBlocks) {
    // A blank period is a 24-hour tide; a run of exactly one period touches one.
    Group g = run_group(sea_group(1, {harmonic_boundary(0, 1.5, {0.5, 1.0, 0, 0, -0.25, 0, 0.125})}),
                        call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    const std::string rule = sp(41) + std::string(47, '=');
    // The coefficients are given as the mean, three sines, then three cosines, and print in that
    // order. The plus sign is fixed text, so the fifth one, -0.25, appears as "+ -0.250000", and
    // terms that are zero still get their line.
    for (const auto& l : std::vector<std::string>{
             "", "", "", "", sp(41) + "DOWNSTREAM HEADS ARE SPECIFIED AT   1 BOUNDARIES", "",
             sp(41) + "THE (TIDAL) PERIOD IS   24.00 HOURS", "", sp(41) + "BEGINNING AT HOUR 1.50", "",
             sp(41) + "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS", "", rule,
             // second block
             "", "", "", "", "", sp(51) + "AT DOWNSTREAM BOUNDARY  1", "",
             sp(51) + "THE MEAN HEAD IS 0.500000 Meters", "", rule, "", "", "", "",
             sp(44) + "AVERAGE INTRATIDAL VARIABILITY IS GIVEN BY:", "", sp(54) + "HEAD =  0.500000", "",
             sp(60) + "+  1.000000 * SIN(WT)", "", sp(60) + "+  0.000000 * SIN(2WT)", "",
             sp(60) + "+  0.000000 * SIN(3WT)", "", sp(60) + "+ -0.250000 * COS(WT)", "",
             sp(60) + "+  0.000000 * COS(2WT)", "", sp(60) + "+  0.125000 * COS(3WT)", "", rule})
        want.push_back(l);
    EXPECT_EQ(g.listing, want);
}

TEST(BoundaryPage, PeriodCount) {
    struct Case { double period; float tzero, tend; const char* line; };
    const Case cases[] = {
        {12.42, 0, 24, "THIS SIMULATION INCLUDES  2 (TIDAL) PERIODS"},
        {12.0, 6, 18, "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS"},
        {12.0, 6, 6, "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS"},
        {12.0, 0, 36.01f, "THIS SIMULATION INCLUDES  4 (TIDAL) PERIODS"},
    };
    for (const Case& c : cases) {
        Group g = run_group(sea_group(1, {harmonic_boundary(c.period, 0, {0, 0, 0, 0, 0, 0, 0})}), call_seawrd,
                            [&](rivnet::Run& r) {
                                r.s.TZERO = c.tzero;
                                r.s.TEND = c.tend;
                                // TZSEC is the same start as TZERO, in seconds; the two must be
                                // changed together.
                                r.s.TZSEC = c.tzero * 3600;
                            });
        ASSERT_FALSE(g.stopped) << g.message;
        // Only the count line is looked for, anywhere in the listing; HarmonicBlocks above holds
        // the full layout.
        EXPECT_NE(std::find(g.listing.begin(), g.listing.end(), sp(41) + c.line), g.listing.end())
            << c.period << " " << c.tend;
    }
}

}  // namespace
}  // namespace rivnet

// The seaward boundaries' heads in time: tabulated half-cosines and harmonic
// curves.
#include <gtest/gtest.h>

#include <cmath>

#include "boundary/boundary.h"
#include "harness.h"
#include "test_boundary_support.h"

namespace rivnet {
namespace {

using namespace test::bnd;

// ---- Heads in time ----------------------------------------------------------

TEST(BoundaryHead, ExampleTableHourly) {
    Group g = run_group(sea_group(1, {table_boundary(kExampleTable)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    rivnet::Run& r = *g.run;
    EXPECT_EQ(r.s.PTRB[1], 1);
    struct Expect { int hour; double head; int ptrb; float nwrap; };
    const Expect want[] = {{3, 0.0, 1, 0}, {6, -1.0, 2, 0}, {9, 0.0, 2, 0}, {12, 1.0, 1, 1}, {15, 0.0, 1, 1},
                           {18, -1.0, 2, 1}, {24, 1.0, 1, 2}};
    std::size_t next = 0;
    for (int h = 1; h <= 24; ++h) {
        const real head = boundary_head(r, 1, static_cast<real>(h * 3600));
        EXPECT_LE(std::fabs(head), 1.0f + 1e-6f);
        if (next < std::size(want) && want[next].hour == h) {
            EXPECT_NEAR(head, want[next].head, 1e-4) << "hour " << h;
            EXPECT_EQ(r.s.PTRB[1], want[next].ptrb) << "hour " << h;
            EXPECT_EQ(r.s.NWRAP[1], want[next].nwrap) << "hour " << h;
            ++next;
        }
    }
}

// The half-cosine as the system writes it, to the last bit of a real:
// head = HB(K) + DHB/2 (1 + cos(6.2832 DTB / PERIOD + 3.1416)), with the
// constants as the reals 6.2832f and 3.1416f. For entries 1.25, -0.75, 1.25
// at hours 0, 6 and 12, PERIOD is 43200 s and DHB is -2 (then +2), so at
// hour 3 the head is 1.25 - (1 + cos(6.2832f / 4 + 3.1416f)) = 0.25 -
// sin(6.2832f / 4 + 3.1416f - 3 pi / 2) = 0.25 - 1.0860e-5; the values
// below are these sums worked out to 50 digits and rounded to a real (each
// lies at least 0.02 of a unit of its last place from a rounding midpoint).
// A phase constant changed even by one unit of its last place moves every
// one of them.
TEST(BoundaryHead, TabulatedHalfCosineToTheLastBit) {
    const std::vector<std::string> table = {head_entry(1, 0, 0, 1.25), head_entry(1, 6, 0, -0.75),
                                            head_entry(1, 12, 0, 1.25)};
    Group g = run_group(sea_group(1, {table_boundary(table)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    struct Expect { int seconds; real head; };
    const Expect want[] = {
        {3600, 0x1.1db39p+0f},      // hour 1:    1.25 - (1 + cos(6.2832f / 12 + 3.1416f))
        {10800, 0x1.fffa4ep-3f},    // hour 3:    0.25 - 1.0860e-5
        {16200, -0x1.d41626p-2f},   // hour 4.5:  1.25 - (1 + cos(6.2832f * 3 / 8 + 3.1416f))
        {32400, 0x1.0002d8p-2f},    // hour 9:    -0.75 + (1 + cos(6.2832f / 4 + 3.1416f))
        {48600, 0x1.ea091p-1f},     // hour 13.5: second pass, 1.25 - (1 + cos(6.2832f / 8 + 3.1416f))
    };
    for (const Expect& w : want)
        EXPECT_EQ(boundary_head(*g.run, 1, static_cast<real>(w.seconds)), w.head) << w.seconds << " s";
}

TEST(BoundaryHead, StepLongerThanAnInterval) {
    // A run evaluated hourly and one evaluated every 7 hours (more than one
    // 6-hour interval) must give the same heads at the same times; so must a
    // first evaluation far beyond the start (a restart).
    auto deck = sea_group(1, {table_boundary({head_entry(1, 0, 0, 1.0), head_entry(1, 6, 0, -1.0),
                                              head_entry(1, 9, 0, 0.5), head_entry(1, 12, 0, 1.0)})});
    Group hourly = run_group(deck, call_seawrd);
    Group coarse = run_group(deck, call_seawrd);
    Group late = run_group(deck, call_seawrd);
    ASSERT_FALSE(hourly.stopped) << hourly.message;
    for (int h = 1; h <= 120; ++h) {
        const real t = static_cast<real>(h * 3600);
        const real fine = boundary_head(*hourly.run, 1, t);
        if (h % 7 == 0) { EXPECT_EQ(boundary_head(*coarse.run, 1, t), fine) << "hour " << h; }
        if (h == 103) { EXPECT_EQ(boundary_head(*late.run, 1, t), fine); }
    }
    EXPECT_EQ(late.s().NWRAP[1], 8);
    EXPECT_EQ(late.s().PTRB[1], 2);
}

TEST(BoundaryHead, HarmonicCurve) {
    // Period 12.42 h from hour 2; the heads follow the seven-term curve.
    const std::vector<double> c = {0.3, 1.1, -0.2, 0.05, 0.4, 0.1, -0.07};
    Group g = run_group(sea_group(1, {harmonic_boundary(12.42, 2.0, c)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    const double w = 6.2832 / (12.42 * 3600);
    for (double t : {0.0, 3600.0, 7200.0, 20000.0, 44712.0, 86400.0}) {
        const double x = t - 7200;
        double want = c[0];
        for (int j = 1; j <= 3; ++j) want += c[j] * std::sin(j * w * x) + c[j + 3] * std::cos(j * w * x);
        EXPECT_NEAR(boundary_head(*g.run, 1, static_cast<real>(t)), want, 1e-5) << t;
    }
}

TEST(BoundaryHead, MixedOptionsEachByItsOwnRule) {
    // Two tables of different lengths, then a harmonic boundary last: each
    // boundary is evaluated by its own option and its own table length.
    auto deck = sea_group(3, {table_boundary({head_entry(1, 0, 0, 2.0), head_entry(1, 3, 0, 0.0),
                                              head_entry(1, 6, 0, 1.0), head_entry(1, 9, 0, 0.0),
                                              head_entry(1, 12, 0, 2.0)}),
                              table_boundary(kExampleTable),
                              harmonic_boundary(12.0, 0, {0.5, 1.0, 0, 0, 0, 0, 0})});
    Group g = run_group(deck, call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    struct Expect { int hour; double b1, b2, b3; };
    const double s3 = std::sin(6.2832 / 12 * 3);
    const Expect want[] = {{3, 0.0, 0.0, 0.5 + s3}, {6, 1.0, -1.0, 0.5}, {9, 0.0, 0.0, 0.5 - s3},
                           {12, 2.0, 1.0, 0.5}, {15, 0.0, 0.0, 0.5 + s3}, {18, 1.0, -1.0, 0.5}};
    std::size_t next = 0;
    for (int h = 1; h <= 18; ++h) {
        const real t = static_cast<real>(h * 3600);
        const real b1 = boundary_head(*g.run, 1, t), b2 = boundary_head(*g.run, 2, t),
                   b3 = boundary_head(*g.run, 3, t);
        if (next < std::size(want) && want[next].hour == h) {
            EXPECT_NEAR(b1, want[next].b1, 1e-4) << "hour " << h;
            EXPECT_NEAR(b2, want[next].b2, 1e-4) << "hour " << h;
            EXPECT_NEAR(b3, want[next].b3, 1e-4) << "hour " << h;
            ++next;
        }
    }
    EXPECT_EQ(g.s().JFIRST, 4);
    EXPECT_EQ(g.s().NH, 3);
}

TEST(BoundaryHead, StartInsideTheTable) {
    // Day 2, 04:00 lies in the interval that begins at day 2, 03:00: the
    // first evaluation continues the half cosine from there.
    Group g = run_group(sea_group(1, {table_boundary({head_entry(1, 0, 0, 1.0), head_entry(2, 3, 0, -1.0),
                                                      head_entry(2, 9, 0, 1.0), head_entry(3, 0, 0, 1.0)})}),
                        call_seawrd, [](rivnet::Run& r) {
                            r.s.TZERO = 28;
                            r.s.TEND = 40;
                            r.s.TZSEC = 28 * 3600;
                        });
    ASSERT_FALSE(g.stopped) << g.message;
    EXPECT_EQ(g.s().PTRB[1], 2);
    EXPECT_FLOAT_EQ(g.s().PERIOD[1], 12 * 3600);
    EXPECT_NEAR(boundary_head(*g.run, 1, 30 * 3600), 0.0, 1e-4);   // midway
}

}  // namespace
}  // namespace rivnet

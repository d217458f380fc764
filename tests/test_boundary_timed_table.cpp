// The repeating table placement shared by the tabulated boundary and the
// wind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boundary/boundary.h"
#include "harness.h"

namespace rivnet::test {
namespace {

// The one placement in a repeating table that the tabulated boundary and
// the wind table share: where a run starts in it, and where a time falls
// (interval, pass, time into the interval), also after whole passes, for
// a time that is not finite and once the pass count no longer grows.
TEST(TimedTable, PlacementOfBoundaryAndWindTables) {
    const real times[] = {0, 0, 10, 30};   // entries 1..3, one pass spans 30 s
    const real span = 30;
    EXPECT_EQ(forcing::start_entry(times, 3, -1), 0);
    EXPECT_EQ(forcing::start_entry(times, 3, 0), 1);
    EXPECT_EQ(forcing::start_entry(times, 3, 10), 2);
    EXPECT_EQ(forcing::start_entry(times, 3, 29), 2);
    EXPECT_EQ(forcing::start_entry(times, 3, 30), 3);
    struct Case {
        real t;
        int k0;
        real passes0;
        bool moved;
        int k;
        real passes;
        real elapsed;
    } cases[] = {
        {5, 1, 0, false, 1, 0, 5},
        {10, 1, 0, true, 2, 0, 0},
        {35, 1, 0, true, 1, 1, 5},
        {70, 1, 0, true, 2, 2, 0},
        {95, 2, 1, true, 1, 3, 5},
        {5, 2, 0, false, 2, 0, -5},   // never back
        {std::numeric_limits<real>::quiet_NaN(), 1, 0, false, 1, 0, std::numeric_limits<real>::quiet_NaN()},
        {std::numeric_limits<real>::infinity(), 2, 0, false, 2, 0, std::numeric_limits<real>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        int k = c.k0;
        real passes = c.passes0;
        const forcing::TablePlace at = forcing::place_in_table(c.t, times, 3, span, k, passes);
        EXPECT_EQ(at.moved, c.moved);
        EXPECT_EQ(k, c.k);
        EXPECT_EQ(passes, c.passes);
        if (std::isnan(c.elapsed)) EXPECT_TRUE(std::isnan(at.elapsed));
        else EXPECT_EQ(at.elapsed, c.elapsed);
    }
    // 2^24 passes: one more is the same real, so the place stays in the
    // last interval instead of looping for ever.
    int k = 1;
    real passes = 16777216.0f;
    const forcing::TablePlace at = forcing::place_in_table(1e30f, times, 3, span, k, passes);
    EXPECT_TRUE(at.moved);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(passes, 16777216.0f);
}

}  // namespace
}  // namespace rivnet::test

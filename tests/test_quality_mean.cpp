// Quality-model interface: segment averaging (MEAN and AVGSG) on hand-filled
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quality/quality.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"
#include "tools/summary_reader.h"

namespace rivnet::test {
namespace {

namespace sm = rivnet::summary;

// ---- MEAN and AVGSG on hand-filled tables ------------------------------

struct Tables {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    Tables() {
        // NC and NRECQ must be set before the buffers are allocated. Row 7 is the last row, so the
        // tests also cover the end of the table.
        s.NC = 7;   // rows 1..7
        s.NRECQ = 4;
        allocate_sample_buffers(s);
    }
    real mean(const std::vector<real>& xs) {
        // Samples start in column 1 of their row, so sample k goes to offset 7 * sample_cols + 1 +
        // k and column 0 stays unused.
        for (std::size_t k = 0; k < xs.size(); ++k) s.QSAMP[7 * s.sample_cols + 1 + k] = xs[k];
        return MEAN(*run, s.QSAMP, 7, static_cast<int>(xs.size()));
    }
};

TEST(QualityMean, TrapezoidalRuleInItsOwnOrder) {
    struct Case {
        std::vector<real> x;
        real expected;
    };
    // The end points count half and the sum is divided by the number of intervals: 1, 2, 3 gives
    // (0.5 + 2 + 1.5) / 2 = 2. In the last case the sum stays at 1e8, where neighbouring 32-bit
    // values are 8 apart, and a third of it rounds to 33333334.
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f}, 2.0f},
        {{4.0f, 8.0f}, 6.0f},
        {{-1.0f, 1.0f, -1.0f, 1.0f, -1.0f}, 0.0f},
        // The running sum is a stored 32-bit value: each 3 is lost against
        // 1e8, which a sum carried wider would keep (33333336).
        {{2.0e8f, 3.0f, 3.0f, 0.0f}, 33333334.0f},
    };
    Tables t;
    for (const Case& c : cases) EXPECT_EQ(t.mean(c.x), c.expected) << c.x.size() << " points";
}

TEST(QualityMean, BlocksLargerThanTheOldDimensionWork) {
    Tables t;
    // The constructor allocated for NRECQ 4. A block has one point more than NRECQ, so the 151
    // points of the ramp need the buffers allocated again with NRECQ 150.
    t.s.NRECQ = 150;
    allocate_sample_buffers(t.s);
    std::vector<real> ramp(151);
    for (int k = 0; k <= 150; ++k) ramp[k] = static_cast<real>(k);
    // The inner points 1 to 149 add up to 11175 and half of the last point adds 75; 11250 over 150
    // intervals is exactly 75, so the comparison needs no tolerance.
    EXPECT_EQ(t.mean(ramp), 75.0f);
}

struct Segments {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    // Channel n: depth, width, length, direction (rad), flow, velocity.
    void channel(int n, real depth, real width, real len, real dir, real q, real v) {
        // NC follows the highest channel number given, so a case without channels leaves it as the
        // new Run has it.
        s.NC = std::max(s.NC, n);
        s.DAVG[n] = depth;
        s.WIDTH[n] = width;
        s.CLEN[n] = len;
        s.CDIR[n] = dir;
        s.QAVG[n] = q;
        s.VAVG[n] = v;
    }
};

TEST(QualityAvgsg, SegmentValuesFromTheEnteringChannels) {
    const real pi = 3.14159265358979f;
    struct Case {
        const char* what;
        std::vector<std::array<real, 6>> channels;   // depth width len dir q v
        std::vector<int> slots;
        real vol, surf;
        real vel, dep, flo, dir;
    };
    // SEGDEP is volume over surface, 500 / 100 = 5 in the first case, and 0 where the surface is
    // 0. A flow of -5 along direction 0 comes out as 5 in the opposite direction, and flows that
    // cancel give direction 0. A channel of depth 0 adds its flow but no velocity.
    const Case cases[] = {
        {"speeds are magnitudes", {{2, 10, 100, 0, 1, 1.0f}, {2, 10, 100, 0, 1, -3.0f}}, {1, 2}, 500, 100,
         2.0f, 5.0f, 2.0f, 0.0f},
        {"flow against the direction", {{1, 1, 1, 0, -5.0f, 0}}, {1}, 0, 1, 0.0f, 0.0f, 5.0f,
         store(wide(pi) * 180.0f / 3.14159f)},
        {"opposed flows cancel", {{1, 1, 1, 0, 2.0f, 0}, {1, 1, 1, 0, -2.0f, 0}}, {1, 2}, 0, 1, 0.0f, 0.0f,
         0.0f, 0.0f},
        {"empty slots are skipped, later ones count", {{1, 1, 1, 0, 3.0f, 0.5f}}, {0, -1, 1}, 0, 1, 0.5f,
         0.0f, 3.0f, 0.0f},
        {"no channel water, no surface", {{0, 10, 100, 0, 1.0f, 2.0f}}, {1}, 50, 0, 0.0f, 0.0f, 1.0f, 0.0f},
        {"no channels at all", {}, {}, 10, 5, 0.0f, 2.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new Run for each case keeps the channels and slots of the one before out of the
        // result.
        Segments g;
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const auto& ch = c.channels[i];
            g.channel(static_cast<int>(i) + 1, ch[0], ch[1], ch[2], ch[3], ch[4], ch[5]);
        }
        g.s.NJ = 1;
        for (std::size_t k = 0; k < c.slots.size(); ++k) g.s.JCHAN[1][k + 1] = c.slots[k];
        g.s.VOL[1] = c.vol;
        g.s.SURF[1] = c.surf;
        AVGSG(*g.run);
        EXPECT_EQ(g.s.SEGVEL[1], c.vel) << c.what;
        EXPECT_EQ(g.s.SEGDEP[1], c.dep) << c.what;
        EXPECT_EQ(g.s.SEGFLO[1], c.flo) << c.what;
        EXPECT_EQ(g.s.SEGDIR[1], c.dir) << c.what;
    }
    // The expected half turn uses 3.14159 as its divisor, so it lies just above 180, at about
    // 180.00015. This check shows that the exact comparison above can tell it from a plain 180.
    EXPECT_GT(store(wide(pi) * 180.0f / 3.14159f), 180.0f);
}

}  // namespace
}  // namespace rivnet::test

// Quality-model interface: segment averaging, the scratch file schedule,
// the hydraulic summary file in both forms, the dump file, and the readers
// shipped for users.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "quality/quality.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"
#include "tools/summary_convert.h"
#include "tools/summary_reader.h"

namespace {
// Two tables of the state hold the same elements, bit for bit.
template <class Tag>
bool same_table(const rivnet::Table<rivnet::real, Tag>& a, const rivnet::Table<rivnet::real, Tag>& b) {
    // The extents are compared first, so memcmp cannot read past the shorter table. It covers
    // last() + 1 elements, so element 0 counts too, and zeros of opposite sign differ here
    // although == would take them as equal.
    return a.last() == b.last() &&
           std::memcmp(a.data(), b.data(), sizeof(rivnet::real) * (static_cast<std::size_t>(a.last()) + 1)) == 0;
}
}  // namespace

namespace rivnet::test {
namespace {

namespace sm = rivnet::summary;

// ---- MEAN and AVGSG on hand-filled tables ------------------------------

struct Tables {
    // run has to stay declared ahead of s, because members are initialised in declaration order
    // and s binds to a part of *run.
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    Tables() {
        // NC and NRECQ go in before the buffers are allocated, since these counts set their size.
        // With NRECQ = 4 a row takes five points (0 to 4), as many as the longest case below
        // needs.
        s.NC = 7;   // rows 1..7
        s.NRECQ = 4;
        allocate_sample_buffers(s);
    }
    real mean(const std::vector<real>& xs) {
        // QSAMP is one flat array with sample_cols entries to a row, and the points of a row start
        // at column 1. Row 7 is the last channel, so a wrong row stride in MEAN would show up
        // here.
        for (std::size_t k = 0; k < xs.size(); ++k) s.QSAMP[7 * s.sample_cols + 1 + k] = xs[k];
        return MEAN(*run, s.QSAMP, 7, static_cast<int>(xs.size()));
    }
};

TEST(QualityMean, TrapezoidalRuleInItsOwnOrder) {
    struct Case {
        std::vector<real> x;
        real expected;
    };
    // The end points weigh half and the sum is divided by the number of intervals: 1, 2, 3 gives
    // (0.5 + 2 + 1.5) / 2 = 2. In the last case neighbouring 32-bit values near 1e8 lie 8 apart,
    // so adding 3 changes nothing, and 1e8 / 3 rounds to 33333334.
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f}, 2.0f},
        {{4.0f, 8.0f}, 6.0f},
        {{-1.0f, 1.0f, -1.0f, 1.0f, -1.0f}, 0.0f},
        // The running sum is a stored 32-bit value: each 3 is lost against
        // 1e8, which a sum carried wider would keep (33333336).
        {{2.0e8f, 3.0f, 3.0f, 0.0f}, 33333334.0f},
    };
    Tables t;
    // The cases share one Tables, so a shorter case leaves old points behind its own. The fifth
    // point of the third case is still there during the fourth, and the count passed to MEAN has
    // to keep it out.
    for (const Case& c : cases) EXPECT_EQ(t.mean(c.x), c.expected) << c.x.size() << " points";
}

TEST(QualityMean, BlocksLargerThanTheOldDimensionWork) {
    Tables t;
    t.s.NRECQ = 150;
    // The constructor made room for NRECQ = 4 only, so the buffers are allocated again before 151
    // points are written.
    allocate_sample_buffers(t.s);
    std::vector<real> ramp(151);
    for (int k = 0; k <= 150; ++k) ramp[k] = static_cast<real>(k);
    // The ramp sums to 0 + (1 + ... + 149) + 75 = 11250, and 11250 / 150 = 75. Every partial sum
    // is exact in 32 bits, so an exact comparison holds.
    EXPECT_EQ(t.mean(ramp), 75.0f);
}

// Sets up the channel averages that AVGSG reads by hand, with no scratch file or sampling
// involved. The junction side (NJ, JCHAN, VOL, SURF) is left to the test.
struct Segments {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    // Channel n: depth, width, length, direction (rad), flow, velocity.
    void channel(int n, real depth, real width, real len, real dir, real q, real v) {
        // NC becomes the highest channel number given, so channels may be set in any order.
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
    // In the first case the speeds 1 and 3 average to 2 although their signs differ, and the depth
    // is 500 / 100 = 5. The second turns a flow of -5 along direction 0 into 5 along about 180
    // degrees. Zero surface gives depth 0 even with a volume of 50, and channels without water
    // give velocity 0 even with a speed of 2; neither may end in a division by zero.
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
        // A fresh state for each case keeps channels and slots of the case before from leaking in,
        // as unused slots are not cleared here.
        Segments g;
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const auto& ch = c.channels[i];
            g.channel(static_cast<int>(i) + 1, ch[0], ch[1], ch[2], ch[3], ch[4], ch[5]);
        }
        g.s.NJ = 1;
        // Slots count from 1 in JCHAN. A slot of 0 or below stands for no channel and must not end
        // the search, which the list 0, -1, 1 checks.
        for (std::size_t k = 0; k < c.slots.size(); ++k) g.s.JCHAN[1][k + 1] = c.slots[k];
        g.s.VOL[1] = c.vol;
        g.s.SURF[1] = c.surf;
        AVGSG(*g.run);
        EXPECT_EQ(g.s.SEGVEL[1], c.vel) << c.what;
        EXPECT_EQ(g.s.SEGDEP[1], c.dep) << c.what;
        EXPECT_EQ(g.s.SEGFLO[1], c.flo) << c.what;
        EXPECT_EQ(g.s.SEGDIR[1], c.dir) << c.what;
    }
    // Dividing by the short constant 3.14159 puts the angle slightly above 180. This confirms that
    // the expected value in the table really differs from a plain 180, so the case can tell the
    // two apart.
    EXPECT_GT(store(wide(pi) * 180.0f / 3.14159f), 180.0f);
}

// ---- The scratch file and the summary on a hand-driven cycle loop --------

// A network of three junctions and three channels whose state is a known
// function of the cycle, driven through the scratch points the way the
// cycle loop calls them.
struct Rig {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    std::filesystem::path dir = fresh_dir("quality");
    bool fine = false;   // state values with more digits than the scratch file keeps

    // Stands in for the input readers: it opens the files, fills the network and the schedule, and
    // leaves the state of cycle 0 in place. The arguments are in cycles, apart from the summary
    // option sumry.
    Rig(int sumry, int isumb, int nodyn, int nskip, int nspan, int ncyc) {
        run->opt.quiet = true;
        run->opt.work_dir = dir.string();
        run->io.set_quiet(true);
        run->io.open(U_SCRATCH, (dir / "SCRATCH.TMP").string(), Status::Unknown, Form::Text);
        run->io.open(U_LISTING, (dir / "RUN.OUT").string(), Status::Unknown, Form::Text);
        run->io.open(U_DUMP, (dir / "RUN.DMP").string(), Status::Unknown, Form::Text);
        s.NJ = 3;
        s.NC = 3;
        // Row 0 is padding, so that the channel number indexes the table directly.
        const int ends[4][2] = {{0, 0}, {1, 2}, {2, 3}, {1, 3}};
        for (int n = 1; n <= 3; ++n) {
            s.JEND[n][1] = ends[n][0];
            s.JEND[n][2] = ends[n][1];
            s.CLEN[n] = 1000.0f * n;
            s.WIDTH[n] = 20.0f + n;
            s.ROUGH[n] = 0.025f;
            s.CDIR[n] = 0.5f * n;
        }
        // These lists must agree with the channel ends above: channel 1 joins junctions 1 and 2,
        // so it appears in the lists of both.
        s.JCHAN[1][1] = 1, s.JCHAN[1][2] = 3;
        s.JCHAN[2][1] = 1, s.JCHAN[2][2] = 2;
        s.JCHAN[3][1] = 2, s.JCHAN[3][2] = 3;
        for (int j = 1; j <= 3; ++j) s.SURF[j] = 5000.0f * j;
        s.NCF = 1, s.JCF[1] = 2, s.QCF[1] = -1.5f;
        s.NVF = 2;
        s.JVF[1] = 3, s.NPVF[1] = 2, s.ITVF[1][1] = 0, s.QVF[1][1] = 1.0f, s.ITVF[1][2] = 50, s.QVF[1][2] = 2.0f;
        // A variable flow with no points at all; the summary header still has to list it, with a
        // count of 0.
        s.JVF[2] = 1, s.NPVF[2] = 0;
        s.DELT = 60.0f;
        s.TZERO = 7200.0f;
        s.SUMRY = sumry;
        s.ISUMB = isumb;
        s.IRCYC = 0;
        s.ICYC1 = 1;
        s.NODYN = nodyn;
        s.NSKIP = nskip;
        // Sampling intervals in one quality step, so nskip should divide nodyn. A block holds one
        // entry more: NODYN 4 and NSKIP 2 give 2 intervals from the entries 0, 2 and 4.
        s.NRECQ = nodyn / nskip;
        s.NSPAN = nspan;
        // The first summary point lies one period after the start of the summary, for instance at
        // 10 + 4 = 14.
        s.NSNEXT = isumb + nspan;
        s.NCYC = ncyc;
        s.LSTCYC = ncyc;
        // Comes after NC and NRECQ are set, because the sample buffers depend on them.
        size_sample_buffers(*run);
        state_at(s.IRCYC);
    }
    // Turns the rig into a restarted run. Call it before the first cycles(), which takes its
    // starting cycle from ICYC1 only once. It replaces the summary start given to the constructor
    // but leaves NCYC alone, so ncyc must already be counted on the restarted numbering, as in 136
    // for a restart at 120.
    void restart_from(int ircyc) {
        s.IRCYC = ircyc;
        s.ICYC1 = ircyc + 1;
        s.ISUMB = ircyc;
        s.NSNEXT = ircyc + s.NSPAN;
        state_at(ircyc);
    }
    // The state at the end of cycle c; values keep three significant digits
    // unless `fine` is set.
    void state_at(int c) {
        // With fine set, HEAD(1) is 1.25123 while the scratch file keeps 0.125E+01, so a value
        // that has passed through the file can be told from the live one.
        const real f = fine ? 0.00123f : 0.0f;
        for (int j = 1; j <= s.NJ; ++j) {
            s.HEAD[j] = store(wide(1.0f) + wide(j) * 0.25f + f);
            // The cycle enters modulo 1000, which keeps the numbers small near cycle 100000: 99996
            // counts as 996 and 100004 as 4. Here cycle 4 gives junction 1 a volume of 40 + 1000 =
            // 1040.
            s.VOL[j] = store(wide(c % 1000) * 10.0f + wide(j) * 1000.0f + f);
            s.QINOUT[j] = store(wide(c % 1000) - wide(j) * 2.0f + f);
        }
        for (int n = 1; n <= s.NC; ++n) {
            s.VEL[n] = store(wide(c % 1000) * 0.01f - wide(n) * 0.25f + f);
            s.FLOW[n] = store(wide(c % 1000) * 2.0f + wide(n) + f);
            s.DEPTH[n] = store(wide(2.0f) + wide(n) * 0.5f + f);
            s.AREA[n] = store(wide(40.0f) * n + f);
        }
    }
    // Cycles up to `last`, as the cycle loop runs them; a later call goes on
    // from there.
    void cycles(int last) {
        // Zero means that no cycle has run yet, and only then is the start taken from ICYC1.
        if (next == 0) next = s.ICYC1;
        for (s.ICYC = next; s.ICYC <= last; ++s.ICYC) {
            // The initial entry has to be made before state_at moves the state on, as it records
            // the state the run starts from (cycle IRCYC). The entry after the step then sees the
            // new cycle's values.
            if (s.ICYC == s.ICYC1) scratch_initial_entry(*run);
            state_at(s.ICYC);
            scratch_after_step(*run);
        }
        next = last + 1;
    }
    // First cycle of the next cycles() call, 0 before the first one.
    int next = 0;
    std::string file(const std::string& name) {
        // Output may still sit in the stream buffers while the files are open, so it is flushed
        // before the file is read from disk.
        run->io.flush_all();
        return read_file(dir / name);
    }
    std::vector<std::string> lines(const std::string& name) { return records(file(name)); }
    // Cycle records of the scratch file, an entry being 1 + NJ + NC records.
    std::vector<int> scratch_cycles() {
        std::vector<int> out;
        const auto l = lines("SCRATCH.TMP");
        // With three junctions and three channels an entry takes 7 records, and the first of each
        // 7 holds the cycle number.
        for (std::size_t i = 0; i < l.size(); i += 1 + s.NJ + s.NC) out.push_back(std::stoi(l[i]));
        return out;
    }
    // Reads the file anew at each call, so it shows the summary as far as it has been written. It
    // needs at least one summary point to have passed.
    sm::Summary summary() { return sm::parse_summary(file("SUMRY2.OUT")); }
    std::vector<int> block_cycles() {
        std::vector<int> out;
        for (const auto& b : summary().blocks) out.push_back(b.cycle);
        return out;
    }
    int count_listing(const std::string& text) {
        int n = 0;
        // Counts lines rather than occurrences: each comparison adds 0 or 1.
        for (const auto& l : lines("RUN.OUT")) n += l.find(text) != std::string::npos;
        return n;
    }
};

using Cycles = std::vector<int>;

TEST(QualityScratch, EntriesOfASummaryPeriod) {
    // NODYN 4, NSKIP 2, NSPAN 4, summary from cycle 0.
    Rig g(2, 0, 4, 2, 4, 8);
    g.cycles(3);
    EXPECT_EQ(g.scratch_cycles(), (Cycles{0, 2}));
    // Two entries of 7 records each.
    EXPECT_EQ(g.lines("SCRATCH.TMP").size(), 14u);
    g.cycles(4);
    // The summary at cycle 4 read the entries 0, 2 and 4 as one block: the
    // trapezoidal mean of FLOW = 2c + n over them is 4 + n.
    const sm::Summary sum = g.summary();
    ASSERT_EQ(sum.blocks.size(), 1u);
    EXPECT_EQ(sum.blocks[0].cycle, 0);
    for (int n = 1; n <= 3; ++n) EXPECT_FLOAT_EQ(sum.blocks[0].QAVG[n - 1], 4.0f + n);
    // Right after it the file holds only the entry of cycle 4.
    EXPECT_EQ(g.scratch_cycles(), (Cycles{4}));
    // One entry is left and nothing of the longer earlier contents behind it, so the file was cut
    // when it was started over.
    EXPECT_EQ(g.lines("SCRATCH.TMP").size(), 7u);
    EXPECT_EQ(g.lines("SCRATCH.TMP")[0], "    4");
    // Head, volume and inflow of junction 1 at cycle 4: 1 + 0.25, 40 + 1000 and 4 - 2.
    EXPECT_EQ(g.lines("SCRATCH.TMP")[1], "    0.125E+01    0.104E+04    0.200E+01");
}

TEST(QualityScratch, ScheduleOfEntriesAndSummaryPoints) {
    struct Case {
        const char* what;
        int sumry, isumb, nodyn, nskip, nspan, ncyc, run_to;
        Cycles scratch;   // cycle records on the scratch file after cycle run_to
    };
    // With a summary, entries fall every nskip cycles from isumb on, and each summary point (isumb
    // + nspan and so on) starts the file over with its own entry. From cycle 10 in steps of 2 that
    // is 10 and 12, then 14 alone. Without a summary nskip plays no part, and the file holds the
    // start entry until the first point replaces it.
    const Case cases[] = {
        {"period from cycle 10", 2, 10, 4, 2, 4, 16, 13, {10, 12}},
        {"after its summary point", 2, 10, 4, 2, 4, 16, 14, {14}},
        {"no summary: only the summary-point entry", 0, 0, 4, 2, 4, 16, 7, {4}},
        {"no summary, before the first point", 0, 0, 4, 2, 8, 16, 7, {0}},
        {"option 3 samples as 1 and 2", 3, 0, 4, 1, 8, 16, 3, {0, 1, 2, 3}},
        {"summary later than the start, no initial entry", 1, 6, 2, 1, 4, 16, 7, {6, 7}},
    };
    for (const Case& c : cases) {
        Rig g(c.sumry, c.isumb, c.nodyn, c.nskip, c.nspan, c.ncyc);
        g.cycles(c.run_to);
        EXPECT_EQ(g.scratch_cycles(), c.scratch) << c.what;
    }
}

TEST(QualityScratch, RestartRunStartsWithTheRestartCycle) {
    Rig g(2, 0, 4, 2, 8, 136);
    // The summary period now runs from 120 to 128, so its blocks start at 120 and 124, and no
    // cycle below 120 may appear.
    g.restart_from(120);
    g.cycles(122);
    EXPECT_EQ(g.scratch_cycles(), (Cycles{120, 122}));
    g.cycles(128);
    EXPECT_EQ(g.block_cycles(), (Cycles{120, 124}));
    EXPECT_EQ(g.summary().header.ISUMB, 120);
    EXPECT_EQ(g.summary().header.LSTCYC, 128);
}

TEST(QualitySummary, CallsAndBlocksOfARun) {
    // NODYN 4, NSKIP 2, NSPAN 8, NCYC 16: calls at 8 and 16, two blocks each.
    Rig g(2, 0, 4, 2, 8, 16);
    g.cycles(16);
    const sm::Summary sum = g.summary();
    EXPECT_FALSE(sum.binary);
    EXPECT_EQ(g.block_cycles(), (Cycles{0, 4, 8, 12}));
    EXPECT_EQ(sum.header.ISUMB, 0);
    // The header is written at the first call only, so its last cycle stays 8 although the second
    // call at 16 adds two more blocks.
    EXPECT_EQ(sum.header.LSTCYC, 8);
    EXPECT_EQ(sum.header.SUMRY, 2);
    EXPECT_EQ(g.count_listing("HYDRAULIC   SUMMARY  ENDS  AT CYCLE"), 2);
    EXPECT_EQ(g.count_listing("DO NOT FILL"), 0);
    // The call at 8 moved the next point to 16; the one at 16, the end of the run, moves it no
    // further.
    EXPECT_EQ(g.s.NSNEXT, 16);
    // The first block starts from the instantaneous state of cycle 0; the
    // second from the averages over the first.
    EXPECT_FLOAT_EQ(sum.blocks[0].segments[1].QJAVG, -4.0f);
    // The tables of the parsed summary count from 0, so segments[1] is junction 2. Its inflow is c
    // - 4, and over the entries 0, 2 and 4 the mean of c is 2, which gives -2.
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].QJAVG, -4.0f + 2.0f);
    // The volume is not averaged: 10 * 4 + 2000 = 2040 is the value at cycle 4, while the mean
    // over the first block would be 2020. The depth below is this volume over the surface of
    // 10000.
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].VOL, 2040.0f);
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].SEGDEP, 2040.0f / 10000.0f);
}

TEST(QualitySummary, HeaderAndListingNoteAsWritten) {
    Rig g(2, 0, 4, 2, 8, 8);
    g.cycles(8);
    const auto l = g.lines("SUMRY2.OUT");
    // The last record is junction 1 at cycle 0, where channels 1 and 3 meet. Flows 1 and 3 along
    // 0.5 and 1.5 rad add as vectors to 3.63893. The speeds 0.25 and 0.75 are weighted by channel
    // volume, 52500 and 241500, which gives 0.66071. The depth is 1000 / 5000 = 0.2.
    const std::vector<std::string> head = {
        "     3      3     60.0000      0      8      2      4       7200.",
        "            1000.0000               21.0000    0.2500000E-01      1    2",
        "            2000.0000               22.0000    0.2500000E-01      2    3",
        "            3000.0000               23.0000    0.2500000E-01      1    3",
        "            5000.0000         1    3    0    0    0    0    0    0    0    0",
        "           10000.0000         1    2    0    0    0    0    0    0    0    0",
        "           15000.0000         2    3    0    0    0    0    0    0    0    0",
        "     1",
        "          2     -1.5000",
        "     2",
        "          3           2",
        "          1           0",
        "                    0               1.00000",
        "                   50               2.00000",
        "",
        "    0",
        "          1000.00000              -2.00000               3.63893               0.20000               0.66071",
    };
    // Guards the loop below against indexing past the end of a short file. The file goes on after
    // these records, so only its beginning is compared.
    ASSERT_GE(l.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << "record " << i + 1;
    const auto listing = g.lines("RUN.OUT");
    // The whole listing is compared, blank records included, so a further message anywhere would
    // fail the test. The quality step is 4 * 60 s = 240 s, printed as 0.07 hours.
    const std::vector<std::string> note = {
        "", "",
        "                                        HYDRAULIC   SUMMARY BEGINS AT CYCLE     0", "",
        "                                        HYDRAULIC   SUMMARY  ENDS  AT CYCLE     8", "",
        "                                        LENGTH OF A HYDRAULIC TIME STEP =   60.00  SECONDS", "",
        "                                        NUMBER OF HYDRAULIC TIME STEPS",
        "                                        PER QUALITY TIME STEP (NODYN)      =       4", "",
        "                                        LENGTH OF A QUALITY TIME STEP   =    0.07 HOURS",
    };
    EXPECT_EQ(listing, note);
}

TEST(QualitySummary, BlocksOfMoreThanAHundredEntries) {
    // With NSKIP 1 the block has 151 entries. The mean of FLOW = 2c + n over cycles 0 to 150 is 2
    // * 75 + n.
    Rig g(2, 0, 150, 1, 150, 150);
    g.cycles(150);
    const sm::Summary sum = g.summary();
    ASSERT_EQ(sum.blocks.size(), 1u);
    for (int n = 1; n <= 3; ++n) EXPECT_FLOAT_EQ(sum.blocks[0].QAVG[n - 1], 150.0f + n);
}

TEST(QualitySummary, NothingWhenTheFirstSummaryPointLiesPastTheEnd) {
    Rig g(2, 10, 4, 2, 8, 16);
    g.cycles(16);
    // The first point would be 10 + 8 = 18, past cycle 16, so the summary file is not even
    // created.
    EXPECT_FALSE(std::filesystem::exists(g.dir / "SUMRY2.OUT"));
    EXPECT_EQ(g.count_listing("SUMMARY"), 0);
}

TEST(QualitySummary, ShortLastPeriodHoldsWholeQualityStepsOnly) {
    // From cycle 2 in periods of 4: points at 6 and 10, then at 12 with
    // only two cycles since the last one.
    Rig g(2, 2, 4, 2, 4, 12);
    g.cycles(12);
    EXPECT_EQ(g.block_cycles(), (Cycles{2, 6}));
    // The point at 12 is reported as well, although it adds no block.
    EXPECT_EQ(g.count_listing("HYDRAULIC   SUMMARY  ENDS  AT CYCLE"), 3);
    EXPECT_EQ(g.count_listing("THE LAST     2 CYCLES DO NOT FILL A QUALITY TIME STEP AND ARE NOT SUMMARISED"), 1);
    // The short period still ends like a full one, with the scratch file started over at its last
    // cycle.
    EXPECT_EQ(g.scratch_cycles(), (Cycles{12}));
}

TEST(QualitySummary, OptionThreeWritesTheTextForm) {
    Rig g(3, 0, 4, 2, 4, 8);
    g.cycles(8);
    const sm::Summary sum = g.summary();
    EXPECT_FALSE(sum.binary);
    EXPECT_EQ(sum.header.SUMRY, 3);
    EXPECT_EQ(g.block_cycles(), (Cycles{0, 4}));
}

TEST(QualitySummary, SummaryPointsLeaveTheLiveStateAlone) {
    Rig g(2, 0, 4, 2, 4, 8);
    // Needed for the test to mean anything: the summary reads the rounded scratch entries back,
    // and with values of three digits a state overwritten by them would look unchanged.
    g.fine = true;
    g.cycles(4);
    const State& s = g.s;
    // The reference runs no cycles. It only computes the state of cycle 4 by the same formulas, so
    // the tables must match in every bit.
    Rig ref(2, 0, 4, 2, 4, 8);
    ref.fine = true;
    ref.state_at(4);
    EXPECT_TRUE(same_table(s.HEAD, ref.s.HEAD));
    EXPECT_TRUE(same_table(s.VOL, ref.s.VOL));
    EXPECT_TRUE(same_table(s.QINOUT, ref.s.QINOUT));
    EXPECT_TRUE(same_table(s.VEL, ref.s.VEL));
    EXPECT_TRUE(same_table(s.FLOW, ref.s.FLOW));
    EXPECT_TRUE(same_table(s.DEPTH, ref.s.DEPTH));
    EXPECT_TRUE(same_table(s.AREA, ref.s.AREA));
    // The summary itself has the scratch file's three digits.
    EXPECT_FLOAT_EQ(g.summary().blocks[0].segments[0].VOL, 1000.0f);
}

TEST(QualitySummary, CycleNumbersBeyondFiveDigits) {
    Rig g(1, 0, 2, 1, 2, 100004);
    // Starts just below 100000, so the cycle number gains its sixth digit during the run.
    g.restart_from(99996);
    g.cycles(100004);
    EXPECT_EQ(g.block_cycles(), (Cycles{99996, 99998, 100000, 100002}));
    // The number takes six columns here, neither cut to five nor replaced by asterisks.
    EXPECT_EQ(g.lines("SCRATCH.TMP")[0], "100004");
}

TEST(QualitySummary, BinaryRecordsAreFramed) {
    Rig g(1, 0, 4, 2, 4, 4);
    g.cycles(4);
    const std::string b = g.file("SUMRY2.OUT");
    // Copies the bytes out because the offset need not be aligned for a direct 32-bit read.
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    EXPECT_TRUE(sm::is_binary(b));
    // The record length counts the two length words too: 8 header values of 4 bytes and 2 * 4
    // bytes make 40, so the closing word starts at byte 36.
    EXPECT_EQ(i32(0), 40);
    EXPECT_EQ(i32(36), 40);
    // The last record is B3 of the three channels: 20 bytes, its length
    // before and after the three reals.
    ASSERT_GE(b.size(), 20u);
    const std::size_t at = b.size() - 20;
    EXPECT_EQ(i32(at), 20);
    EXPECT_EQ(i32(at + 16), 20);
    float q[3];
    std::memcpy(q, b.data() + at + 4, 12);
    // The mean flows over cycles 0 to 4 are 4 + n, so channel 1 has 5 and channel 3 has 7. They
    // are exact in the binary form, hence the plain comparison.
    EXPECT_EQ(q[0], 5.0f);
    EXPECT_EQ(q[2], 7.0f);
}

// Values of the binary summary against the text one within the text's
// decimals, and the text made from the binary one byte for byte.
TEST(QualitySummary, BinaryAndTextFormsAgree) {
    // The two rigs differ only in the summary option, so any difference between the files comes
    // from their form.
    Rig bin(1, 0, 4, 2, 8, 16), txt(2, 0, 4, 2, 8, 16);
    bin.fine = txt.fine = true;
    bin.cycles(16);
    txt.cycles(16);
    const sm::Summary b = bin.summary(), t = txt.summary();
    ASSERT_TRUE(b.binary);
    ASSERT_FALSE(t.binary);
    const auto& bh = b.header;
    const auto& th = t.header;
    EXPECT_EQ(bh.SUMRY, 1);
    EXPECT_EQ(th.SUMRY, 2);
    EXPECT_EQ(std::tie(bh.NJ, bh.NC, bh.ISUMB, bh.LSTCYC, bh.NODYN), std::tie(th.NJ, th.NC, th.ISUMB, th.LSTCYC, th.NODYN));
    // The tolerances are half a unit of the last printed place: DELT has four decimals, and TZERO
    // below is printed in whole seconds.
    EXPECT_NEAR(bh.DELT, th.DELT, 0.5e-4);
    EXPECT_NEAR(bh.TZERO, th.TZERO, 0.5);
    ASSERT_EQ(bh.channels.size(), th.channels.size());
    for (std::size_t n = 0; n < bh.channels.size(); ++n) {
        EXPECT_NEAR(bh.channels[n].CLEN, th.channels[n].CLEN, 0.5e-4);
        EXPECT_NEAR(bh.channels[n].ROUGH, th.channels[n].ROUGH, 1e-7 * bh.channels[n].ROUGH);
        EXPECT_EQ(bh.channels[n].JEND2, th.channels[n].JEND2);
    }
    ASSERT_EQ(b.blocks.size(), 4u);
    ASSERT_EQ(t.blocks.size(), 4u);
    for (std::size_t k = 0; k < b.blocks.size(); ++k) {
        EXPECT_EQ(b.blocks[k].cycle, t.blocks[k].cycle);
        for (std::size_t j = 0; j < 3; ++j) {
            const auto& x = b.blocks[k].segments[j];
            const auto& y = t.blocks[k].segments[j];
            // Half a unit of the fifth decimal, plus a relative part for the rounding of 32-bit
            // values, which outweighs the decimals once the numbers are large.
            for (auto [u, v] : {std::pair{x.VOL, y.VOL}, {x.QJAVG, y.QJAVG}, {x.SEGFLO, y.SEGFLO},
                                {x.SEGDEP, y.SEGDEP}, {x.SEGVEL, y.SEGVEL}})
                EXPECT_NEAR(u, v, 0.5e-5 + 1e-7 * std::fabs(u)) << "block " << k << " junction " << j + 1;
        }
        for (std::size_t n = 0; n < 3; ++n)
            EXPECT_NEAR(b.blocks[k].QAVG[n], t.blocks[k].QAVG[n], 0.5e-5 + 1e-7 * std::fabs(b.blocks[k].QAVG[n]));
    }

    const auto made = bin.dir / "MADE.TXT";
    sm::write_summary_file(b, made.string(), false);
    // Stricter than the tolerances above: the binary must keep enough of each value to round to
    // the same digits, and the option in the header must turn from 1 to 2.
    EXPECT_EQ(read_file(made), txt.file("SUMRY2.OUT"));
    // And back: the binary made from the text holds the text's values.
    const auto back = bin.dir / "BACK.BIN";
    sm::write_summary_file(t, back.string(), true);
    const sm::Summary bb = sm::read_summary(back.string());
    EXPECT_TRUE(bb.binary);
    EXPECT_EQ(bb.header.SUMRY, 1);
    // Exact equality holds, as the value read from the text is stored in binary without another
    // rounding.
    EXPECT_EQ(bb.blocks[3].QAVG[2], t.blocks[3].QAVG[2]);
    EXPECT_EQ(bb.header.variable_flows[0].QVF, t.header.variable_flows[0].QVF);
}

TEST(QualityReader, RefusesDamagedFilesWithThePlace) {
    Rig g(2, 0, 4, 2, 4, 4);
    g.cycles(4);
    std::string text = g.file("SUMRY2.OUT");
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string starred = text;
    // Overwrites the whole ten-column DELT field, columns 16 to 25. Replacing a different width
    // would shift the later fields and change which one is reported.
    starred.replace(starred.find("   60.0000"), 10, "**********");
    // The third case cuts into the final record. The last announces a record of 40 bytes
    // (hexadecimal 28) but has only 12 in all; its length is given explicitly because the literal
    // contains zero bytes.
    const Case cases[] = {
        {"", "the file is empty"},
        {starred, "line 1, columns 16-25 (H1 (run), DELT): the value did not fit its field"},
        {text.substr(0, text.size() - 30), "the file ends inside this line (it has no line end)"},
        {std::string("\x28\0\0\0", 4) + std::string(8, '\0'), "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
        try {
            sm::parse_summary(c.bytes, "S.OUT");
            // Reached only when the parser accepts the bytes. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const sm::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The Python package (rivnet.read_summary, through the compiled module)
// reads both forms to the values the C++ reader gives, every table in its
// place.
TEST(QualityReader, PythonModuleAgrees) {
    const std::filesystem::path package = std::filesystem::path(RIVNET_EXE).parent_path() / "python";
    bool built = false;
    std::error_code ec;
    // With an error code the iterator does not throw on a missing directory but comes out empty,
    // so built stays false and the test is skipped.
    for (const auto& e : std::filesystem::directory_iterator(package / "rivnet", ec))
        built |= e.path().filename().string().starts_with("_rivnet");
    if (!built || std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the Python module is not built";
    Rig bin(1, 0, 4, 2, 8, 16), txt(2, 0, 4, 2, 8, 16);
    bin.fine = txt.fine = true;
    bin.cycles(16);
    txt.cycles(16);
    // Writes each number of a summary on a line of its own, in a fixed order. The Python script
    // below has to follow the same order and the same %.7g format, so a change to one needs the
    // same change in the other.
    auto canonical = [](const sm::Summary& s) {
        std::string out;
        char buf[64];
        auto num = [&](double v) {
            std::snprintf(buf, sizeof buf, "%.7g\n", v);
            out += buf;
        };
        const auto& h = s.header;
        for (double v : {double(h.NJ), double(h.NC), double(h.DELT), double(h.ISUMB), double(h.LSTCYC),
                         double(h.SUMRY), double(h.NODYN), double(h.TZERO)})
            num(v);
        for (const auto& c : h.channels)
            for (double v : {double(c.CLEN), double(c.WIDTH), double(c.ROUGH), double(c.JEND1), double(c.JEND2)}) num(v);
        for (const auto& j : h.junctions) {
            num(j.SURF);
            for (int k : j.JCHAN) num(k);
        }
        for (const auto& f : h.constant_flows) num(f.JCF), num(f.QCF);
        for (const auto& f : h.variable_flows) {
            num(f.JVF), num(f.NPVF);
            for (int i = 0; i < f.NPVF; ++i) num(f.ITVF[i]), num(f.QVF[i]);
        }
        for (const auto& b : s.blocks) {
            num(b.cycle);
            for (const auto& g : b.segments)
                for (double v : {double(g.VOL), double(g.QJAVG), double(g.SEGFLO), double(g.SEGDEP), double(g.SEGVEL)}) num(v);
            for (float q : b.QAVG) num(q);
        }
        return out;
    };
    const std::string script =
        "import sys, struct\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import rivnet\n"
        "s = rivnet.read_summary(sys.argv[2])\n"
        "f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
        "out = []\n"
        "num = lambda v: out.append('%.7g' % f32(float(v)))\n"
        "h = s.header\n"
        "for k in ('NJ', 'NC', 'DELT', 'ISUMB', 'LSTCYC', 'SUMRY', 'NODYN', 'TZERO'): num(h[k])\n"
        "for n in range(h['NC']):\n"
        "    for v in (s.CLEN[n], s.WIDTH[n], s.ROUGH[n], s.JEND[n, 0], s.JEND[n, 1]): num(v)\n"
        "for j in range(h['NJ']):\n"
        "    num(s.SURF[j])\n"
        "    for k in s.JCHAN[j]: num(k)\n"
        "for j, q in zip(s.JCF, s.QCF): num(j); num(q)\n"
        "for f in s.variable_flows:\n"
        "    num(f['JVF']); num(len(f['ITVF']))\n"
        "    for t, q in zip(f['ITVF'], f['QVF']): num(t); num(q)\n"
        "for b in range(len(s.cycle)):\n"
        "    num(s.cycle[b])\n"
        "    for j in range(h['NJ']):\n"
        "        for name in ('VOL', 'QJAVG', 'SEGFLO', 'SEGDEP', 'SEGVEL'): num(getattr(s, name)[b, j])\n"
        "    for q in s.QAVG[b]: num(q)\n"
        "open(sys.argv[3], 'w').write(''.join(x + '\\n' for x in out))\n";
    write_file(bin.dir / "canon.py", script);
    for (Rig* g : {&bin, &txt}) {
        g->file("SUMRY2.OUT");   // written out
        const auto sumfile = g->dir / "SUMRY2.OUT";
        const auto outfile = g->dir / "PY.TXT";
        const std::string cmd = "/usr/bin/python3 " + (bin.dir / "canon.py").string() + " " + package.string() + " " +
                                sumfile.string() + " " + outfile.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // Each file is checked against the C++ reading of that same file. The two forms are not
        // compared with each other, since the text one has fewer digits.
        EXPECT_EQ(read_file(outfile), canonical(sm::read_summary(sumfile.string())))
            << (g == &bin ? "binary" : "text");
    }
}

// The rivnet-summary program beside the model's executable.
TEST(QualityReader, SummaryProgramDescribesAndConverts) {
    const auto tool = std::filesystem::path(RIVNET_EXE).parent_path() / "tools" / "rivnet-summary";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "rivnet-summary not built";
    Rig g(2, 0, 4, 2, 8, 16);
    g.fine = true;
    g.cycles(16);
    const std::string text = g.file("SUMRY2.OUT");
    const auto sum = g.dir / "SUMRY2.OUT", bin = g.dir / "S.BIN", back = g.dir / "S.TXT", said = g.dir / "SAID";
    // Both output streams go to the file SAID, which each call overwrites, so it has to be read
    // before the next run.
    auto run = [&](const std::string& args) {
        return std::system((tool.string() + " " + args + " >" + said.string() + " 2>&1").c_str());
    };
    EXPECT_EQ(run("--to-binary " + sum.string() + " " + bin.string()), 0);
    EXPECT_TRUE(sm::is_binary(read_file(bin)));
    EXPECT_EQ(run("--to-text " + bin.string() + " " + back.string()), 0);
    // Going from text to binary and back must reproduce the file byte for byte.
    EXPECT_EQ(read_file(back), text);
    EXPECT_EQ(run(bin.string()), 0);
    const std::string description = read_file(said);
    EXPECT_NE(description.find("binary hydraulic summary"), std::string::npos) << description;
    EXPECT_NE(description.find("3 junctions, 3 channels"), std::string::npos) << description;
    // The last block starts at cycle 12, but the range runs to its end, 12 + 4 = 16.
    EXPECT_NE(description.find("blocks             4, cycles 0 to 16"), std::string::npos) << description;
    EXPECT_NE(run((g.dir / "NONE").string()), 0);
    EXPECT_NE(read_file(said).find("NONE: the file cannot be opened"), std::string::npos);
    // The option without its file names must be refused.
    EXPECT_NE(run("--to-text"), 0);
}

// ---- The dump file ----------------------------------------------------

TEST(QualityDump, HeaderAndSnapshotRecords) {
    Rig g(0, 0, 4, 2, 4, 8);
    std::FILE* screen = std::tmpfile();
    // The rig starts out quiet; both switches are turned back on so that the time message reaches
    // the screen, here a temporary file.
    g.run->opt.quiet = false;
    g.run->io.set_quiet(false);
    g.run->io.set_screen(screen);
    State& s = g.s;
    s.TZERO = 12.0f * 3600.0f;
    s.TEND = 36.0f * 3600.0f;
    s.TIMEH = 30.0f;
    s.HEAD[1] = 1.5f;
    s.SEGDEP[1] = 2.25f;
    s.SEGFLO[1] = -0.000125f;
    s.SEGDIR[1] = 180.0001f;
    s.SEGVEL[1] = 0.456f;
    s.SEGTYP = 1;
    RIVDUM(*g.run);
    s.TIMEH = 36.0f;
    RIVDUM(*g.run);
    const auto l = g.lines("RUN.DMP");
    // The 22 heading records are written once, then 12 for each snapshot: three junctions of 4
    // records. A second heading would break this count.
    ASSERT_EQ(l.size(), 22u + 2 * 12u);
    EXPECT_EQ(l[0], "    1");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "    0.50       1.5000");
    EXPECT_EQ(l[3], "    3");
    const char* names[] = {"Head", "Depth", "Flow", "Flow Dir.", "Velocity", "Seg Type"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l[4 + i], names[i]);
    for (int i = 10; i < 22; ++i) EXPECT_EQ(l[i], "");
    EXPECT_EQ(l[22], "     1      1.2500");
    // Only junction 1 had values set by hand. The 6 named values come first, with 0.456 shown as
    // 0.46, and the next two records fill up with 10 zeros.
    EXPECT_EQ(l[23], "  0.150E+01  0.225E+01 -0.125E-03  0.180E+03      0.46         1");
    EXPECT_EQ(l[24], "  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00");
    EXPECT_EQ(l[25], "  0.000E+00  0.000E+00  0.000E+00  0.000E+00");
    EXPECT_EQ(l[26], "     2      1.2500");
    // Record 34 is 22 + 12, the start of the second snapshot, at 36 hours or 1.5 days.
    EXPECT_EQ(l[34], "     1      1.5000");
    EXPECT_EQ(s.TDAYS, 1.5f);
    // The text must leave the model's buffers and then those of the C stream before the file is
    // rewound and read.
    g.run->io.flush_all();
    std::fflush(screen);
    std::rewind(screen);
    std::string shown;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, screen)) > 0) shown.append(buf, n);
    std::fclose(screen);
    EXPECT_NE(shown.find(std::string(27, ' ') + "Simulation Time is    1.25"), std::string::npos);
    EXPECT_NE(shown.find("Simulation Time is    1.50"), std::string::npos);
}

}  // namespace
}  // namespace rivnet::test

// ---- Whole runs ---------------------------------------------------------

namespace rivnet::test {
namespace {

namespace sm = rivnet::summary;

// Three junctions in a loop with a tide at junction 1 and a river at
// junction 3, from day 1 12:00 to day 2 12:00 in steps of 300 s (288
// cycles); printouts every 2 hours, summary periods of 4 hours of quality
// steps of 1 hour sampled every 3 cycles.
std::vector<std::string> loop_deck(int sumry) {
    Deck d;
    d.title1 = "QUALITY INTERFACE RUN";
    d.title2 = "THREE JUNCTIONS IN A LOOP";
    d.ctl = control(3, 3, 0, 300, 0, 1, 12, 0, 2, 12, 0);
    d.out = output(0, 2, 3);
    d.print_list = {Card().i(5, 1).i(5, 2).i(5, 3)};
    // The period is 4 hours, a quality step is 12 cycles of 300 s, or 1 hour, and every third
    // cycle is sampled, so a block has five entries.
    d.sum = test::summary(sumry, 1, 12, 0, 4, 12, 3);
    d.junctions = {junction(1, 0, 2000000, 0, {1, 3}), junction(2, 0, 1000000, 0, {1, 2}),
                   junction(3, 0, 800000, 0, {2, 3})};
    d.channels = {channel(1, 5000, 200, 5, 45, 0.025, 0, 1, 2), channel(2, 4000, 150, 4, 90, 0.030, 0, 2, 3),
                  channel(3, 6000, 100, 3, -30, 0.030, 0, 1, 3)};
    // The river is given as a flow of -20 at junction 3, negative for water coming in.
    d.constant = {Card().i(5, 1), Card().i(10, 3).t(10, "-20.")};
    d.forcing = tide_and_wind();
    return d.lines();
}

TEST(QualityRun, SummaryPointsDoNotChangeTheRun) {
    // The run without a summary is the reference for both others.
    const DeckRun none = run_deck(loop_deck(0));
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_FALSE(none.has("SUMRY2.OUT"));
    const DeckRun bin = run_deck(loop_deck(1));
    const DeckRun txt = run_deck(loop_deck(2));
    for (const DeckRun* d : {&bin, &txt}) {
        ASSERT_EQ(d->status, 0) << d->err;
        // The end state and every dump snapshot are those of the run
        // without a summary.
        EXPECT_EQ(d->file("RESTART.OUT"), none.file("RESTART.OUT"));
        EXPECT_EQ(d->dump, none.dump);
        const sm::Summary s = sm::read_summary((d->dir / "SUMRY2.OUT").string());
        // 288 cycles in steps of 12 make 24 blocks. The header below names cycle 48, the end of
        // the first 4-hour period.
        ASSERT_EQ(s.blocks.size(), 24u);
        for (std::size_t b = 0; b < s.blocks.size(); ++b) EXPECT_EQ(s.blocks[b].cycle, static_cast<int>(12 * b));
        EXPECT_EQ(s.header.LSTCYC, 48);
    }
    // The text made from the binary summary is the text summary, byte for byte.
    const auto made = bin.dir / "MADE.OUT";
    sm::write_summary_file(sm::read_summary((bin.dir / "SUMRY2.OUT").string()), made.string(), false);
    EXPECT_EQ(read_file(made), txt.file("SUMRY2.OUT"));
}

TEST(QualityRun, DumpOfARunFromHour12ToHour36) {
    const DeckRun d = run_deck(loop_deck(0));
    ASSERT_EQ(d.status, 0) << d.err;
    const auto l = records(d.dump);
    ASSERT_GT(l.size(), 22u);
    EXPECT_EQ(l[2], "    0.50       1.5000");
    EXPECT_EQ(l[3], "    3");
    ASSERT_EQ((l.size() - 22) % 12, 0u);
    // Printouts at cycle 1 and every 24 cycles after it.
    EXPECT_EQ((l.size() - 22) / 12, 13u);
    // Cycle 1 ends 300 s after noon: 0.5 + 300 / 86400 = 0.5035 days. Junction 3 follows two
    // blocks of 4 records later.
    EXPECT_EQ(l[22], "     1      0.5035");
    EXPECT_EQ(l[22 + 4 * 2], "     3      0.5035");
    // The last snapshot starts 12 records before the end and has the end time of the run, 1.5
    // days.
    EXPECT_EQ(l[l.size() - 12], "     1      1.5000");
}

}  // namespace
}  // namespace rivnet::test

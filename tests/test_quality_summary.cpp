// Quality-model interface: the scratch file schedule and the hydraulic
// summary file in both forms, on a hand-driven cycle loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tools/summary_convert.h"
#include "tests/test_quality_support.h"

namespace rivnet::test {
namespace {

using namespace test::qual;

// ---- The scratch file and the summary on a hand-driven cycle loop --------

TEST(QualityScratch, EntriesOfASummaryPeriod) {
    // NODYN 4, NSKIP 2, NSPAN 4, summary from cycle 0.
    Rig g(2, 0, 4, 2, 4, 8);
    // Sampling every 2 cycles from 0 has given entries 0 and 2 by now. An entry takes 7 records,
    // the first of them the cycle number, hence 14.
    g.cycles(3);
    EXPECT_EQ(g.scratch_cycles(), (Cycles{0, 2}));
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
    EXPECT_EQ(g.lines("SCRATCH.TMP").size(), 7u);
    EXPECT_EQ(g.lines("SCRATCH.TMP")[0], "    4");
    // Values on the scratch file keep three digits, which limits the precision of everything
    // averaged from it.
    EXPECT_EQ(g.lines("SCRATCH.TMP")[1], "    0.125E+01    0.104E+04    0.200E+01");
}

// With a summary, an entry is made every NSKIP cycles from ISUMB on. At a summary point, each
// NSPAN cycles later, the file starts over with the entry of that cycle: from cycle 10 the entries
// 10 and 12 give way to 14 alone. Without a summary only the entries at the points themselves
// remain.
TEST(QualityScratch, ScheduleOfEntriesAndSummaryPoints) {
    struct Case {
        const char* what;
        int sumry, isumb, nodyn, nskip, nspan, ncyc, run_to;
        Cycles scratch;   // cycle records on the scratch file after cycle run_to
    };
    const Case cases[] = {
        {"period from cycle 10", 2, 10, 4, 2, 4, 16, 13, {10, 12}},
        {"after its summary point", 2, 10, 4, 2, 4, 16, 14, {14}},
        {"no summary: only the summary-point entry", 0, 0, 4, 2, 4, 16, 7, {4}},
        {"no summary, before the first point", 0, 0, 4, 2, 8, 16, 7, {0}},
        {"option 3 samples as 1 and 2", 3, 0, 4, 1, 8, 16, 3, {0, 1, 2, 3}},
        {"summary later than the start, no initial entry", 1, 6, 2, 1, 4, 16, 7, {6, 7}},
    };
    for (const Case& c : cases) {
        // Each case needs its own Rig, since the cycle loop and the scratch file carry state from
        // one call of cycles to the next.
        Rig g(c.sumry, c.isumb, c.nodyn, c.nskip, c.nspan, c.ncyc);
        g.cycles(c.run_to);
        EXPECT_EQ(g.scratch_cycles(), c.scratch) << c.what;
    }
}

// The ISUMB of 0 given to the Rig is replaced by the restart cycle, and the periods count from
// there: the first point is 120 + 8 = 128, which closes the blocks 120 and 124.
TEST(QualityScratch, RestartRunStartsWithTheRestartCycle) {
    Rig g(2, 0, 4, 2, 8, 136);
    g.restart_from(120);
    g.cycles(122);
    EXPECT_EQ(g.scratch_cycles(), (Cycles{120, 122}));
    g.cycles(128);
    EXPECT_EQ(g.block_cycles(), (Cycles{120, 124}));
    EXPECT_EQ(g.summary().header.ISUMB, 120);
    // LSTCYC is the end of the first period, not of the run, which would go on to 136.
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
    // The header is not rewritten at the second call, so LSTCYC stays 8 although the blocks reach
    // cycle 16.
    EXPECT_EQ(sum.header.LSTCYC, 8);
    EXPECT_EQ(sum.header.SUMRY, 2);
    EXPECT_EQ(g.count_listing("HYDRAULIC   SUMMARY  ENDS  AT CYCLE"), 2);
    EXPECT_EQ(g.count_listing("DO NOT FILL"), 0);
    // After the last point NSNEXT stands at the end of the run and not one period further, at 24.
    EXPECT_EQ(g.s.NSNEXT, 16);
    // The first block starts from the instantaneous state of cycle 0; the
    // second from the averages over the first.
    EXPECT_FLOAT_EQ(sum.blocks[0].segments[1].QJAVG, -4.0f);
    // The entries 0, 2 and 4 hold -4, -2 and 0 for junction 2, whose trapezoidal mean is -2.
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].QJAVG, -4.0f + 2.0f);
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].VOL, 2040.0f);
    // The depth of a block is its volume over the surface of the junction, here 10000.
    EXPECT_FLOAT_EQ(sum.blocks[1].segments[1].SEGDEP, 2040.0f / 10000.0f);
}

// Compares records character by character, so any change of a width, a decimal or a blank record
// shows up here. Other programs read the file by columns.
TEST(QualitySummary, HeaderAndListingNoteAsWritten) {
    Rig g(2, 0, 4, 2, 8, 8);
    g.cycles(8);
    const auto l = g.lines("SUMRY2.OUT");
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
    // Only the first 17 records are compared, up to junction 1 of the first block; its depth of
    // 0.20000 is the volume 1000 over the surface 5000. The summary goes on after them, so more
    // records are allowed.
    ASSERT_GE(l.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << "record " << i + 1;
    const auto listing = g.lines("RUN.OUT");
    const std::vector<std::string> note = {
        "", "",
        "                                        HYDRAULIC   SUMMARY BEGINS AT CYCLE     0", "",
        "                                        HYDRAULIC   SUMMARY  ENDS  AT CYCLE     8", "",
        "                                        LENGTH OF A HYDRAULIC TIME STEP =   60.00  SECONDS", "",
        "                                        NUMBER OF HYDRAULIC TIME STEPS",
        "                                        PER QUALITY TIME STEP (NODYN)      =       4", "",
        "                                        LENGTH OF A QUALITY TIME STEP   =    0.07 HOURS",
    };
    // The whole listing is compared, so nothing else may be written to it in these 8 cycles. The
    // quality step is 4 * 60 s = 240 s, which rounds to 0.07 hours.
    EXPECT_EQ(listing, note);
}

// Sampling every cycle puts 151 entries, 0 to 150, into a single block. The mean of 2c + n over
// them is 150 + n.
TEST(QualitySummary, BlocksOfMoreThanAHundredEntries) {
    Rig g(2, 0, 150, 1, 150, 150);
    g.cycles(150);
    const sm::Summary sum = g.summary();
    ASSERT_EQ(sum.blocks.size(), 1u);
    for (int n = 1; n <= 3; ++n) EXPECT_FLOAT_EQ(sum.blocks[0].QAVG[n - 1], 150.0f + n);
}

// The first point would be 10 + 8 = 18, after the last cycle 16. Neither the summary file nor any
// note in the listing may then appear.
TEST(QualitySummary, NothingWhenTheFirstSummaryPointLiesPastTheEnd) {
    Rig g(2, 10, 4, 2, 8, 16);
    g.cycles(16);
    EXPECT_FALSE(std::filesystem::exists(g.dir / "SUMRY2.OUT"));
    EXPECT_EQ(g.count_listing("SUMMARY"), 0);
}

TEST(QualitySummary, ShortLastPeriodHoldsWholeQualityStepsOnly) {
    // From cycle 2 in periods of 4: points at 6 and 10, then at 12 with
    // only two cycles since the last one.
    Rig g(2, 2, 4, 2, 4, 12);
    g.cycles(12);
    EXPECT_EQ(g.block_cycles(), (Cycles{2, 6}));
    // The point at cycle 12 still gets its note in the listing and restarts the scratch file,
    // though it adds no block: the 2 cycles since 10 are fewer than NODYN 4.
    EXPECT_EQ(g.count_listing("HYDRAULIC   SUMMARY  ENDS  AT CYCLE"), 3);
    EXPECT_EQ(g.count_listing("THE LAST     2 CYCLES DO NOT FILL A QUALITY TIME STEP AND ARE NOT SUMMARISED"), 1);
    EXPECT_EQ(g.scratch_cycles(), (Cycles{12}));
}

TEST(QualitySummary, OptionThreeWritesTheTextForm) {
    Rig g(3, 0, 4, 2, 4, 8);
    g.cycles(8);
    const sm::Summary sum = g.summary();
    EXPECT_FALSE(sum.binary);
    // The header keeps the option as given, 3, even though the form is the same text as for option
    // 2.
    EXPECT_EQ(sum.header.SUMRY, 3);
    EXPECT_EQ(g.block_cycles(), (Cycles{0, 4}));
}

// A summary point works on values read back from the scratch file. The test compares the live
// tables with those of a second Rig put straight into cycle 4, which has made no summary.
TEST(QualitySummary, SummaryPointsLeaveTheLiveStateAlone) {
    Rig g(2, 0, 4, 2, 4, 8);
    // The state needs digits beyond the three of the scratch file; otherwise tables overwritten
    // with the values read back could still compare equal.
    g.fine = true;
    g.cycles(4);
    const State& s = g.s;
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
    g.restart_from(99996);
    g.cycles(100004);
    EXPECT_EQ(g.block_cycles(), (Cycles{99996, 99998, 100000, 100002}));
    // The cycle number normally fills five columns, as in "    4", and takes a sixth here instead
    // of losing a digit.
    EXPECT_EQ(g.lines("SCRATCH.TMP")[0], "100004");
}

TEST(QualitySummary, BinaryRecordsAreFramed) {
    Rig g(1, 0, 4, 2, 4, 4);
    g.cycles(4);
    const std::string b = g.file("SUMRY2.OUT");
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    EXPECT_TRUE(sm::is_binary(b));
    // The length before and after each record counts the two length words themselves: the eight
    // header values take 32 bytes, and with 4 + 4 that makes 40, so the closing word is at offset
    // 36.
    EXPECT_EQ(i32(0), 40);
    EXPECT_EQ(i32(36), 40);
    // The last record is B3 of the three channels: 20 bytes, its length
    // before and after the three reals.
    ASSERT_GE(b.size(), 20u);
    const std::size_t at = b.size() - 20;
    EXPECT_EQ(i32(at), 20);
    EXPECT_EQ(i32(at + 16), 20);
    float q[3];
    // Copied out byte by byte because the reals need not be aligned within the string. The values
    // are 4 + n for channels 1 and 3.
    std::memcpy(q, b.data() + at + 4, 12);
    EXPECT_EQ(q[0], 5.0f);
    EXPECT_EQ(q[2], 7.0f);
}

// Values of the binary summary against the text one within the text's
// decimals, and the text made from the binary one byte for byte.
TEST(QualitySummary, BinaryAndTextFormsAgree) {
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
    // SUMRY is left out of this comparison because it tells the two forms apart.
    EXPECT_EQ(std::tie(bh.NJ, bh.NC, bh.ISUMB, bh.LSTCYC, bh.NODYN), std::tie(th.NJ, th.NC, th.ISUMB, th.LSTCYC, th.NODYN));
    // The tolerances are half a unit of the last decimal in the text: DELT has four decimals,
    // TZERO none.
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
            // Half a unit of the fifth decimal, plus a share relative to the value for the
            // rounding of large 32-bit numbers.
            for (auto [u, v] : {std::pair{x.VOL, y.VOL}, {x.QJAVG, y.QJAVG}, {x.SEGFLO, y.SEGFLO},
                                {x.SEGDEP, y.SEGDEP}, {x.SEGVEL, y.SEGVEL}})
                EXPECT_NEAR(u, v, 0.5e-5 + 1e-7 * std::fabs(u)) << "block " << k << " junction " << j + 1;
        }
        for (std::size_t n = 0; n < 3; ++n)
            EXPECT_NEAR(b.blocks[k].QAVG[n], t.blocks[k].QAVG[n], 0.5e-5 + 1e-7 * std::fabs(b.blocks[k].QAVG[n]));
    }

    const auto made = bin.dir / "MADE.TXT";
    sm::write_summary_file(b, made.string(), false);
    // The header of b says SUMRY 1 and the text file says 2, so the writer has to set the option
    // from the form it writes.
    EXPECT_EQ(read_file(made), txt.file("SUMRY2.OUT"));
    // And back: the binary made from the text holds the text's values.
    const auto back = bin.dir / "BACK.BIN";
    // The last argument picks the form, true for binary. The values are compared with t and not
    // with b, since the digits the text dropped cannot come back.
    sm::write_summary_file(t, back.string(), true);
    const sm::Summary bb = sm::read_summary(back.string());
    EXPECT_TRUE(bb.binary);
    EXPECT_EQ(bb.header.SUMRY, 1);
    EXPECT_EQ(bb.blocks[3].QAVG[2], t.blocks[3].QAVG[2]);
    EXPECT_EQ(bb.header.variable_flows[0].QVF, t.header.variable_flows[0].QVF);
}

}  // namespace
}  // namespace rivnet::test

// Quality-model interface in whole runs: the summary points leave the run
// alone, and the dump of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quality/quality.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"
#include "tools/summary_convert.h"
#include "tools/summary_reader.h"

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
    d.sum = test::summary(sumry, 1, 12, 0, 4, 12, 3);
    d.junctions = {junction(1, 0, 2000000, 0, {1, 3}), junction(2, 0, 1000000, 0, {1, 2}),
                   junction(3, 0, 800000, 0, {2, 3})};
    d.channels = {channel(1, 5000, 200, 5, 45, 0.025, 0, 1, 2), channel(2, 4000, 150, 4, 90, 0.030, 0, 2, 3),
                  channel(3, 6000, 100, 3, -30, 0.030, 0, 1, 3)};
    d.constant = {Card().i(5, 1), Card().i(10, 3).t(10, "-20.")};
    d.forcing = tide_and_wind();
    return d.lines();
}

TEST(QualityRun, SummaryPointsDoNotChangeTheRun) {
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
    EXPECT_EQ(l[22], "     1      0.5035");
    EXPECT_EQ(l[22 + 4 * 2], "     3      0.5035");
    EXPECT_EQ(l[l.size() - 12], "     1      1.5000");
}

}  // namespace
}  // namespace rivnet::test

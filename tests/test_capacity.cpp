// Networks beyond the program's own capacity of 200 junctions and 200
// channels: the capacity chosen for a run, tables that follow the network,
// numbers too wide for their listing fields, and a generated delta of
// 20,000 junctions run to the end, read back and continued by a restart run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/widen.h"
#include "rivnet/simulation.h"
#include "tests/harness.h"
#include "tests/test_network_support.h"
#include "tools/summary_reader.h"

namespace rivnet::test {
namespace {

const std::string SRC = RIVNET_SOURCE_DIR;

// The input groups of a ring of nj junctions (junction j entered by
// channels j-1 and j, or the last channel) whose control card says nj
// junctions and nc channels; cards for min(nj, nc) channels, the last
// closing the ring.
net::Deck ring(int nj, int nc) {
    net::Deck d;
    d.ctl = net::control(nj, nc, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    d.junctions.clear();
    d.channels.clear();
    const int n = std::min(nj, nc);
    for (int j = 1; j <= nj; ++j)
        d.junctions.push_back(net::junction(j, 1, 10000, 0, {j == 1 ? n : std::min(j - 1, n), std::min(j, n)}));
    for (int c = 1; c <= n; ++c)
        d.channels.push_back(net::channel(c, 1000, 40, 2.5, 0, 0.025, 0, c, c == n ? 1 : c + 1));
    return d;
}

TEST(Capacity, TheRunsCapacityIsTheLimitWithTheSameRefusal) {
    const std::string J = "ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY";
    const std::string C = "ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY";
    struct Case {
        int max_j, max_c, nj, nc;
        std::string refusal;   // "" = accepted
    } cases[] = {
        {0, 0, 200, 200, ""},        {0, 0, 201, 200, J},         {0, 0, 200, 201, C},
        {300, 300, 300, 300, ""},    {300, 300, 301, 300, J},     {300, 300, 300, 301, C},
        {300, 0, 250, 201, C},       {0, 300, 201, 250, J},       {150, 150, 151, 151, J},
        {MAX_CAPACITY, 300, 250, 250, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.nj) + " junctions, " + std::to_string(k.nc) + " channels, capacity " +
                     std::to_string(k.max_j) + "/" + std::to_string(k.max_c));
        net::Deck d = ring(k.nj, k.nc);
        net::Reading in(d);
        in.r.opt.max_junctions = k.max_j;
        in.r.opt.max_channels = k.max_c;
        const bool ok = in.all();
        if (k.refusal.empty()) {
            ASSERT_TRUE(ok) << in.message;
            // The tables follow the network, never below the program's own capacity.
            EXPECT_EQ(in.r.s.junction_slots(), std::max(MAXJ, k.nj));
            EXPECT_EQ(in.r.s.channel_slots(), std::max(MAXC, k.nc));
            EXPECT_EQ(in.r.s.JCHAN[k.nj][1], k.nj - 1);
            EXPECT_EQ(in.r.s.JEND[k.nc][2], 1);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(in.code, Exit::InputError);
            // The refusal names the program-control card, which gives the count.
            EXPECT_EQ(in.message, (in.dir / "DECK.DAT").string() + ", line 4: " + k.refusal);
            const auto l = in.listing();
            ASSERT_FALSE(l.empty());
            EXPECT_EQ(l.back(), k.refusal);
        }
    }
}

// Each case: a layout, the values given to fitting(), and the record written
// with those values as the items.
TEST(Capacity, IntegerFieldsGrowOnlyForNumbersThatDoNotFit) {
    struct Case {
        const char* layout;
        std::vector<long long> values;
        std::string want;
    } cases[] = {
        {"(27X,I3,9X,F8.4)", {12}, std::string(28, ' ') + "12           1.0000"},
        {"(27X,I3,9X,F8.4)", {1234}, std::string(26, ' ') + "1234           1.0000"},
        {"(27X,I3,9X,F8.4)", {20000}, std::string(25, ' ') + "20000           1.0000"},
        {"(27X,I3,9X,F8.4)", {-12}, std::string(27, ' ') + "-12           1.0000"},
        {"(27X,I3,9X,F8.4)", {-120}, std::string(26, ' ') + "-120           1.0000"},
        // A value of 0 keeps the field: the number is shown as the layout shows it.
        {"(27X,I3,9X,F8.4)", {0}, std::string(27, ' ') + "***           1.0000"},
        // No blanks before the field: the record grows.
        {"(' CHANNEL ',I3,' X',F8.4)", {54321}, " CHANNEL 54321 X  1.0000"},
        // The blanks before a field keep at least one column.
        {"(1X,I3,F8.4)", {98765}, " 98765  1.0000"},
        // Fields widen independently; repeated fields are not counted.
        {"(5X,I3,5X,I3,2I2,F8.4)", {7, 4321}, "       7    4321 1 1  1.0000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.layout) + " " + std::to_string(k.values[0]));
        const WideningLayout L(k.layout);
        const auto dir = fresh_dir("widen");
        Units io;
        io.open(U_LISTING, (dir / "W.OUT").string(), Status::Unknown, Form::Text);
        std::string sink;
        io.copy_records(U_LISTING, &sink);
        {
            const Layout* chosen = nullptr;
            switch (k.values.size()) {
                case 1: chosen = &L.fitting({k.values[0]}); break;
                default: chosen = &L.fitting({k.values[0], k.values[1]}); break;
            }
            Writer w = io.write(U_LISTING, *chosen);
            w << static_cast<int>(k.values[0] == 0 ? 1234 : k.values[0]);
            if (k.values.size() > 1) w << static_cast<int>(k.values[1]) << 1 << 1;
            w << 1.0f;
            w.done();
        }
        io.close_all(true);
        EXPECT_EQ(sink, k.want + "\n");
    }
}

// The example decks, run with and without a large capacity, write the same
// files byte for byte.
TEST(Capacity, ASmallDeckWritesTheSameFilesUnderALargeCapacity) {
    for (const char* deck : {"estuary/ESTUARY.DAT", "tide-table/TIDETAB.DAT", "fitted-tide/FITTED.DAT"}) {
        SCOPED_TRACE(deck);
        const auto lines = records(read_file(SRC + "/examples/" + deck));
        const DeckRun plain = run_deck(lines);
        Options big;
        big.max_junctions = 50000;
        big.max_channels = 50000;
        const DeckRun wide = run_deck(lines, {}, big);
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(wide.status, 0) << wide.err;
        EXPECT_TRUE(plain.listing == wide.listing);
        EXPECT_TRUE(plain.dump == wide.dump);
        for (const char* f : {"RESTART.OUT", "SCRATCH.TMP", "SUMRY2.OUT"}) {
            EXPECT_EQ(plain.has(f), wide.has(f)) << f;
            EXPECT_TRUE(plain.file(f) == wide.file(f)) << f;
        }
    }
}

// ---- Generated deltas (bench/gen_delta.py, as a user would make them) ----

bool have_python() { return std::system("/usr/bin/python3 -c 'import argparse' >/dev/null 2>&1") == 0; }

void gen_delta(const std::filesystem::path& out, const std::string& args) {
    const std::string cmd = "/usr/bin/python3 " + SRC + "/bench/gen_delta.py " + out.string() + " " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Runs the program on `deck` in its directory; returns the exit status.
int run_program(const std::filesystem::path& deck, const std::string& options) {
    const std::string cmd = "cd " + deck.parent_path().string() + " && " + RIVNET_EXE + " -q " + options + " " +
                            deck.filename().string() + " >/dev/null 2>ERR.TXT";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A delta just over the program's own capacity, run whole: every table the
// run touches must have followed the network (the sanitizer build sees any
// table left at 200).
TEST(Capacity, ADeltaOfThreeHundredJunctionsRunsWhole) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    const auto dir = fresh_dir("delta300");
    gen_delta(dir / "D.DAT", "--junctions 300 --channels 306 --cycles 8 --print --sumry 2");
    ASSERT_EQ(run_program(dir / "D.DAT", ""), 2);
    EXPECT_NE(read_file(dir / "ERR.TXT").find("ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY"), std::string::npos);
    ASSERT_EQ(run_program(dir / "D.DAT", "--max-junctions 300 --max-channels 306"), 0) << read_file(dir / "ERR.TXT");
    EXPECT_NE(read_file(dir / "D.OUT").find("END OF     8 CYCLE SIMULATION"), std::string::npos);
    const summary::Summary sum = summary::read_summary((dir / "SUMRY2.OUT").string());
    EXPECT_EQ(sum.header.NJ, 300);
    EXPECT_EQ(sum.header.NC, 306);
}

// Record `k` (1-based) of a text file split into records.
const std::string& rec(const std::vector<std::string>& r, std::size_t k) {
    static const std::string none;
    return k >= 1 && k <= r.size() ? r[k - 1] : none;
}

TEST(Capacity, ATwentyThousandJunctionDeltaRunsRestartsAndReadsBack) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    constexpr int NJ = 20000, NC = 20000;
    const auto dir = fresh_dir("delta20k");
    const std::string cap = "--max-junctions 20000 --max-channels 20000";
    gen_delta(dir / "D.DAT", "--junctions 20000 --channels 20000 --cycles 4 --print --sumry 2");
    gen_delta(dir / "R.DAT", "--junctions 20000 --channels 20000 --cycles 4 --print --sumry 2 --restart");
    gen_delta(dir / "W.DAT", "--junctions 20000 --channels 20000 --cycles 8 --print --sumry 2");

    ASSERT_EQ(run_program(dir / "D.DAT", cap), 0) << read_file(dir / "ERR.TXT");
    const auto listing = records(read_file(dir / "D.OUT"));
    EXPECT_NE(read_file(dir / "D.OUT").find("END OF     4 CYCLE SIMULATION"), std::string::npos);
    // The echo of junction 20000 and of channel 20000 keep their columns.
    bool junction_echo = false, channel_echo = false;
    for (const std::string& l : listing) {
        if (l.size() > 30 && l.compare(0, 30, std::string(25, ' ') + "20000") == 0) junction_echo = true;
        if (l.size() > 15 && l.compare(0, 15, std::string(10, ' ') + "20000") == 0) channel_echo = true;
        EXPECT_EQ(l.find("**** "), std::string::npos) << l;
    }
    EXPECT_TRUE(junction_echo);
    EXPECT_TRUE(channel_echo);

    // The restart deck: titles, time and cycle, then every junction and channel.
    const auto deck = records(read_file(dir / "RESTART.OUT"));
    ASSERT_EQ(deck.size(), 3u + NJ + NC);
    EXPECT_EQ(rec(deck, 3).substr(10, 5), "    4");
    EXPECT_EQ(rec(deck, 3 + NJ).substr(0, 5), "20000");
    EXPECT_EQ(rec(deck, 3 + NJ + NC).substr(0, 5), "20000");

    // The summary file through the summary reader.
    const summary::Summary sum = summary::read_summary((dir / "SUMRY2.OUT").string());
    EXPECT_EQ(sum.header.NJ, NJ);
    EXPECT_EQ(sum.header.NC, NC);
    ASSERT_EQ(sum.header.junctions.size(), static_cast<std::size_t>(NJ));
    ASSERT_EQ(sum.header.channels.size(), static_cast<std::size_t>(NC));
    ASSERT_EQ(sum.blocks.size(), 1u);
    EXPECT_EQ(sum.blocks[0].cycle, 0);
    EXPECT_EQ(sum.blocks[0].segments.size(), static_cast<std::size_t>(NJ));
    EXPECT_EQ(sum.header.channels[NC - 2].JEND2, 20000);   // the last creek channel

    // The dump: 22 header records, then four records per junction.
    const auto dump = records(read_file(dir / "D.DMP"));
    ASSERT_EQ(dump.size(), 22u + 4u * NJ);
    EXPECT_EQ(rec(dump, 4), "20000");
    EXPECT_EQ(rec(dump, 23 + 4 * (NJ - 1)).substr(1, 5), "20000");

    // A restart run from the deck continues to cycle 8, and ends where one
    // run of 8 cycles ends, within the rounding of the restart deck.
    std::filesystem::copy_file(dir / "RESTART.OUT", dir / "RESTART.INP");
    ASSERT_EQ(run_program(dir / "R.DAT", cap), 0) << read_file(dir / "ERR.TXT");
    EXPECT_NE(read_file(dir / "R.OUT").find("END OF     8 CYCLE SIMULATION"), std::string::npos);
    const auto continued = records(read_file(dir / "RESTART.OUT"));
    ASSERT_EQ(continued.size(), 3u + NJ + NC);
    EXPECT_EQ(rec(continued, 3).substr(10, 5), "    8");
    ASSERT_EQ(run_program(dir / "W.DAT", cap), 0) << read_file(dir / "ERR.TXT");
    const auto whole = records(read_file(dir / "RESTART.OUT"));
    ASSERT_EQ(whole.size(), continued.size());
    double worst = 0;
    for (int j = 1; j <= NJ; ++j)
        worst = std::max(worst, std::fabs(std::stod(rec(continued, 3 + j).substr(5, 10)) -
                                          std::stod(rec(whole, 3 + j).substr(5, 10))));
    EXPECT_LT(worst, 2e-3);
}

// The API with a capacity: snapshots of a large state are exact copies.
TEST(Capacity, TheApiOpensALargeDeltaAndRestoresItsSnapshots) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    const auto dir = fresh_dir("delta-api");
    gen_delta(dir / "D.DAT", "--junctions 3000 --channels 3060 --cycles 8");
    SimulationOptions opt;
    opt.work_dir = dir.string();
    Simulation refused = Simulation::open((dir / "D.DAT").string(), opt);
    EXPECT_EQ(refused.status(), RunStatus::Stopped);
    EXPECT_EQ(refused.result().exit_code, 2);
    opt.max_junctions = 3000;
    opt.max_channels = 3060;
    Simulation sim = Simulation::open((dir / "D.DAT").string(), opt);
    ASSERT_EQ(sim.status(), RunStatus::Running) << sim.result().message;
    EXPECT_EQ(sim.junctions(), 3000);
    sim.step(2);
    const auto snap = sim.snapshot();
    sim.step(3);
    const std::vector<float> after = sim.heads();
    sim.restore(*snap);
    EXPECT_EQ(sim.cycle(), 2);
    sim.step(3);
    ASSERT_EQ(sim.heads().size(), after.size());
    EXPECT_EQ(std::memcmp(sim.heads().data(), after.data(), after.size() * sizeof(float)), 0);

    SimulationOptions bad = opt;
    bad.max_junctions = MAX_CAPACITY + 1;
    Simulation too_big = Simulation::open((dir / "D.DAT").string(), bad);
    EXPECT_EQ(too_big.status(), RunStatus::Stopped);
    EXPECT_EQ(too_big.result().exit_code, 64);
}

}  // namespace
}  // namespace rivnet::test

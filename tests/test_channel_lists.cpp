// Channel lists that disagree with the channel ends: the run works on the
// lists as read (a listed channel that does not end at the junction adds
// nothing to it; a channel end its junction does not list takes its flow out
// of the network there), says so once per case on standard error in the
// words of `rivnet check`, and its balance counts the water those ends moved.
// Strict, the run refuses such a deck.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "check/check.h"
#include "run/run.h"
#include "rivnet/simulation.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"

namespace rivnet::test {
namespace {

// Two or three junctions of 10000 m2, channels of 1000 m x 40 m x 2.5 m,
// n = 0.025, DELT 60 s, no boundary, no wind, no flows.
Deck still_deck(int nj, int nc, int ncyc) {
    Deck d;
    d.title1 = "CHANNEL LISTS";
    d.ctl = control(nj, nc, ncyc, 60, 0, 1, 0, 0, 0, 0, 0);
    d.forcing = {"SEAWARD BOUNDARIES", Card().i(5, 0), "WIND", Card().i(5, 0)};
    return d;
}

// A junction (3) that lists channel 1, whose ends are junctions 1 and 2:
// the junction is inert, junctions 1 and 2 exchange water through channel 1.
Deck far_channel_deck(int ncyc) {
    Deck d = still_deck(3, 1, ncyc);
    d.junctions = {junction(1, 1.0, 10000, 0, {1}), junction(2, 0.9, 10000, 0, {1}),
                   junction(3, 0.5, 10000, 0, {1})};
    d.channels = {channel(1, 1000, 40, 2.5, 0, 0.025, 0, 1, 2)};
    return d;
}

// Channel 1 runs from junction 1 to junction 2, but junction 2 lists only
// channel 2 (to junction 3, level with it): what channel 1 carries to
// junction 2 leaves the network there.
Deck unlisted_end_deck(int ncyc) {
    Deck d = still_deck(3, 2, ncyc);
    d.junctions = {junction(1, 1.0, 10000, 0, {1}), junction(2, 0.9, 10000, 0, {2}),
                   junction(3, 0.9, 10000, 0, {2})};
    d.channels = {channel(1, 1000, 40, 2.5, 0, 0.025, 0, 1, 2), channel(2, 1000, 40, 2.5, 0, 0.025, 0, 2, 3)};
    return d;
}

// The heads after the first cycle, worked by hand from the step's formulas
// (in double: the run's 32-bit values agree to a few units of the last
// place). Channel 1 runs from junction 1 (head 1.0) to junction 2 (0.9) and
// starts at rest; `high_end_listed` says whether junction 2's balance takes
// the channel's flow.
struct Worked {
    double h1, h2;
};
Worked first_cycle_by_hand(bool high_end_listed) {
    const double G = 9.807, L = 1000, W = 40, A = 100, S = 10000, DT = 60, HD = 30, n = 0.025;
    // Stage 1: at rest, no rise yet: gravity alone.
    const double vhalf = -((0.9 - 1.0) / L) * G * HD;
    const double f1 = A * vhalf;
    const double h1h = 1.0 - f1 * HD / S;
    const double h2h = high_end_listed ? 0.9 + f1 * HD / S : 0.9;
    // Stage 2: the rates at the half step.
    const double dh = ((h2h - 0.9) + (h1h - 1.0)) / 2;
    const double ahalf = dh * W + A;
    const double R = ahalf / W;
    const double cf = n * n * G / std::pow(R, 4.0 / 3.0);
    const double slope = (h2h - h1h) / L;
    const double dvdx = -(slope * vhalf + dh / HD) / R;
    const double acc = -dvdx * vhalf - std::fabs(vhalf) * (cf * vhalf) - slope * G;
    const double flow = ahalf * acc * DT;
    return {1.0 - flow * DT / S, high_end_listed ? 0.9 + flow * DT / S : 0.9};
}

std::string deck_file(const Deck& d) {
    const auto dir = fresh_dir("lists");
    std::string text;
    for (const auto& l : d.lines()) text += l + "\r\n";
    write_file(dir / "DECK.DAT", text);
    return (dir / "DECK.DAT").string();
}

SimulationOptions quiet_in(const std::string& deck) {
    SimulationOptions o;
    o.work_dir = std::filesystem::path(deck).parent_path().string();
    return o;
}

// The figure of a row of NAME.BAL ("  LABEL   VALUE m3"); NaN when absent.
double bal_row(const std::string& bal, const std::string& label) {
    for (const std::string& l : records(bal))
        if (l.rfind("  " + label, 0) == 0) return std::stod(l.substr(43));
    return std::nan("");
}

TEST(ChannelLists, BothCasesRunWithTheHeadsWorkedByHand) {
    struct Case {
        const char* what;
        Deck deck;
        bool high_end_listed;
        std::vector<int> kept;   // junctions whose heads never change
    };
    const Case cases[] = {{"a junction listing a far channel (inert junction)", far_channel_deck(300), true, {3}},
                          {"a channel end its junction does not list", unlisted_end_deck(300), false, {2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = deck_file(c.deck);
        Simulation sim = Simulation::open(path, quiet_in(path));
        ASSERT_EQ(sim.status(), RunStatus::Running) << sim.result().message;
        const std::vector<float> start = sim.heads();
        sim.step(1);
        const Worked w = first_cycle_by_hand(c.high_end_listed);
        EXPECT_NEAR(sim.heads()[0], w.h1, 3e-7);
        EXPECT_NEAR(sim.heads()[1], w.h2, 3e-7);
        EXPECT_LT(sim.heads()[0], 1.0f);   // junction 1 drains into the channel
        while (sim.status() == RunStatus::Running) {
            for (int j : c.kept) ASSERT_EQ(sim.heads()[static_cast<std::size_t>(j - 1)], start[static_cast<std::size_t>(j - 1)])
                << "junction " << j << " at cycle " << sim.cycle();
            sim.step(1);
        }
        EXPECT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
        EXPECT_EQ(sim.result().exit_code, 0);
        // The balance closes: the ends outside the lists say where the water went.
        const Balance b = sim.balance();
        const double gain = b.final_storage - b.initial_storage;
        ASSERT_EQ(b.list_ends.size(), c.high_end_listed ? 0u : 1u);
        if (!c.high_end_listed) {
            EXPECT_EQ(b.list_ends[0].channel, 1);
            EXPECT_EQ(b.list_ends[0].junction, 2);
            EXPECT_LT(b.list_ends[0].inflow, 0.0);   // water left the network at junction 2
            EXPECT_NEAR(b.list_ends[0].inflow, gain, 1e-4 * std::fabs(gain));
        }
        EXPECT_LT(std::fabs(b.error), 1e-3 * std::max(1.0, std::fabs(gain)));
        for (const Balance::Junction& x : b.worst) EXPECT_LT(std::fabs(x.imbalance), 0.1) << x.junction;   // 32-bit heads
    }
}

// The command line: one warning per case on standard error, in the words
// and the form of `rivnet check`; the balance file names the volume.
TEST(ChannelLists, TheRunWarnsAsTheCheckDoesAndItsBalanceNamesTheVolume) {
    DeckRun out = run_deck(unlisted_end_deck(300).lines());
    ASSERT_EQ(out.status, 0) << out.err;
    check::CheckOptions co;
    co.deck = (out.dir / "DECK.DAT").string();
    const check::Report rep = check::check_deck(co);
    EXPECT_EQ(rep.refusals(), 0);
    std::string from_check;
    for (const check::Finding& f : rep.findings)
        if (f.code == "not-touching" || f.code == "not-listed" || f.code == "listed-twice")
            from_check += check::finding_text(f) + "\n";
    EXPECT_EQ(out.err, from_check);
    const std::string place = co.deck + ", line 15, columns 71-75: warning: channel 1, junction at the other end: ";
    EXPECT_EQ(out.err, place +
                           "channel 1 ends at junction 2, whose card does not list it: its flow at junction 2 leaves "
                           "the network (or, running the other way, enters it) without changing the junction's head; "
                           "the balance file counts it\n");

    const std::string bal = out.file("DECK.BAL");
    const double ends = bal_row(bal, "channel ends outside the junction lists");
    const double gain = bal_row(bal, "storage gain");
    EXPECT_LT(ends, 0.0) << bal;
    EXPECT_NEAR(ends, gain, 1e-3 * std::fabs(gain)) << bal;
    EXPECT_NEAR(bal_row(bal, "channel 1 at junction 2"), ends, 1e-3) << bal;
    EXPECT_NEAR(bal_row(bal, "continuity error (gain - net inflow)"), 0.0, 1e-3 * std::fabs(gain)) << bal;
    EXPECT_NE(bal.find("the junction's card does not list the channel"), std::string::npos) << bal;

    // A deck whose lists agree has neither the warnings nor the rows.
    Deck agree = unlisted_end_deck(300);
    agree.junctions[1] = junction(2, 0.9, 10000, 0, {1, 2});
    DeckRun fine = run_deck(agree.lines());
    ASSERT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
    EXPECT_EQ(fine.file("DECK.BAL").find("junction lists"), std::string::npos);
}

// Strict (--strict, SimulationOptions::strict): the refusal, with its line on
// the listing right after the echoes, and the check's --strict agrees.
TEST(ChannelLists, StrictRefusesEachCase) {
    struct Case {
        const char* what;
        Deck deck;
        std::string line;   // the listing's last line
        int card;           // deck line of the card at fault
    };
    const Case cases[] = {
        {"far channel", far_channel_deck(10),
         "ERROR. JUNCTION     3 LISTS CHANNEL     1, WHOSE ENDS ARE JUNCTIONS     1 AND     2", 13},
        {"unlisted end", unlisted_end_deck(10),
         "ERROR. CHANNEL     1 WITH ENDS AT JUNCTIONS     1 AND     2 IS NOT LISTED BY JUNCTION     2", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options opt;
        opt.strict = true;
        DeckRun out = run_deck(c.deck.lines(), {}, opt);
        EXPECT_EQ(out.status, 2);
        const std::string deck = (out.dir / "DECK.DAT").string();
        EXPECT_EQ(out.err, deck + ", line " + std::to_string(c.card) + ": " + c.line + "\n");
        ASSERT_FALSE(out.listing_lines().empty());
        EXPECT_EQ(out.listing_lines().back(), c.line);
        EXPECT_FALSE(out.has("RESTART.OUT"));

        check::CheckOptions co;
        co.deck = deck;
        co.strict = true;
        const check::Report rep = check::check_deck(co);
        EXPECT_TRUE(rep.first_matches) << rep.first_of_run;
        ASSERT_GE(rep.refusals(), 1);
        EXPECT_EQ(rep.findings.front().message, c.line);
        co.strict = false;
        EXPECT_EQ(check::check_deck(co).refusals(), 0);

        SimulationOptions so = quiet_in(deck);
        so.strict = true;
        Simulation sim = Simulation::open(deck, so);
        EXPECT_EQ(sim.status(), RunStatus::Stopped);
        EXPECT_EQ(sim.result().exit_code, 2);
    }
}

// A whole estuary (tide, wind, constant and variable flows) in which
// junction 11 lists a far channel instead of its own two: it keeps its head
// through every cycle, its two channels' ends there take water out of (or
// put it into) the network, and the balance still closes.
TEST(ChannelLists, AnInertJunctionInABusyEstuaryKeepsItsHead) {
    std::vector<std::string> deck = records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/restart/RUN1.DAT"));
    ASSERT_EQ(deck[20].substr(0, 5), "   11");
    deck[20] = junction(11, 0.25, 260000, 0, {1});
    const auto dir = fresh_dir("inert");
    std::string text;
    for (const auto& l : deck) text += l + "\r\n";
    write_file(dir / "DECK.DAT", text);
    Simulation sim = Simulation::open((dir / "DECK.DAT").string(), quiet_in((dir / "DECK.DAT").string()));
    ASSERT_EQ(sim.status(), RunStatus::Running) << sim.result().message;
    bool moved = false;
    while (sim.status() == RunStatus::Running) {
        ASSERT_EQ(sim.heads()[10], 0.25f) << "cycle " << sim.cycle();
        moved = moved || sim.heads()[11] != 0.0f;
        sim.step(1);
    }
    EXPECT_EQ(sim.result().exit_code, 0) << sim.result().message;
    EXPECT_TRUE(moved);
    const Balance b = sim.balance();
    ASSERT_EQ(b.list_ends.size(), 2u);   // channels 10 and 11 at junction 11
    EXPECT_EQ(b.list_ends[0].channel, 10);
    EXPECT_EQ(b.list_ends[1].channel, 11);
    EXPECT_LT(std::fabs(b.error_percent), 1e-3) << b.error << " of " << b.volume_moved;
    EXPECT_GE(sim.warnings().size(), 3u);   // junction 11's slot 1, channels 10 and 11
}

}  // namespace
}  // namespace rivnet::test

// The continuity balance: a closed basin keeps what flows in, the account
// reads the very flows that set the heads, a channel a junction's list
// leaves out is counted at that end, and the estuary example
// balances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "balance/balance.h"
#include "rivnet/simulation.h"
#include "tests/deck_builder.h"
#include "tests/test_hydraulics_net.h"

namespace rivnet::test {
namespace {

// Five junctions in a loop, filled at junction 2. The heads are measured
// from a datum just below the water surface (the channels are 2 m deep), so
// that the rounding of the 32-bit heads stays small beside the inflow.
void basin(Net& net, bool list_channel_2_at_3 = true, real input = 2.5f) {
    const real heads[] = {0.20f, 0.21f, 0.19f, 0.205f, 0.20f};
    for (real h : heads) net.junction(h, 20000.0f);
    net.channel(1, 2, 1000.0f, 40.0f, 2.0f, 0.03f);
    if (list_channel_2_at_3) {
        net.channel(2, 3, 1000.0f, 40.0f, 2.0f, 0.03f, 0.1f);
    } else {   // channel 2 runs from 2 to 3, but only junction 2 lists it
        const int n = net.channel(2, 2, 1000.0f, 40.0f, 2.0f, 0.03f, 0.1f);
        net.s.JEND[n][2] = 3;
    }
    net.channel(3, 4, 800.0f, 30.0f, 2.0f, 0.025f);
    net.channel(4, 5, 1200.0f, 50.0f, 2.0f, 0.03f);
    net.channel(5, 1, 900.0f, 35.0f, 2.0f, 0.035f);
    net.s.NCF = 1;
    net.s.JCF[1] = 2;
    net.s.QCF[1] = -input;
    net.s.QJC[2] = -input;
}

TEST(ContinuityBalance, ClosedBasinKeepsWhatFlowsIn) {
    Net net;
    basin(net, true, 20.0f);
    net.set_up();
    const int cycles = 250;   // the water rises by 3 m
    net.cycles(cycles);
    net.loop();
    const Balance b = balance_of(net.s);
    const double inflow = 20.0 * 60.0 * cycles;
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.first_cycle, 1);
    EXPECT_EQ(b.last_cycle, cycles);
    EXPECT_DOUBLE_EQ(b.constant_inflow, inflow);
    EXPECT_EQ(b.constant_withdrawal, 0.0);
    EXPECT_TRUE(b.boundaries.empty());
    EXPECT_NEAR(b.final_storage - b.initial_storage, inflow, 1e-6 * inflow);
    EXPECT_LT(std::fabs(b.error), 1e-6 * inflow) << "error " << b.error << " m3 of " << inflow;
    std::printf("closed basin: continuity error %.4g m3 of %.4g m3 (%.2g)\n", b.error, inflow, b.error / inflow);
    EXPECT_GT(std::fabs(net.s.VEL[1]), 1e-4f);   // the water did move through the channels
    ASSERT_EQ(b.worst.size(), 5u);
    for (const auto& j : b.worst) EXPECT_LT(std::fabs(j.imbalance), 1e-6 * inflow);
}

// A channel that a junction's list leaves out moves water the step never
// applies to that junction: it leaves the network there, and the balance
// names the channel end and the volume, so that it still closes.
TEST(ContinuityBalance, ChannelLeftOutOfAJunctionListIsCountedAtThatEnd) {
    Net net;
    basin(net, false);
    net.set_up();
    double carried = 0;   // what channel 2 carried towards junction 3
    net.run->on_cycle.add([&](const rivnet::Run& r) { carried += static_cast<double>(r.s.FLOW[2]) * r.s.DT; });
    net.cycles(500);
    net.loop();
    const Balance b = balance_of(net.s);
    ASSERT_GT(std::fabs(carried), 1000.0);
    ASSERT_EQ(b.list_ends.size(), 1u);
    EXPECT_EQ(b.list_ends[0].channel, 2);
    EXPECT_EQ(b.list_ends[0].junction, 3);
    EXPECT_NEAR(b.list_ends[0].inflow, -carried, 1e-6 * std::fabs(carried) + 1.0);
    EXPECT_LT(std::fabs(b.error), 1.0) << b.error;
    ASSERT_FALSE(b.worst.empty());
    EXPECT_LT(std::fabs(b.worst[0].imbalance), 1.0);
    ASSERT_EQ(net.run->warnings.size(), 1u);   // one warning at set-up, for channel 2's end
    EXPECT_NE(net.run->warnings[0].find("channel 2 ends at junction 3, whose card does not list it"), std::string::npos)
        << net.run->warnings[0];
}

// The account reads FLOW and QINOUT after the step: for every cycle and
// every junction solved by continuity, the head the step left is exactly the
// previous head moved by those flows, so they are the flows that set it.
TEST(ContinuityBalance, TheFlowsReadAreTheOnesThatSetTheHeads) {
    Net net;
    for (int j = 0; j < 4; ++j) net.junction(1.5f + 0.1f * j, 15000.0f + 1000.0f * j);
    net.channel(2, 1, 900.0f, 30.0f, 1.5f, 0.03f);
    net.channel(2, 3, 1100.0f, 25.0f, 1.5f, 0.028f);
    net.channel(3, 4, 1000.0f, 35.0f, 1.5f, 0.032f);
    net.channel(4, 2, 1300.0f, 20.0f, 1.5f, 0.03f);
    net.boundaries(1);
    net.s.QJC[3] = -4.0f;
    net.s.QJC[4] = 1.5f;
    net.set_up();
    State& s = net.s;
    std::vector<real> before(&s.HEAD[0], &s.HEAD[0] + MAXJ + 1);
    long checked = 0, mismatched = 0;
    net.run->on_cycle.add([&](const rivnet::Run& r) {
        const State& x = r.s;
        for (int j = x.JFIRST; j <= x.NJ; ++j) {
            real S = x.QINOUT[j];
            for (int l = 1; l <= MAXJC && x.JCHAN[j][l] != 0; ++l) {
                const int n = x.JCHAN[j][l];
                if (x.JEND[n][1] == j) S = store(wide(S) + x.FLOW[n]);
                if (x.JEND[n][2] == j) S = store(wide(S) - x.FLOW[n]);
            }
            const real expect = store(wide(before[static_cast<std::size_t>(j)]) - wide(S) * x.DT / x.SURF[j]);
            ++checked;
            if (std::memcmp(&expect, &x.HEAD[j], sizeof expect) != 0) ++mismatched;
        }
        before.assign(&x.HEAD[0], &x.HEAD[0] + MAXJ + 1);
    });
    net.cycles(300);
    net.loop();
    EXPECT_EQ(checked, 300 * 3);
    EXPECT_EQ(mismatched, 0);
    const Balance b = balance_of(s);
    ASSERT_EQ(b.boundaries.size(), 1u);
    EXPECT_GT(std::fabs(b.boundaries[0].inflow), 100.0);   // the boundary took the surplus
    EXPECT_LT(std::fabs(b.error), 1e-7 * b.volume_moved);
}

// A closed chain filled by one variable inflow (5 m3/s for the whole run)
// and, when asked, one constant inflow of 2 m3/s: everything that crosses
// the network's edge is those inflows, so the volume moved is what they
// brought, and so is the storage gain.
TEST(ContinuityBalance, TheVolumeMovedIsWhatTheInflowsBrought) {
    struct Case {
        const char* what;
        double variable, constant;   // m3/s into the network
    };
    for (const Case& c : {Case{"a variable inflow", 5.0, 0.0}, Case{"a variable and a constant inflow", 5.0, 2.0}}) {
        SCOPED_TRACE(c.what);
        Deck d;   // three junctions of 10000 m2
        d.ctl = control(3, 2, 12, 60, 0, 1, 0, 0, 1, 1, 0);   // 12 cycles of 60 s
        auto entry = [](int day, double q) {
            return Card().t(5, std::to_string(day) + ".").x(1).t(2, " 0").t(2, " 0").f(10, q, 2).s;
        };
        d.variable = {Card().i(5, 1), Card().i(10, 2).i(10, 2), entry(1, -c.variable) + entry(3, -c.variable)};
        if (c.constant != 0) d.constant = {Card().i(5, 1), Card().i(10, 3).f(10, -c.constant, 3)};
        d.forcing = {"SEAWARD BOUNDARIES", Card().i(5, 0), "WIND", Card().i(5, 0)};
        std::string text;
        for (const auto& l : d.lines()) text += l + "\n";
        SimulationOptions opt;
        opt.work_dir = fresh_dir("bal-moved").string();
        Simulation sim = Simulation::from_text(text, "FILL.DAT", opt);
        ASSERT_EQ(sim.run().status, RunStatus::Completed) << sim.result().message;
        const Balance b = sim.balance();
        const double seconds = 12 * 60.0;
        EXPECT_NEAR(b.variable_inflow, c.variable * seconds, 1e-9 * seconds);
        EXPECT_NEAR(b.constant_inflow, c.constant * seconds, 1e-9 * seconds);
        EXPECT_NEAR(b.volume_moved, (c.variable + c.constant) * seconds, 1e-9 * seconds);
        EXPECT_NEAR(b.final_storage - b.initial_storage, b.volume_moved, 1e-4 * b.volume_moved);
        EXPECT_LT(std::fabs(b.error_percent), 0.01);
    }
}

double field_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(ContinuityBalance, EstuaryExampleBalancesInItsFile) {
    const DeckRun run = run_deck(records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT")));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.has("DECK.BAL"));
    const std::string bal = run.file("DECK.BAL");
    EXPECT_NE(bal.find("status    completed\n"), std::string::npos) << bal;
    EXPECT_NE(bal.find("cycles    1 to 4800 (4800 cycles, 432000 s)"), std::string::npos) << bal;
    const double error = field_after(bal, "continuity error (gain - net inflow)");
    const double percent = field_after(bal, "continuity error / volume moved");
    const double moved = field_after(bal, "volume moved across the network's edge");
    ASSERT_TRUE(std::isfinite(error) && std::isfinite(percent) && moved > 0) << bal;
    EXPECT_LT(std::fabs(percent), 0.001) << bal;
    EXPECT_NEAR(percent, 100.0 * error / moved, 1e-6);
    std::printf("estuary example: continuity error %.3f m3, %.3g %% of %.4g m3 moved\n", error,
                100.0 * error / moved, moved);
    // The five largest junction imbalances are listed.
    EXPECT_NE(bal.find("largest junction imbalances"), std::string::npos);
    int junction_lines = 0;
    for (const auto& l : records(bal)) junction_lines += l.rfind("  junction ", 0) == 0;
    EXPECT_EQ(junction_lines, 5);
}

}  // namespace
}  // namespace rivnet::test

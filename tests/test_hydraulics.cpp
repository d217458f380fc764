// The Runge-Kutta step: friction factor, physical invariants (rest, volume,
// Manning's law), the worked first cycle, and the stops of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "tests/test_hydraulics_net.h"

namespace rivnet::test {
namespace {

real reference_cf(real gnsq, real r) {
    return store(wide(gnsq) / std::pow(wide(r), wide(1.3333334f)));
}

// The fast friction factor gives the same real as the extended power for
// every radius: a log-spaced sweep, values around powers of two and whole
// numbers, and the radii whose quotient lies nearest a rounding midpoint.
TEST(HydraulicsFriction, MatchesExtendedPowerEverywhere) {
    const real roughness[] = {0.02f, 0.025f, 0.03f, 0.035f};
    long checked = 0, mismatches = 0;
    auto check = [&](real gnsq, real r) {
        ++checked;
        const real a = friction_factor(gnsq, r), b = reference_cf(gnsq, r);
        if (std::memcmp(&a, &b, sizeof a) != 0) {
            if (++mismatches <= 5) ADD_FAILURE() << "R=" << r << " GNSQ=" << gnsq << ": " << a << " vs " << b;
        }
    };
    for (real n : roughness) {
        const real gnsq = store(wide(n) * n * 9.807f);
        const int steps = 1'000'000;
        for (int i = 0; i < steps; ++i) {
            const double t = static_cast<double>(i) / (steps - 1);
            check(gnsq, static_cast<real>(0.01 * std::pow(1.0e4, t)));
        }
        for (int e = -7; e <= 7; ++e) {
            real p = std::ldexp(1.0f, e);
            for (int k = 0; k < 8; ++k) p = std::nextafter(p, 0.0f);
            for (int k = 0; k < 16; ++k, p = std::nextafter(p, 1000.0f)) check(gnsq, p);
        }
        for (int w = 1; w <= 100; ++w) check(gnsq, static_cast<real>(w));
        // Far outside the usual radii, up to the limits of the fast form and
        // past them.
        for (int i = 0; i <= 100'000; ++i) {
            const double t = static_cast<double>(i) / 100'000;
            check(gnsq, static_cast<real>(1.0e-7 * std::pow(1.0e14, t)));
        }
    }
    // Radii whose double quotient falls within 2^12 of a midpoint (out of
    // 2^29): where a careless shortcut would round the other way.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> logr(std::log(0.01), std::log(100.0));
    int near = 0;
    for (int i = 0; i < 20'000'000 && near < 200; ++i) {
        const real r = static_cast<real>(std::exp(logr(gen)));
        const real gnsq = store(wide(roughness[i % 4]) * roughness[i % 4] * 9.807f);
        const double q = static_cast<double>(gnsq) / std::pow(static_cast<double>(r), static_cast<double>(1.3333334f));
        std::uint64_t bits;
        std::memcpy(&bits, &q, sizeof bits);
        const long long off = static_cast<long long>(bits & ((1ULL << 29) - 1)) - (1LL << 28);
        if (std::llabs(off) < 4096) {
            ++near;
            check(gnsq, r);
        }
    }
    EXPECT_GE(near, 100);
    std::printf("friction factor: %ld radii checked, %ld mismatches\n", checked, mismatches);
    EXPECT_EQ(mismatches, 0);
}

// The bound the fast friction power rests on: the guess of R^-1/3 from the
// bits of R is within 3.46 % for every real R of the fast range.
TEST(HydraulicsFriction, CubeRootGuessWithinItsBound) {
    double worst = 0;
    long count = 0;
    for (real r = 1.0e-3f; r <= 1.0e3f; r = std::nextafter(r, 2.0e3f), ++count) {
        const double e = friction_detail::inverse_cube_root_guess(r) * std::cbrt(static_cast<double>(r)) - 1.0;
        worst = std::max(worst, std::fabs(e));
    }
    std::printf("cube root guess: %ld radii, largest relative error %.5f\n", count, worst);
    EXPECT_GT(count, 100'000'000);
    EXPECT_LT(worst, 0.0346);
}

// The short logarithm behind the small factor is within 1e-9 of ln R.
TEST(HydraulicsFriction, ShortLogarithmWithinItsBound) {
    double worst = 0;
    std::uint32_t bits;
    const real lo = 1.0e-3f;
    std::memcpy(&bits, &lo, 4);
    for (;; bits += 61) {   // every 61st real of the range
        real r;
        std::memcpy(&r, &bits, 4);
        if (r > 1.0e3f) break;
        const long double e = friction_detail::log_approx(r) - std::log(static_cast<long double>(r));
        worst = std::max(worst, static_cast<double>(std::fabs(e)));
    }
    EXPECT_LT(worst, 1.0e-9);
}

TEST(HydraulicsFriction, DryAndWetEdges) {
    const real gnsq = store(wide(0.03f) * 0.03f * 9.807f);
    EXPECT_TRUE(std::isinf(friction_factor(gnsq, 0.0f)));
    EXPECT_TRUE(std::isnan(friction_factor(gnsq, -0.5f)));
    EXPECT_EQ(friction_factor(0.0f, 2.0f), 0.0f);
    EXPECT_EQ(friction_factor(gnsq, 1.0f), gnsq);
}

// A loop of four junctions with a spur, every head equal, nothing moving:
// after 100 cycles every value is bit-for-bit what it was after the first.
TEST(HydraulicsPhysics, NetworkAtRestStaysAtRest) {
    Net net;
    for (int j = 0; j < 5; ++j) net.junction(1.37f, 12345.6f);
    net.channel(1, 2, 1234.5f, 37.3f, 2.71f, 0.031f);
    net.channel(3, 2, 987.6f, 41.1f, 3.13f, 0.027f);
    net.channel(3, 4, 1500.0f, 29.9f, 1.93f, 0.035f);
    net.channel(4, 1, 777.7f, 55.5f, 2.22f, 0.022f);
    net.channel(5, 4, 640.0f, 12.3f, 0.97f, 0.030f);
    net.channel(2, 4, 2100.0f, 33.3f, 2.02f, 0.025f);
    net.set_up();
    State& s = net.s;
    const State start = s;
    State one;
    net.run->on_cycle.add([&](const rivnet::Run& r) {
        if (r.s.ICYC == 1) one = r.s;
    });
    net.cycles(100);
    net.loop();
    EXPECT_EQ(s.ICYC, 101);
    EXPECT_TRUE(same_bits(s.HEAD, start.HEAD));
    EXPECT_TRUE(same_bits(s.HHALF, start.HHALF));
    EXPECT_TRUE(same_bits(s.VOL, start.VOL));
    EXPECT_TRUE(same_bits(s.VEL, start.VEL));
    EXPECT_TRUE(same_bits(s.AREA, start.AREA));
    EXPECT_TRUE(same_bits(s.DEPTH, one.DEPTH));
    EXPECT_TRUE(same_bits(s.FLOW, one.FLOW));
    EXPECT_TRUE(same_bits(s.VHALF, one.VHALF));
    EXPECT_TRUE(same_bits(s.AHALF, one.AHALF));
    EXPECT_TRUE(same_bits(s.ACMOM, one.ACMOM));
    EXPECT_TRUE(same_bits(s.ACFRIC, one.ACFRIC));
    EXPECT_TRUE(same_bits(s.ACGRAV, one.ACGRAV));
    EXPECT_TRUE(same_bits(s.ACWIND, one.ACWIND));
    for (int n = 1; n <= s.NC; ++n) EXPECT_EQ(s.VEL[n], 0.0f);
}

// Closed network, an input at one junction and a withdrawal at another:
// the junction volumes together gain exactly the net input times the time.
TEST(HydraulicsPhysics, ClosedNetworkGainsItsNetInput) {
    Net net;
    const real heads[] = {2.0f, 2.1f, 1.9f, 2.05f, 2.0f};
    for (real h : heads) net.junction(h, 20000.0f);
    net.channel(1, 2, 1000.0f, 40.0f, 2.0f, 0.03f);
    net.channel(2, 3, 1000.0f, 40.0f, 2.0f, 0.03f, 0.1f);
    net.channel(3, 4, 800.0f, 30.0f, 2.0f, 0.025f);
    net.channel(4, 5, 1200.0f, 50.0f, 2.0f, 0.03f);
    net.channel(5, 1, 900.0f, 35.0f, 2.0f, 0.035f);
    net.channel(2, 4, 1500.0f, 20.0f, 2.0f, 0.03f);
    net.s.QJC[3] = -2.5f;   // input
    net.s.QJC[5] = 0.5f;    // withdrawal
    net.set_up();
    double before = 0;
    for (int j = 1; j <= net.s.NJ; ++j) before += net.s.VOL[j];
    const int cycles = 500;
    net.cycles(cycles);
    net.loop();
    double after = 0;
    for (int j = 1; j <= net.s.NJ; ++j) after += net.s.VOL[j];
    const double expected = 2.0 * cycles * 60.0;   // 60 000 m3
    // Float precision: each of the two head updates of a cycle rounds the
    // head (half a unit of its last place, times the surface) and the volume.
    double bound = 0;
    for (int j = 1; j <= net.s.NJ; ++j)
        bound += 2.0 * cycles * 0.5 *
                 ((std::nextafter(net.s.HEAD[j], 1e9f) - net.s.HEAD[j]) * 20000.0 +
                  (std::nextafter(net.s.VOL[j], 1e9f) - net.s.VOL[j]));
    EXPECT_NEAR(after - before, expected, bound) << "total volume " << after;
    EXPECT_LT(bound, 1e-3 * expected);
    EXPECT_GT(std::fabs(net.s.VEL[1]), 1e-4f);   // the network did move
}

// A long prismatic chain fed upstream, held downstream: every channel
// settles to the inflow and the water surface slopes as Manning's law says.
TEST(HydraulicsPhysics, SteadyChainFollowsManning) {
    Net net;
    const int nch = 10;
    const real q = 50.0f, n = 0.03f, width = 50.0f, len = 1000.0f;
    for (int j = 0; j <= nch; ++j) net.junction(3.0f, width * len);
    for (int c = 1; c <= nch; ++c) net.channel(c + 1, c, len, width, 3.0f, n);
    net.boundaries(1);
    net.s.QJC[nch + 1] = -q;
    net.s.DELT = 20.0f;
    net.set_up();
    net.cycles(5000);
    net.loop();
    const State& s = net.s;
    for (int c = 1; c <= nch; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // Oriented from junction c to c+1: the flow runs towards the sea.
        EXPECT_NEAR(s.FLOW[c], -q, 1e-3 * q);
        const double a = s.AREA[c], r = s.DEPTH[c];
        const double manning = n * n * q * q / (a * a * std::pow(r, 4.0 / 3.0));
        const double slope = (s.HEAD[c + 1] - s.HEAD[c]) / len;
        EXPECT_NEAR(slope / manning, 1.0, 0.01);
    }
    EXPECT_EQ(s.HEAD[1], 3.0f);
}

// The worked first cycle: two junctions, heads 1.0 and 0.9, one channel at
// rest. Signs of every term, and exact mirror symmetry when the heads are
// swapped, or when the card names the channel's ends the other way round.
TEST(HydraulicsPhysics, WorkedFirstCycle) {
    struct Case { real h1, h2; int a, b; };
    const Case cases[] = {{1.0f, 0.9f, 1, 2}, {0.9f, 1.0f, 1, 2}, {1.0f, 0.9f, 2, 1}};
    State out[3];
    for (int k = 0; k < 3; ++k) {
        Net net;
        net.junction(cases[k].h1, 5000.0f);
        net.junction(cases[k].h2, 5000.0f);
        net.channel(cases[k].a, cases[k].b, 2000.0f, 20.0f, 2.0f, 0.03f);
        net.set_up();
        EXPECT_EQ(net.s.JEND[1][1], 1);
        EXPECT_EQ(net.s.JEND[1][2], 2);
        net.cycles(1);
        net.loop();
        out[k] = net.s;
    }
    const State& s = out[0];
    const double g = 9.807, dt = 60.0, surf = 5000.0;
    EXPECT_NEAR(s.VHALF[1], g * 0.1 / 2000.0 * dt / 2, 1e-6);
    EXPECT_GT(s.ACGRAV[1], 0.0f);
    EXPECT_LT(s.ACGRAV[1], g * 0.1 / 2000.0);   // the half-step heads are closer
    EXPECT_LT(s.ACFRIC[1], 0.0f);
    EXPECT_LT(s.ACMOM[1], 0.0f);
    EXPECT_LT(-s.ACMOM[1], 0.01 * s.ACGRAV[1]);
    EXPECT_EQ(s.ACWIND[1], 0.0f);
    EXPECT_EQ(s.VEL[1], store(wide(store(wide(s.ACMOM[1]) + s.ACFRIC[1] + s.ACGRAV[1] + s.ACWIND[1])) * 60.0f));
    EXPECT_EQ(s.FLOW[1], store(wide(s.AHALF[1]) * s.VEL[1]));
    const double drop = s.FLOW[1] * dt / surf;
    EXPECT_NEAR(s.HEAD[1], 1.0 - drop, 1e-6);
    EXPECT_NEAR(s.HEAD[2], 0.9 + drop, 1e-6);
    EXPECT_NEAR(s.VOL[1] + s.VOL[2], 2 * 2.0 * 5000.0, 5e-3);
    EXPECT_NEAR(s.AREA[1], 40.0f, 1e-4);
    // Mirror: heads swapped.
    EXPECT_EQ(out[1].VEL[1], -s.VEL[1]);
    EXPECT_EQ(out[1].FLOW[1], -s.FLOW[1]);
    EXPECT_EQ(out[1].HEAD[1], s.HEAD[2]);
    EXPECT_EQ(out[1].HEAD[2], s.HEAD[1]);
    EXPECT_EQ(out[1].ACMOM[1], -s.ACMOM[1]);
    EXPECT_EQ(out[1].ACFRIC[1], -s.ACFRIC[1]);
    // The card's order of the ends does not matter.
    EXPECT_TRUE(same_bits(out[2].HEAD, s.HEAD));
    EXPECT_TRUE(same_bits(out[2].VEL, s.VEL));
    EXPECT_TRUE(same_bits(out[2].VOL, s.VOL));
}

// Junction balances follow the channel lists: a channel with both ends at
// one junction leaves its balance alone, a channel a junction does not list
// does not enter its balance, nor does a listed channel that ends
// elsewhere, and twin parallel channels carry equal flows.
TEST(HydraulicsPhysics, JunctionBalancesWalkTheChannelLists) {
    Net net;
    net.junction(1.0f, 5000.0f);
    net.junction(0.8f, 5000.0f);
    net.channel(1, 2, 1000.0f, 20.0f, 2.0f, 0.03f);
    net.channel(1, 2, 1000.0f, 20.0f, 2.0f, 0.03f);
    net.channel(2, 2, 500.0f, 10.0f, 2.0f, 0.03f, 0.5f);   // a loop on itself
    net.set_up();
    net.cycles(3);
    net.loop();
    const State& s = net.s;
    EXPECT_EQ(s.FLOW[1], s.FLOW[2]);
    EXPECT_GT(s.FLOW[3], 0.0f);
    // The loop moves nothing between junctions: the two heads still sum to
    // their start within the rounding of three steps.
    EXPECT_NEAR(s.HEAD[1] + s.HEAD[2], 1.8, 1e-6);

    // A channel that junction 2 does not list: what it carries leaves
    // junction 1 and arrives nowhere.
    Net lone;
    lone.junction(1.0f, 5000.0f);
    lone.junction(1.0f, 5000.0f);
    lone.channel(1, 2, 1000.0f, 20.0f, 2.0f, 0.0f, 0.5f);
    lone.set_up();
    lone.s.JCHAN[2][1] = 0;
    lone.cycles(1);
    lone.loop();
    EXPECT_EQ(lone.s.HEAD[2], 1.0f);
    EXPECT_LT(lone.s.HEAD[1], 1.0f);

    // A junction that lists a channel ending elsewhere (twice, and after a
    // channel of its own; the set-up refuses such a deck, so the list is
    // changed after it): that channel takes no part in its balance.
    Net stranger;
    stranger.junction(1.0f, 5000.0f);
    stranger.junction(0.8f, 5000.0f);
    stranger.junction(0.9f, 5000.0f);
    stranger.channel(1, 2, 1000.0f, 20.0f, 2.0f, 0.03f);
    stranger.channel(3, 3, 500.0f, 10.0f, 2.0f, 0.03f, 0.5f);   // junction 3's own loop
    stranger.set_up();
    stranger.s.JCHAN[3][2] = 1;
    stranger.s.JCHAN[3][3] = 1;
    stranger.cycles(3);
    stranger.loop();
    EXPECT_EQ(stranger.s.HEAD[3], 0.9f);
    EXPECT_NE(stranger.s.FLOW[1], 0.0f);
}

// Boundary junctions take their heads from the boundary and are never
// solved by continuity, but their volumes follow their head changes.
TEST(HydraulicsPhysics, BoundaryJunctionsAreImposed) {
    Net net;
    net.junction(1.0f, 8000.0f);
    net.junction(1.0f, 8000.0f);
    net.junction(1.5f, 8000.0f);
    net.channel(1, 3, 1000.0f, 20.0f, 2.0f, 0.03f);
    net.channel(2, 3, 1000.0f, 20.0f, 2.0f, 0.03f);
    net.boundaries(2);
    net.s.COEF[2][1] = 1.2f;
    net.set_up();
    const real vol2 = net.s.VOL[2];
    net.cycles(10);
    net.loop();
    const State& s = net.s;
    EXPECT_EQ(s.HEAD[1], 1.0f);
    EXPECT_EQ(s.HEAD[2], 1.2f);
    EXPECT_EQ(s.HHALF[2], 1.2f);
    EXPECT_NEAR(s.VOL[2] - vol2, 0.2 * 8000.0, 1e-2);
    EXPECT_LT(s.HEAD[3], 1.5f);
}

// The step stops the run when a channel reaches the velocity limit in
// either direction or becomes not a number, and when a channel runs dry.
TEST(HydraulicsStops, VelocityLimitAndDryChannel) {
    // A not-a-number spreads through the junctions to channel 1 within the
    // step, and channel 1 is checked first.
    struct Case { real vel; int stops_at; };
    const Case cases[] = {{25.0f, 2}, {-25.0f, 2}, {20.5f, 2}, {-20.5f, 2},
                          {NAN, 1}, {19.0f, 0}, {-19.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vel);
        Net net;
        net.junction(2.0f, 1.0e6f);
        net.junction(2.0f, 1.0e6f);
        net.channel(1, 2, 5000.0f, 20.0f, 2.0f, 0.0f, 0.0f);
        net.channel(1, 2, 5000.0f, 20.0f, 2.0f, 0.0f, c.vel);
        net.set_up();
        net.cycles(3);
        if (c.stops_at == 0) {
            net.loop();
            continue;
        }
        const RunStop e = stop_of([&] { net.loop(); });
        EXPECT_EQ(e.code, Exit::VelocityLimit);
        // The system's line, then what the channel's Courant number was.
        const std::string line = "VELOCITY IN CHANNEL   " + std::to_string(c.stops_at) +
                                 " EXCEEDS 20 FPS DURING CYCLE      1 .  EXECUTION TERMINATED.";
        EXPECT_EQ(std::string(e.what()).substr(0, line.size() + 12),
                  line + " Channel " + std::to_string(c.stops_at) + ": ");
        EXPECT_FALSE(e.to_listing);
        EXPECT_EQ(net.s.ICYC, 1);
    }

    // Both junctions drawn down symmetrically, nothing flows: the half step
    // keeps water in the channel, the end of the step does not.
    Net dry;
    dry.junction(1.0f, 1000.0f);
    dry.junction(1.0f, 1000.0f);
    dry.channel(1, 2, 1000.0f, 10.0f, 1.0f, 0.03f);
    dry.s.QJC[1] = 20.0f;
    dry.s.QJC[2] = 20.0f;
    dry.set_up();
    dry.cycles(5);
    const RunStop e = stop_of([&] { dry.loop(); });
    EXPECT_EQ(e.code, Exit::VelocityLimit);
    EXPECT_STREQ(e.what(), "DEPTH IN CHANNEL   1 FALLS TO ZERO DURING CYCLE      1 .  EXECUTION TERMINATED.");
}

}  // namespace
}  // namespace rivnet::test

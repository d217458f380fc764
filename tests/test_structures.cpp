// Structures, section tables and storage junctions of the model description
// against known answers: a broad-crested weir's steady flow against the weir
// formula, a gate's free and submerged flow against its law, a reservoir
// filled through an orifice against the closed-form level curve, normal
// depth in a long trapezoidal channel against Manning's equation with the
// trapezoid's A/P; one-way structures that never let flow back, a still
// network with its gates shut that stays still, the explicit step kept
// stable by the structure limit, the balance closed with structures and
// storage; bad definitions refused with the file and the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "api/front_end.h"
#include "harness.h"
#include "state/state.h"
#include "rivnet/simulation.h"

namespace fs = std::filesystem;
using namespace rivnet;
using rivnet::test::fresh_dir;
using rivnet::test::write_file;

namespace {

const std::string SRC = RIVNET_SOURCE_DIR;
constexpr double G = 9.807;

SimulationOptions options(const fs::path& dir) {
    SimulationOptions o;
    o.work_dir = dir.string();
    o.quiet = true;
    o.message_file = SRC + "/engine/RIVMES.DAT";
    return o;
}

std::string head_of(int cycles, double step = 30) {
    char b[256];
    std::snprintf(b, sizeof b,
                  "title = \"structures\"\n[run]\nstep = %g\ncycles = %d\nstart = [1, 0, 0]\n"
                  "[output]\nprint_start = 100000\nprint_interval = 100000\n",
                  step, cycles);
    return b;
}

Simulation open_model(const std::string& name, const std::string& toml, const fs::path& d) {
    write_file(d / (name + ".toml"), toml);
    return Simulation::open((d / (name + ".toml")).string(), options(d));
}

// The ideal broad-crested weir: Q = cd (2/3) sqrt(2g/3) b H^1.5, with
// Villemonte's submergence factor (1 - (H2/H1)^1.5)^0.385.
double weir_law(double h1, double h2, double b, double cd) {
    const double free = cd * (2.0 / 3.0) * std::sqrt(2 * G / 3) * b * std::pow(h1, 1.5);
    return h2 > 0 ? free * std::pow(1 - std::pow(h2 / h1, 1.5), 0.385) : free;
}

// The head at which f (rising in h) equals q.
double solve(const std::function<double(double)>& f, double q, double lo, double hi) {
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (f(mid) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// What the 32-bit state can lose in one step: each continuity junction's new
// head rounded (half its last place, times its surface) and its balance
// summed in 32 bits (a last place of each term, times the step).
double rounding_bound_of_step(const State& s) {
    double bound = 0;
    for (int j = s.JFIRST; j <= s.NJ; ++j) {
        const float h = std::fabs(s.HEAD[j]);
        double terms = std::fabs(s.QINOUT[j]);
        int count = 1;
        for (int l = 1; l <= MAXJC && s.JCHAN[j][l] != 0; ++l, ++count) terms += std::fabs(s.FLOW[s.JCHAN[j][l]]);
        bound += s.SURF[j] * (std::nextafter(h, 1e30f) - h) + s.DT * terms * count * std::ldexp(1.0, -23);
    }
    return bound;
}

// Steps to the end, summing the rounding bound; the balance's error must
// lie within it (a flow lost or counted twice would lie far outside).
double run_with_rounding_bound(Simulation& sim, const std::function<void()>& each = {}) {
    double bound = 0;
    while (sim.cycle() < sim.last_cycle() && sim.status() != RunStatus::Stopped) {
        sim.step(1);
        bound += rounding_bound_of_step(FrontEnd::run(sim).s);
        if (each) each();
    }
    if (sim.status() != RunStatus::Stopped) sim.run();
    return bound;
}

struct Steady {
    const char* name;
    std::string structure;                  // the [[structures]] entry, from "up" to "sea"
    double sea;                             // the downstream level, m
    std::function<double(double)> law;      // flow at the upstream head
};

TEST(Structures, SteadyFlowThroughWeirsAndGatesMatchesTheirLaws) {
    // An inflow of 10 m3/s into a basin that drains to the sea through the
    // structure alone: at steady state the structure passes 10 m3/s, at the
    // upstream head its law gives for that flow.
    const double Q = 10;
    const std::vector<Steady> cases = {
        {"weir-free", "type = \"weir\"\ncrest = 1.0\nwidth = 10\n", -1.0,
         [](double h) { return weir_law(h - 1.0, -2.0, 10, 1.0); }},
        {"weir-submerged", "type = \"weir\"\ncrest = 1.0\nwidth = 10\n", 1.5,
         [](double h) { return weir_law(h - 1.0, 0.5, 10, 1.0); }},
        {"gate-free", "type = \"gate\"\nsill = 0.0\nwidth = 5\nopening = 0.5\ncoefficient = 0.6\n", -1.0,
         [](double h) { return 0.6 * 5 * 0.5 * std::sqrt(2 * G * (h - 0.25)); }},
        {"gate-submerged", "type = \"gate\"\nsill = 0.0\nwidth = 5\nopening = 0.5\ncoefficient = 0.6\n", 1.0,
         [](double h) { return 0.6 * 5 * 0.5 * std::sqrt(2 * G * (h - 1.0)); }},
        {"gate-above-the-water", "type = \"gate\"\nsill = 0.0\nwidth = 10\nopening = 5\nweir_coefficient = 0.9\n", -1.0,
         [](double h) { return weir_law(h, -1.0, 10, 0.9); }},
        {"orifice-free", "type = \"orifice\"\ninvert = 0.0\narea = 3\ncoefficient = 0.6\n", -1.0,
         [](double h) { return 0.6 * 3 * std::sqrt(2 * G * h); }},
        {"orifice-submerged", "type = \"orifice\"\ninvert = 0.0\narea = 3\ncoefficient = 0.6\n", 1.0,
         [](double h) { return 0.6 * 3 * std::sqrt(2 * G * (h - 1.0)); }},
        {"culvert-full", "type = \"culvert\"\ninvert = 0.0\ndiameter = 1.5\nlength = 40\nmanning = 0.013\n", 2.0,
         [](double h) {
             const double a = M_PI * 1.5 * 1.5 / 4, r = 1.5 / 4;
             const double k = 0.5 + 1.0 + 2 * G * 0.013 * 0.013 * 40 / std::pow(r, 4.0 / 3.0);
             return a * std::sqrt(2 * G * (h - 2.0) / k);
         }},
    };
    std::printf("%-22s %12s %12s %12s\n", "case", "law head m", "model head m", "flow error %");
    for (const Steady& c : cases) {
        const fs::path d = fresh_dir(std::string("structures-steady-") + c.name);
        char sea[64];
        std::snprintf(sea, sizeof sea, "%g", c.sea);
        const std::string toml = head_of(5760) +
                                 "[network]\njunctions = [ { id = \"up\", head = 3.0, surface = 20000 },"
                                 " { id = \"sea\", head = " + sea + " } ]\n"
                                 "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = " + sea + "\n"
                                 "[[inflows]]\njunction = \"up\"\nflow = 10\n"
                                 "[[structures]]\nid = \"S\"\nfrom = \"up\"\nto = \"sea\"\n" + c.structure;
        Simulation sim = open_model("steady", toml, d);
        ASSERT_NE(sim.status(), RunStatus::Stopped) << c.name << ": " << sim.result().message;
        sim.run();
        ASSERT_EQ(sim.result().status, RunStatus::Completed) << c.name << ": " << sim.result().message;
        const double expect = solve(c.law, Q, c.sea, 20.0);
        const double got = sim.heads()[1];
        // The flow the structure passes (sea is junction 1: the flow from up
        // to sea is negative in the channel's sense).
        const double q = -sim.flows()[0];
        std::printf("%-22s %12.5f %12.5f %12.2e\n", c.name, expect, got, 100 * (q - Q) / Q);
        EXPECT_NEAR(got, expect, 2e-4) << c.name;
        EXPECT_NEAR(q, Q, 1e-3 * Q) << c.name;
        EXPECT_NEAR(c.law(got), Q, 1e-3 * Q) << c.name;
    }
}

TEST(Structures, ReservoirFilledThroughAnOrificeFollowsTheClosedFormCurve) {
    // A reservoir of constant area A at level h, filled from a river held at
    // H through a submerged orifice of area a and coefficient cd:
    //   A dh/dt = cd a sqrt(2 g (H - h)),  so  sqrt(H - h) = sqrt(H - h0) - cd a sqrt(2g) t / (2 A).
    const double A = 1e6, H = 2.0, h0 = 0.0, C = 0.6 * 2 * 1.0;
    const fs::path d = fresh_dir("structures-reservoir");
    const std::string toml = head_of(6000, 60) +
                             "[network]\njunctions = [ { id = \"river\", head = 2.0 },"
                             " { id = \"res\", head = 0.0, storage = [[-10, 1e6], [10, 1e6]] } ]\n"
                             "[[boundaries]]\ntype = \"level\"\njunction = \"river\"\nlevel = 2.0\n"
                             "[[structures]]\nid = \"orifice\"\nfrom = \"river\"\nto = \"res\"\ntype = \"gate\"\n"
                             "sill = -5\nwidth = 2\nopening = 1\ncoefficient = 0.6\n";
    Simulation sim = open_model("reservoir", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    double worst = 0;
    const double bound = run_with_rounding_bound(sim, [&] {
        const double t = sim.time();
        const double root = std::sqrt(H - h0) - C * std::sqrt(2 * G) * t / (2 * A);
        const double expect = H - root * root;
        worst = std::max(worst, std::fabs(sim.heads()[1] - expect));
    });
    std::printf("reservoir level: worst error %.2e m over %.0f h (rise %.3f m)\n", worst, sim.time() / 3600.0,
                sim.heads()[1] - h0);
    EXPECT_LT(worst, 2e-4);
    EXPECT_GT(sim.heads()[1], 1.7);
    const Balance b = sim.balance();
    EXPECT_LE(std::fabs(b.error), bound) << b.error << " m3 of " << b.volume_moved;
}

TEST(Structures, NormalDepthInALongTrapezoidalChannelMatchesManning) {
    // 40 km of trapezoidal channel (bottom 20 m, side slopes 2:1, n = 0.03)
    // on a bed slope of 1e-4, fed with 60 m3/s and held at its uniform depth
    // at its end: along it the depth is the normal depth of Manning's
    // equation with the trapezoid's A/P, Q = A R^(2/3) S^(1/2) / n, within
    // the advective term's share (1 - Fr^2) of the slope.
    const double Q = 60, b = 20, m = 2, n = 0.03, S = 1e-4, dx = 1000;
    const int N = 40;
    auto manning = [&](double y) {
        const double a = (b + m * y) * y, p = b + 2 * y * std::sqrt(1 + m * m);
        return a * std::pow(a / p, 2.0 / 3.0) * std::sqrt(S) / n;
    };
    const double yn = solve(manning, Q, 0.01, 20);
    // The step's momentum equation carries the advective term of a channel
    // whose area follows its water surface: on a sloping bed it takes
    // (1 - Fr^2) of the slope, Fr^2 = U^2 / (g A/T), and so does its uniform flow.
    auto manning_fr = [&](double y) {
        const double a = (b + m * y) * y, t = b + 2 * m * y, u = Q / a;
        return manning(y) * std::sqrt(std::max(1 - u * u / (G * a / t), 0.0));
    };
    const double yf = solve(manning_fr, Q, 0.5, 20);
    auto bed = [&](int k) { return 4.0 - S * dx * k; };   // junction k = 0 .. N
    std::string toml = head_of(8640, 30) + "[network]\njunctions = [\n";
    char line[256];
    for (int k = 0; k <= N; ++k) {
        std::snprintf(line, sizeof line, "  { id = \"J%d\", head = %.6f },\n", k, bed(k) + yf);
        toml += line;
    }
    toml += "]\nchannels = [\n";
    for (int k = 1; k <= N; ++k) {
        std::snprintf(line, sizeof line, "  { id = \"C%d\", from = \"J%d\", to = \"J%d\", length = %g, manning = %g, section = \"T%d\" },\n",
                      k, k - 1, k, dx, n, k);
        toml += line;
    }
    toml += "]\n";
    for (int k = 1; k <= N; ++k) {
        std::snprintf(line, sizeof line, "[[sections]]\nid = \"T%d\"\ntrapezoid = { bed = %.6f, bottom = %g, side = %g, height = 10 }\n",
                      k, (bed(k - 1) + bed(k)) / 2, b, m);
        toml += line;
    }
    std::snprintf(line, sizeof line, "[[boundaries]]\ntype = \"level\"\njunction = \"J%d\"\nlevel = %.6f\n", N, bed(N) + yf);
    toml += line;
    toml += "[[inflows]]\njunction = \"J0\"\nflow = 60\n";
    const fs::path d = fresh_dir("structures-normal-depth");
    Simulation sim = open_model("trapezoid", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    // Junction J(k) is internal k + 2 (the boundary J40 is 1): heads()[k + 1].
    double worst = 0, worst_fr = 0;
    for (int k = 10; k <= 30; ++k) {
        const double y = sim.heads()[static_cast<std::size_t>(k + 1)] - bed(k);
        worst = std::max(worst, std::fabs(y - yn));
        worst_fr = std::max(worst_fr, std::fabs(y - yf));
    }
    std::printf("normal depth %.4f m: worst depth error %.2e m (%.3f %%) over km 10-30; against the depth with "
                "(1 - Fr^2), %.4f m: %.2e m (%.3f %%); flow %.3f m3/s\n",
                yn, worst, 100 * worst / yn, yf, worst_fr, 100 * worst_fr / yf, sim.flows()[20]);
    EXPECT_LT(worst / yn, 5e-3);
    EXPECT_LT(worst_fr / yf, 1e-4);
    EXPECT_NEAR(sim.flows()[20], Q, 1e-3 * Q);
    // The hydraulic radius the rectangle of the same top width would give
    // (A/T) is well above A/P: friction from A/P is what the match needs.
    const double a = (b + m * yn) * yn, t = b + 2 * m * yn, p = b + 2 * yn * std::sqrt(1 + m * m);
    EXPECT_GT((a / t) / (a / p), 1.01);
}

struct OneWay {
    const char* name;
    std::string structure;        // between "pond" and "sea"
    int sign;                     // +1: the pond may only rise; -1: only fall
};

TEST(Structures, OneWayStructuresNeverLetFlowBack) {
    // A pond at 0.3 m beside a sea with a 1.5 m tide: a culvert with a flap
    // from the pond to the sea only drains it, a gate run on the tide
    // ("forward": open while the sea stands above the pond) and a one-way
    // weir only fill it.
    const std::vector<OneWay> cases = {
        {"culvert-flap", "from = \"pond\"\nto = \"sea\"\ntype = \"culvert\"\ninvert = -3\ndiameter = 1.2\nlength = 30\nflap = true\n", -1},
        {"gate-on-the-tide", "from = \"sea\"\nto = \"pond\"\ntype = \"gate\"\nsill = -3\nwidth = 6\nopening = 2\nrule = \"forward\"\n", +1},
        {"one-way-weir", "from = \"sea\"\nto = \"pond\"\ntype = \"weir\"\ncrest = 0.5\nwidth = 20\none_way = true\n", +1},
    };
    for (const OneWay& c : cases) {
        const fs::path d = fresh_dir(std::string("structures-one-way-") + c.name);
        const std::string toml = head_of(2880, 60) +
                                 "[network]\njunctions = [ { id = \"sea\", head = 0.0 },"
                                 " { id = \"pond\", head = 0.3, storage = [[-5, 2e5], [5, 4e5]] } ]\n"
                                 "[[boundaries]]\ntype = \"constituents\"\njunction = \"sea\"\nmean = 0\n"
                                 "constituents = [ { name = \"M2\", amplitude = 1.5, phase = 0 } ]\n"
                                 "[[structures]]\nid = \"S\"\n" + c.structure;
        Simulation sim = open_model("oneway", toml, d);
        ASSERT_NE(sim.status(), RunStatus::Stopped) << c.name << ": " << sim.result().message;
        float last = sim.heads()[1];
        int backwards = 0, moved = 0;
        const double bound = run_with_rounding_bound(sim, [&] {
            const float h = sim.heads()[1];
            // The sea is junction 1: a positive flow fills the pond.
            const float q = sim.flows()[0];
            const bool back = c.sign > 0 ? (h < last || q < 0) : (h > last || q > 0);
            backwards += back;
            moved += h != last;
            last = h;
        });
        EXPECT_EQ(backwards, 0) << c.name;
        EXPECT_GT(moved, 100) << c.name;
        const Balance b = sim.balance();
        EXPECT_LE(std::fabs(b.error), bound) << c.name;
    }
}

TEST(Structures, AStillNetworkWithItsGatesShutStaysStill) {
    // Channels at 1.0 m; behind a shut gate, a weir whose crest stands above
    // both sides, a stopped pump and a flap culvert facing the higher side, a
    // basin at 2.5 m. No forcing: nothing moves, bit for bit.
    const fs::path d = fresh_dir("structures-still");
    const std::string toml =
        head_of(2000, 60) +
        "[network]\njunctions = [ { id = \"A\", head = 1.0 }, { id = \"B\", head = 1.0 }, { id = \"C\", head = 1.0 },"
        " { id = \"P\", head = 2.5, storage = [[-2, 5e4], [6, 9e4]] } ]\n"
        "channels = [ { id = \"AB\", from = \"A\", to = \"B\", length = 2000, width = 100, bed = -4, manning = 0.03 },\n"
        "  { id = \"BC\", from = \"B\", to = \"C\", length = 2000, manning = 0.03, section = \"trap\" } ]\n"
        "[[sections]]\nid = \"trap\"\ntrapezoid = { bed = -3, bottom = 30, side = 3 }\n"
        "[[structures]]\nid = \"gate\"\nfrom = \"P\"\nto = \"C\"\ntype = \"gate\"\nsill = -1\nwidth = 5\n"
        "schedule = [[0, 0], [100, 0]]\n"
        "[[structures]]\nid = \"weir\"\nfrom = \"P\"\nto = \"A\"\ntype = \"weir\"\ncrest = 3.0\nwidth = 30\n"
        "[[structures]]\nid = \"pump\"\nfrom = \"B\"\nto = \"P\"\ntype = \"pump\"\nflow = 0\n"
        "[[structures]]\nid = \"flap\"\nfrom = \"B\"\nto = \"P\"\ntype = \"culvert\"\ninvert = -1\ndiameter = 1\nlength = 20\nflap = true\n";
    Simulation sim = open_model("still", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    const std::vector<float> h0 = sim.heads();
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    ASSERT_EQ(sim.heads().size(), h0.size());
    EXPECT_EQ(std::memcmp(sim.heads().data(), h0.data(), h0.size() * sizeof(float)), 0);
    for (float q : sim.flows()) EXPECT_EQ(q, 0.0f);
    for (float v : sim.velocities()) EXPECT_EQ(v, 0.0f);
}

TEST(Structures, TheLimitKeepsTheExplicitStepFromReversingTheHeadDifference) {
    // Two small basins (100 m2) joined by a 100 m weir, 4 m apart: the weir
    // law alone would pass about 1900 m3/s, which in one 60 s step would
    // move the heads by more than a kilometre. The limit takes the flow that
    // at most closes the difference: it falls without ever changing sign,
    // and no step overshoots.
    const fs::path d = fresh_dir("structures-limit");
    const std::string toml = head_of(200, 60) +
                             "[network]\njunctions = [ { id = \"A\", head = 5.0, surface = 100 }, { id = \"B\", head = 1.0, surface = 100 } ]\n"
                             "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"B\"\ntype = \"weir\"\ncrest = 0\nwidth = 100\n";
    Simulation sim = open_model("limit", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    const double unlimited = weir_law(5.0, 1.0, 100, 1.0) * 60 / 100;   // head change of one step
    EXPECT_GT(unlimited, 2 * 4.0);
    double last = 4.0;
    int rising = 0, reversed = 0;
    while (sim.cycle() < sim.last_cycle()) {
        sim.step(1);
        const double diff = sim.heads()[0] - sim.heads()[1];
        reversed += diff < 0;
        rising += diff > last;
        last = diff;
    }
    EXPECT_EQ(reversed, 0);
    EXPECT_EQ(rising, 0);
    EXPECT_LT(last, 1e-3);
    EXPECT_NEAR(sim.heads()[0] + sim.heads()[1], 6.0, 1e-5);
}

TEST(Structures, APumpRunsToItsScheduleAndStopsAtItsLevel) {
    // A pump draws a basin of 1e4 m2 (head 2.0) into the sea at 2 m3/s for
    // the first 2 hours, then 5 m3/s, stopping at 0.5 m: the basin falls
    // 0.72 m in the first 2 hours, then at 5 m3/s to its stop level, and stays.
    const fs::path d = fresh_dir("structures-pump");
    const std::string toml = head_of(360, 60) +
                             "[network]\njunctions = [ { id = \"sea\", head = 3.0 }, { id = \"basin\", head = 2.0, surface = 10000 } ]\n"
                             "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = 3.0\n"
                             "[[structures]]\nid = \"pump\"\nfrom = \"basin\"\nto = \"sea\"\ntype = \"pump\"\n"
                             "schedule = [[0, 2], [2, 2], [2.0001, 5]]\nstop_level = 0.5\nstart_level = 1.0\n";
    Simulation sim = open_model("pump", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    sim.step(120);
    EXPECT_NEAR(sim.heads()[1], 2.0 - 2 * 7200 / 1e4, 1e-4);
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    EXPECT_NEAR(sim.heads()[1], 0.5, 1e-4);
    EXPECT_GE(sim.heads()[1], 0.5f - 1e-6f);
    EXPECT_EQ(sim.flows()[0], 0.0f);
}

TEST(Structures, ABalanceWithEveryKindOfLinkCloses) {
    // A tidal network: a channel of rectangular section, one of a section
    // table, a weir, a gate on a schedule, a flap culvert, a pump and a
    // storage basin, for two days: the continuity error stays below 1e-6 %
    // of the volume moved.
    const fs::path d = fresh_dir("structures-balance");
    const std::string toml =
        head_of(5760, 30) +
        "[network]\njunctions = [ { id = \"sea\", head = 0.5 }, { id = \"A\", head = 0.5 }, { id = \"B\", head = 0.5 },"
        " { id = \"P\", head = 0.0, storage = [[-4, 3e5], [0, 5e5], [4, 9e5]] } ]\n"
        "channels = [ { id = \"SA\", from = \"sea\", to = \"A\", length = 3000, width = 200, bed = -5, manning = 0.025 },\n"
        "  { id = \"AB\", from = \"A\", to = \"B\", length = 4000, manning = 0.03, section = \"layers\" } ]\n"
        "[[sections]]\nid = \"layers\"\ntable = [[-4, 0, 0, 0], [-3, 40, 80, 81], [0, 400, 160, 165], [3, 900, 180, 190]]\n"
        "[[boundaries]]\ntype = \"constituents\"\njunction = \"sea\"\nmean = 0.5\n"
        "constituents = [ { name = \"M2\", amplitude = 1.0 }, { name = \"K1\", amplitude = 0.3 } ]\n"
        "[[inflows]]\njunction = \"B\"\nflow = 400\n"
        "[[structures]]\nid = \"weir\"\nfrom = \"B\"\nto = \"P\"\ntype = \"weir\"\ncrest = 0.3\nwidth = 15\n"
        "[[structures]]\nid = \"gate\"\nfrom = \"A\"\nto = \"P\"\ntype = \"gate\"\nsill = -2\nwidth = 4\n"
        "schedule = [[0, 0], [6, 0], [7, 1.5], [30, 1.5], [31, 0]]\n"
        "[[structures]]\nid = \"flap\"\nfrom = \"P\"\nto = \"sea\"\ntype = \"culvert\"\ninvert = -2\ndiameter = 1.5\nlength = 50\nflap = true\n"
        "[[structures]]\nid = \"pump\"\nfrom = \"P\"\nto = \"A\"\ntype = \"pump\"\nflow = 3\nstop_level = -1\n";
    Simulation sim = open_model("balance", toml, d);
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    const double bound = run_with_rounding_bound(sim);
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    const Balance b = sim.balance();
    std::printf("balance: error %.3e m3 of %.3e m3 moved (%.2e %%), rounding bound %.3e m3\n", b.error, b.volume_moved,
                b.error_percent, bound);
    EXPECT_LT(std::fabs(b.error_percent), 1e-6);
    EXPECT_LE(std::fabs(b.error), bound);
    EXPECT_GT(b.volume_moved, 1e6);
}

struct Bad {
    const char* name;
    std::string toml;
    std::vector<std::string> expect;   // parts of the message
    std::string marker;                // the message names the line of its last occurrence
};

int line_of_last(const std::string& text, const std::string& marker) {
    const std::size_t at = text.rfind(marker);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(Structures, BadDefinitionsNameTheFileAndTheLine) {
    const std::string net = head_of(10) +
                            "[network]\njunctions = [ { id = \"A\", head = 1.0, surface = 1000 }, { id = \"B\", head = 1.0, surface = 1000 } ]\n"
                            "channels = [ { id = \"AB\", from = \"A\", to = \"B\", length = 1000, width = 50, bed = -2, manning = 0.03 } ]\n";
    const std::vector<Bad> cases = {
        {"weir-below-the-bed", net + "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"B\"\ntype = \"weir\"\ncrest = -2.5\nwidth = 5\n",
         {"the weir's crest (-2.5 m) is below the bed (-2 m)"}, "crest = -2.5"},
        {"schedule-backwards",
         net + "[[structures]]\nid = \"G\"\nfrom = \"A\"\nto = \"B\"\ntype = \"gate\"\nsill = -1\nwidth = 5\nschedule = [\n  [0, 1],\n  [5, 0.5],\n  [4, 0],\n]\n",
         {"the schedule's time 4 h is not later than the row before (5 h)"}, "[4, 0]"},
        {"section-not-monotone",
         net + "channels2 = 0\n",
         {}, ""},
        {"storage-not-monotone",
         head_of(10) + "[network]\njunctions = [ { id = \"A\", head = 1.0, surface = 1000 },\n"
                       "  { id = \"P\", head = 1.0, storage = [[0, 100], [2, 200], [1.5, 300]] } ]\n"
                       "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"P\"\ntype = \"weir\"\ncrest = 0.5\nwidth = 5\n",
         {"the storage table is not monotone: elevation 1.5 is not above the row before (2)"}, "[1.5, 300]"},
        {"section-file-not-monotone",
         "title = \"x\"\nsections = \"sec.csv\"\n" + head_of(10).substr(head_of(10).find("[run]")) +
             "[network]\njunctions = [ { id = \"A\", head = 1.0 }, { id = \"B\", head = 1.0 } ]\n"
             "channels = [ { id = \"AB\", from = \"A\", to = \"B\", length = 1000, manning = 0.03, section = \"S\" } ]\n",
         {"sec.csv, row 4, column 5 (perimeter): the section table of \"S\" is not monotone: perimeter 61 at elevation 1 "
          "is below the row before (62)"},
         ""},
        {"unknown-type", net + "[[structures]]\nid = \"X\"\nfrom = \"A\"\nto = \"B\"\ntype = \"sluice\"\n",
         {"structure type \"sluice\" is none of weir, gate, orifice, culvert, pump"}, "\"sluice\""},
    };
    for (Bad c : cases) {
        if (std::string(c.name) == "section-not-monotone") {
            c.toml = head_of(10) +
                     "[network]\njunctions = [ { id = \"A\", head = 1.0 }, { id = \"B\", head = 1.0 } ]\n"
                     "channels = [ { id = \"AB\", from = \"A\", to = \"B\", length = 1000, manning = 0.03, section = \"S\" } ]\n"
                     "[[sections]]\nid = \"S\"\ntable = [\n  [-2, 0, 0, 0],\n  [0, 100, 60, 62],\n  [1, 80, 70, 75],\n]\n";
            c.expect = {"the section table of \"S\" is not monotone: area 80 at elevation 1 is below the row before (100)"};
            c.marker = "[1, 80, 70, 75]";
        }
        const fs::path d = fresh_dir(std::string("structures-bad-") + c.name);
        write_file(d / "bad.toml", c.toml);
        write_file(d / "sec.csv", "id,elevation,area,width,perimeter\nS,-2,0,0,0\nS,0,100,60,62\nS,1,120,70,61\n");
        Simulation sim = Simulation::open((d / "bad.toml").string(), options(d));
        sim.run();
        const std::string msg = sim.result().message;
        EXPECT_EQ(sim.result().exit_code, 2) << c.name << ": " << msg;
        if (!c.marker.empty())
            EXPECT_NE(msg.find("bad.toml, line " + std::to_string(line_of_last(c.toml, c.marker)) + ":"), std::string::npos)
                << c.name << ": " << msg;
        for (const std::string& part : c.expect) EXPECT_NE(msg.find(part), std::string::npos) << c.name << ": " << msg;
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n') <= 1, true) << c.name << ": one message: " << msg;
    }
}

}  // namespace

namespace {

TEST(Structures, AChannelThatRunsDryCarriesNoFlowWhenTheModelAsks) {
    // A pond (1e5 m2) behind 5 km of trapezoidal creek (bed -0.5 m) on a 1.5 m tide:
    // at low water the creek's mean level falls below its bed. With wetting
    // and drying it carries nothing while dry (the pond holds its level),
    // wets again on the flood and the run completes; without, the run stops
    // with the dry-channel line, as a card deck does.
    auto model = [](bool wd) {
        return head_of(2880, 30) + (wd ? "wetting_drying = true\n" : "") +
               "[network]\njunctions = [ { id = \"sea\", head = 0.0 }, { id = \"pond\", head = 0.0, surface = 1e5 } ]\n"
               "channels = [ { id = \"creek\", from = \"sea\", to = \"pond\", length = 5000, manning = 0.03, section = \"creek\" } ]\n"
               "[[sections]]\nid = \"creek\"\ntrapezoid = { bed = -0.5, bottom = 5, side = 2 }\n"
               "[[boundaries]]\ntype = \"constituents\"\njunction = \"sea\"\nmean = 0\n"
               "constituents = [ { name = \"M2\", amplitude = 1.5, phase = 0 } ]\n";
    };
    {
        const fs::path d = fresh_dir("structures-dry-wet");
        std::string toml = model(true);
        // [run] keys must stay in [run]: put wetting_drying before [output].
        const std::size_t at = toml.find("wetting_drying = true\n");
        toml.erase(at, 22);
        toml.insert(toml.find("[output]"), "wetting_drying = true\n");
        Simulation sim = open_model("drywet", toml, d);
        ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
        int dry = 0, wet_after_dry = 0;
        bool was_dry = false;
        float pond_while_dry = 0;
        bool pond_held = true;
        const double bound = run_with_rounding_bound(sim, [&] {
            const bool now_dry = sim.flows()[0] == 0.0f && sim.velocities()[0] == 0.0f;
            if (now_dry) {
                if (was_dry) pond_held = pond_held && sim.heads()[1] == pond_while_dry;
                pond_while_dry = sim.heads()[1];
                ++dry;
            } else if (was_dry) {
                ++wet_after_dry;
            }
            was_dry = now_dry;
        });
        ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
        EXPECT_GT(dry, 50);
        EXPECT_GE(wet_after_dry, 1);   // wet again on the flood
        EXPECT_TRUE(pond_held);
        EXPECT_LE(std::fabs(sim.balance().error), bound);
    }
    {
        const fs::path d = fresh_dir("structures-dry-stop");
        Simulation sim = open_model("drystop", model(false), d);
        ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
        sim.run();
        EXPECT_EQ(sim.result().status, RunStatus::Stopped);
        EXPECT_EQ(sim.result().exit_code, 3) << sim.result().message;
    }
}

}  // namespace

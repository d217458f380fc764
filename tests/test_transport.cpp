// The water-quality transport against known answers (a pulse in a uniform
// channel, steady salt intrusion, a closed tidal basin, first-order decay),
// the same scenario in the same run and from the summary file afterwards,
// and bad scenarios.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>

#include "tests/harness.h"
#include "tests/process.h"
#include "transport/from_summary.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::transport;
using namespace rivnet::test;

namespace {

// A straight channel of `nj` junctions `len` m apart, `width` m wide and
// `depth` m deep: channel n joins junctions n and n + 1; each junction holds
// the water of one spacing.
struct Chain {
    Network net;
    HydroStep h;
    Chain(int nj, float len, float width, float depth, int nodyn, float delt) {
        net.nj = nj;
        net.nc = nj - 1;
        net.delt = delt;
        net.nodyn = nodyn;
        net.clen.assign(nj, len);
        net.width.assign(nj, width);
        net.jend1.assign(nj, 0);
        net.jend2.assign(nj, 0);
        net.surf.assign(nj + 1, width * len);
        for (int n = 1; n < nj; ++n) {
            net.jend1[n] = n;
            net.jend2[n] = n + 1;
        }
        h.vol.assign(nj + 1, width * depth * len);
        h.qj.assign(nj + 1, 0);
        h.segdep.assign(nj + 1, depth);
        h.qavg.assign(nj, 0);
    }
    double dt() const { return static_cast<double>(net.nodyn) * net.delt; }
};

Constituent tracer(const char* name, float initial = 0) {
    Constituent c;
    c.name = name;
    c.units = "1";
    c.initial = initial;
    return c;
}

// Runs `steps` quality steps of steady hydraulics.
void run_steady(Transport& t, HydroStep h, int steps) {
    for (int s = 0; s < steps; ++s) {
        t.step(h);
        h.cycle += t.network().nodyn;
    }
}

struct Moments {
    double mass = 0, centre = 0, variance = 0;
};
Moments moments(const Transport& t, const HydroStep& h, float len) {
    Moments m;
    for (int j = 1; j <= t.network().nj; ++j) {
        const double v = h.vol[j] * t.concentration(0, j);
        m.mass += v;
        m.centre += v * (j - 1) * len;
    }
    m.centre /= m.mass;
    for (int j = 1; j <= t.network().nj; ++j) {
        const double x = (j - 1) * static_cast<double>(len) - m.centre;
        m.variance += h.vol[j] * t.concentration(0, j) * x * x;
    }
    m.variance /= m.mass;
    return m;
}

// A Gaussian pulse carried down a uniform channel with steady flow: the
// peak's speed, the spreading, the scheme's numerical dispersion.
struct PulseResult {
    double speed_error, variance_growth, expected_growth, numerical_d, mass_error;
};
PulseResult pulse(float len, Scheme scheme, double d) {
    const float width = 100, depth = 5, q = 250;   // u = 0.5 m/s
    const double u = q / (width * depth);
    const int nj = static_cast<int>(60000 / len) + 1;
    Chain ch(nj, len, width, depth, 10, 60);   // 600 s quality step
    for (int n = 1; n < nj; ++n) ch.h.qavg[n] = q;
    ch.h.qj[1] = -q;       // the river enters at junction 1
    ch.h.qj[nj] = q;       // and leaves at the last
    Scenario sc;
    sc.scheme = scheme;
    sc.dispersion = d;
    Constituent c = tracer("dye");
    c.initial_at.assign(nj + 1, 0);
    const double x0 = 10000, s0 = 1000;
    for (int j = 1; j <= nj; ++j) {
        const double x = (j - 1) * static_cast<double>(len) - x0;
        c.initial_at[j] = static_cast<float>(std::exp(-x * x / (2 * s0 * s0)));
    }
    sc.constituents.push_back(c);
    Transport t(ch.net, sc);
    t.step(ch.h);   // the first step records the start
    const int steps = 60;   // 10 hours: 18 km down the channel
    HydroStep h = ch.h;
    // The moments at the start come from a transport that has not moved.
    Moments m0;
    {
        double mass = 0, centre = 0, var = 0;
        for (int j = 1; j <= nj; ++j) {
            const double v = h.vol[j] * c.initial_at[j];
            mass += v;
            centre += v * (j - 1) * len;
        }
        centre /= mass;
        for (int j = 1; j <= nj; ++j) {
            const double x = (j - 1) * static_cast<double>(len) - centre;
            var += h.vol[j] * c.initial_at[j] * x * x;
        }
        m0 = {mass, centre, var / mass};
    }
    run_steady(t, ch.h, steps - 1);
    const Moments m1 = moments(t, h, len);
    const double time = steps * ch.dt();
    const double courant = u * ch.dt() / std::max(1, t.most_substeps) / len;
    PulseResult r;
    r.speed_error = ((m1.centre - m0.centre) / time - u) / u;
    r.variance_growth = m1.variance - m0.variance;
    r.numerical_d = scheme == Scheme::Upwind ? u * len / 2 * (1 - courant) : 0;
    r.expected_growth = 2 * (d + r.numerical_d) * time;
    r.mass_error = t.balance()[0].error_relative();
    return r;
}

}  // namespace

// The peak travels at the flow velocity; the pulse spreads by 2 (D + Dn) t,
// Dn = u dx (1 - Cr) / 2 the upwind scheme's own numerical dispersion; the
// spreading error falls as the segments get shorter; the limited scheme adds
// far less of its own.
TEST(Transport, PulseTravelsAtTheFlowVelocityAndSpreadsByTheDispersion) {
    const double d = 20;
    double last_excess = 1e30;
    for (float len : {500.0f, 250.0f, 125.0f}) {
        SCOPED_TRACE("segment length " + std::to_string(len));
        const PulseResult r = pulse(len, Scheme::Upwind, d);
        std::printf("pulse upwind dx %g: speed error %.2e, spreading %.4g m2 expected %.4g (error %.2f %%), Dn %.3g m2/s, mass %.1e\n",
                    len, r.speed_error, r.variance_growth, r.expected_growth,
                    100 * (r.variance_growth - r.expected_growth) / r.expected_growth, r.numerical_d, r.mass_error);
        EXPECT_LT(std::fabs(r.speed_error), 0.005);
        EXPECT_NEAR(r.variance_growth, r.expected_growth, 0.002 * r.expected_growth);
        EXPECT_LT(std::fabs(r.mass_error), 1e-12);
        // What the scheme adds beyond the physical dispersion halves with
        // the segment length.
        const double excess = r.variance_growth - 2 * d * 60 * 600.0;
        EXPECT_LT(excess, 0.6 * last_excess);
        last_excess = excess;
    }
    const PulseResult up = pulse(250, Scheme::Upwind, d), lim = pulse(250, Scheme::Limited, d);
    const double physical = 2 * d * 60 * 600.0;
    std::printf("pulse limited dx 250: speed error %.2e, spreading %.4g m2 against 2 D t %.4g (%.1f %%), mass %.1e\n",
                lim.speed_error, lim.variance_growth, physical, 100 * (lim.variance_growth - physical) / physical,
                lim.mass_error);
    EXPECT_LT(std::fabs(lim.speed_error), 0.005);
    EXPECT_LT(std::fabs(lim.variance_growth - physical), 0.25 * (up.variance_growth - physical));
}

// River flow Q against a sea of salinity S0 in a channel of area A with
// dispersion D: at steady state S(x) = S0 exp(-Q x / (A D)).
TEST(Transport, SteadySaltIntrusionFollowsTheExponential) {
    struct Case {
        Scheme scheme;
        float len;
        double tolerance;   // largest |S - exact| / S0
    };
    for (const Case& k : {Case{Scheme::Upwind, 200, 0.02}, Case{Scheme::Upwind, 100, 0.011},
                          Case{Scheme::Limited, 200, 0.005}}) {
        SCOPED_TRACE("segments of " + std::to_string(k.len) + " m");
        const float width = 200, depth = 5, q = 50, s0 = 30;
        const double d = 100, a = width * depth;   // Q / (A D) = 1 / 2000 m
        const int nj = static_cast<int>(30000 / k.len) + 1;
        Chain ch(nj, k.len, width, depth, 20, 90);
        for (int n = 1; n < nj; ++n) ch.h.qavg[n] = -q;   // seaward, towards junction 1
        ch.h.qj[nj] = -q;                                  // the river enters at the head
        Scenario sc;
        sc.scheme = k.scheme;
        sc.dispersion = d;
        sc.constituents.push_back(tracer("salinity"));
        SeaBoundary b;
        b.junction = 1;
        b.concentration.resize(1);
        b.concentration[0].constant = s0;
        sc.sea.push_back(b);
        Transport t(ch.net, sc);
        run_steady(t, ch.h, 3000);   // 62 days: far past the time D / u^2
        double worst = 0;
        for (int j = 2; j <= nj; ++j) {
            const double x = (j - 1) * static_cast<double>(k.len);
            const double exact = s0 * std::exp(-q * x / (a * d));
            worst = std::max(worst, std::fabs(t.concentration(0, j) - exact) / s0);
        }
        std::printf("salt intrusion %s dx %g: largest error %.4f of S0, mass %.1e\n",
                    k.scheme == Scheme::Upwind ? "upwind" : "limited", k.len, worst, t.balance()[0].error_relative());
        EXPECT_LT(worst, k.tolerance);
        EXPECT_LT(std::fabs(t.balance()[0].error_relative()), 1e-12);
    }
}

// A closed basin stirred by a tide alone (no dispersion): over 10,000 steps
// the mass stays what it was to rounding, and a step profile mixes towards
// the uniform mean.
TEST(Transport, ClosedBasinKeepsItsMassAndTheTideMixesAStep) {
    const int nj = 10;
    Chain ch(nj, 1000, 100, 4, 10, 72);   // 720 s steps, a tide of 62 steps
    Scenario sc;
    Constituent c = tracer("salinity");
    c.initial_at.assign(nj + 1, 0);
    for (int j = 1; j <= nj / 2; ++j) c.initial_at[j] = 30;
    sc.constituents.push_back(c);
    Transport t(ch.net, sc);
    HydroStep h = ch.h;
    std::vector<double> vol(h.vol.begin(), h.vol.end());
    const double pi = std::acos(-1.0);
    for (int s = 0; s < 10000; ++s) {
        for (int n = 1; n < nj; ++n)
            h.qavg[n] = static_cast<float>(20.0 * std::sin(2 * pi * s / 62.0) * std::sin(pi * n / nj));
        for (int j = 1; j <= nj; ++j) h.vol[j] = static_cast<float>(vol[j]);
        t.step(h);
        // The next volumes by continuity with these flows.
        for (int n = 1; n < nj; ++n) {
            vol[n] -= ch.dt() * h.qavg[n];
            vol[n + 1] += ch.dt() * h.qavg[n];
        }
        h.cycle += ch.net.nodyn;
    }
    const MassBalance& b = t.balance()[0];
    EXPECT_LT(std::fabs(b.storage - b.initial) / b.initial, 1e-12);
    EXPECT_LT(std::fabs(b.error_relative()), 1e-12);
    float lo = 1e9, hi = -1e9;
    for (int j = 1; j <= nj; ++j) {
        lo = std::min(lo, t.concentration(0, j));
        hi = std::max(hi, t.concentration(0, j));
    }
    std::printf("closed basin: storage change %.2e relative, balance %.1e, spread %.3g (from 30)\n",
                (b.storage - b.initial) / b.initial, b.error_relative(), hi - lo);
    EXPECT_LT(hi - lo, 0.1f);   // from a 30 psu step
    EXPECT_GT(lo, 14.0f);
    EXPECT_LT(hi, 16.0f);
}

// A decaying tracer in still water follows exp(-k t), with k taken to the
// water's temperature by theta^(T - 20).
TEST(Transport, DecayInStillWaterFollowsTheExponential) {
    struct Case {
        double k, theta, temperature;
    };
    for (const Case& k : {Case{0.5, 1.0, 20}, Case{0.2, 1.047, 28}, Case{2.0, 1.024, 10}}) {
        Chain ch(3, 1000, 50, 3, 40, 90);
        Scenario sc;
        sc.temperature = k.temperature;
        Constituent c = tracer("bod", 10);
        c.decay_per_day = k.k;
        c.theta = k.theta;
        sc.constituents.push_back(c);
        Transport t(ch.net, sc);
        run_steady(t, ch.h, 240);   // 10 days
        const double rate = k.k * std::pow(k.theta, k.temperature - 20);
        double worst = 0;
        for (std::size_t r = 0; r < t.records().size(); ++r)
            worst = std::max(worst, std::fabs(t.records()[r].c[0][2] / (10 * std::exp(-rate * r * ch.dt() / 86400)) - 1));
        std::printf("decay k %g theta %g T %g: largest relative error %.1e, balance %.1e\n", k.k, k.theta,
                    k.temperature, worst, t.balance()[0].error_relative());
        for (std::size_t r = 0; r < t.records().size(); r += 24) {
            const Record& rec = t.records()[r];
            const double days = r * ch.dt() / 86400;
            EXPECT_NEAR(rec.c[0][2], 10 * std::exp(-rate * days), 1e-6 * 10) << "day " << days;
        }
        EXPECT_LT(std::fabs(t.balance()[0].error_relative()), 1e-12);
    }
}

// Two basins joined by a weir (channel 1, its stub 1000 m by 1 m): 10 m3/s
// from A (10 units) into B (2 units), the volumes by continuity. The water
// that passes the weir is A's: A keeps its concentration, B takes
// (2 V_B0 + 10 Q t) / (V_B0 + Q t), mass is kept to rounding, in either
// scheme, whatever the dispersion (a structure disperses nothing). The same
// stub taken as a channel mixes A with B by dispersion.
TEST(Transport, TracerThroughAWeirArrivesAtTheConcentrationTheFlowsImply) {
    struct Case {
        Scheme scheme;
        double dispersion;
        bool structure;
    };
    const Case cases[] = {{Scheme::Upwind, 0, true}, {Scheme::Upwind, 100, true}, {Scheme::Limited, 0, true},
                          {Scheme::Limited, 100, true}, {Scheme::Upwind, 100, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.scheme == Scheme::Upwind ? "upwind" : "limited") + ", D " +
                     std::to_string(k.dispersion) + (k.structure ? ", structure" : ", channel"));
        Network net;
        net.nj = 2;
        net.nc = 1;
        net.delt = 30;
        net.nodyn = 10;
        net.clen = {0, 1000};
        net.width = {0, 1};
        net.jend1 = {0, 1};
        net.jend2 = {0, 2};
        net.surf = {0, 200000, 100000};
        if (k.structure) net.structure = {0, 1};
        Scenario sc;
        sc.scheme = k.scheme;
        sc.dispersion = k.dispersion;
        Constituent c = tracer("dye");
        c.initial_at = {0, 10, 2};
        sc.constituents.push_back(c);
        Transport t(net, sc);
        HydroStep h;
        h.vol = {0, 200000, 100000};
        h.qj = {0, 0, 0};
        h.segdep = {0, 1, 1};
        h.qavg = {0, 10};
        const double q = 10, dt = 300, vb0 = 100000;
        double worst_a = 0, worst_b = 0;
        for (int s = 1; s <= 40; ++s) {
            t.step(h);
            h.cycle += net.nodyn;
            h.vol[1] -= static_cast<float>(q * dt);
            h.vol[2] += static_cast<float>(q * dt);
            const double expect_b = (2 * vb0 + 10 * q * dt * s) / (vb0 + q * dt * s);
            worst_a = std::max(worst_a, std::fabs(t.concentration(0, 1) - 10.0));
            worst_b = std::max(worst_b, std::fabs(t.concentration(0, 2) - expect_b));
        }
        const MassBalance& b = t.balance()[0];
        std::printf("weir %-8s D %5.0f %-9s: A off by %.2e, B off by %.2e, mass %.1e\n",
                    k.scheme == Scheme::Upwind ? "upwind" : "limited", k.dispersion, k.structure ? "structure" : "channel",
                    worst_a, worst_b, (b.storage - b.initial) / b.initial);
        EXPECT_LT(std::fabs(b.storage - b.initial) / b.initial, 1e-13);
        EXPECT_LT(std::fabs(b.error_relative()), 1e-13);
        if (k.structure) {
            EXPECT_LT(worst_a, 1e-5);   // a 32-bit concentration of 10
            EXPECT_LT(worst_b, 1e-5);
        } else {
            EXPECT_GT(worst_a, 1e-3);   // the stub as a channel disperses A into B
        }
    }
}

// ---- Whole runs -------------------------------------------------------------

namespace {

const std::string SALT_TOML = R"(title = "salt, dye and age"
scheme = "limited"
[dispersion]
default = 30.0
channels = [{ channel = 3, coefficient = 80.0 }]
[[constituents]]
name = "salinity"
initial = 0.1
inflow = 0.1
[[constituents]]
name = "dye"
kind = "decaying"
decay = 0.5
[[constituents]]
name = "age"
[[sea]]
junction = 1
salinity = 30.0
[[inflows]]
junction = 31
dye = 100.0
[output]
csv = "csv"
)";

std::string estuary_deck(int sumry) {
    std::string d = read_file(fs::path(RIVNET_SOURCE_DIR) / "examples/estuary/ESTUARY.DAT");
    const std::string card = "    2   1.  0 0  24.   40    4";
    const auto at = d.find(card);
    if (at != std::string::npos) d[at + 4] = static_cast<char>('0' + sumry);
    return d;
}

}  // namespace

// The same scenario carried in the hydraulic run and afterwards from its
// summary file, text and binary: the same concentrations and mass balance,
// byte for byte.
TEST(Transport, SameRunAndFromTheSummaryGiveIdenticalConcentrations) {
    for (int sumry : {2, 1}) {
        SCOPED_TRACE("summary option " + std::to_string(sumry));
        const fs::path dir = fresh_dir("quality-same");
        write_file(dir / "ESTUARY.DAT", estuary_deck(sumry));
        write_file(dir / "salt.toml", SALT_TOML);
        ChildRun a = run_child({RIVNET_EXE, "-q", "--quality", "salt.toml", "ESTUARY.DAT"}, dir, std::chrono::seconds(120));
        ASSERT_EQ(a.status, 0) << a.err;
        ChildRun b = run_child({RIVNET_EXE, "quality", "--out-dir", "after", "SUMRY2.OUT", "salt.toml"}, dir,
                               std::chrono::seconds(120));
        ASSERT_EQ(b.status, 0) << b.err;
        for (const char* f : {"csv/salinity.csv", "csv/dye.csv", "csv/age.csv", "salt.QBAL"}) {
            const std::string same = read_file(dir / f), after = read_file(dir / "after" / f);
            EXPECT_GT(same.size(), 500u) << f;
            EXPECT_EQ(same, after) << f;
        }
        // The salt enters from the sea and the balance closes.
        const std::string listing = read_file(dir / "salt.QOUT");
        EXPECT_NE(listing.find("SUB-STEPS"), std::string::npos);
        EXPECT_NE(listing.find("the same run"), std::string::npos);
    }
}

// The Delta model description (two days, a binary summary): salt from
// Martinez, junctions named by their IDs; the same run and the run from the
// summary with --model give the same concentrations.
TEST(Transport, DeltaSameRunAndFromTheSummaryAreIdentical) {
    const fs::path dir = fresh_dir("quality-delta");
    const fs::path src = fs::path(RIVNET_SOURCE_DIR) / "examples/delta";
    for (const auto& e : fs::directory_iterator(src))
        fs::copy(e.path(), dir / e.path().filename(), fs::copy_options::recursive);
    std::string m = read_file(dir / "delta.toml");
    auto replace = [&](const std::string& a, const std::string& b) {
        const auto at = m.find(a);
        ASSERT_NE(at, std::string::npos) << a;
        m.replace(at, a.size(), b);
    };
    replace("end = [31, 0, 0]", "end = [3, 0, 0]");
    replace("cycles = 43200", "cycles = 2880");
    replace("[network]", "[summary]\noption = 1\nstart = [1, 0, 0]\nperiod = 24\nnodyn = 15\nnskip = 5\n\n[network]");
    ASSERT_EQ(m.find("[summary]"), m.rfind("[summary]"));
    write_file(dir / "d.toml", m);
    write_file(dir / "salt.toml",
               "[dispersion]\ndefault = 50.0\n[[constituents]]\nname = \"salinity\"\ninitial = 0.1\ninflow = 0.1\n"
               "[[sea]]\njunction = \"361\"\nsalinity = 30.0\n[output]\ncsv = \"csv\"\n");
    ChildRun a = run_child({RIVNET_EXE, "-q", "--quality", "salt.toml", "d.toml"}, dir, std::chrono::seconds(240));
    ASSERT_EQ(a.status, 0) << a.err;
    ChildRun b = run_child({RIVNET_EXE, "quality", "--model", "d.toml", "--out-dir", "after", "SUMRY2.OUT", "salt.toml"},
                           dir, std::chrono::seconds(240));
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(read_file(dir / "csv/salinity.csv"), read_file(dir / "after/csv/salinity.csv"));
    EXPECT_EQ(read_file(dir / "salt.QBAL"), read_file(dir / "after/salt.QBAL"));
    EXPECT_NE(b.out.find("relative "), std::string::npos);
}

// A model with a weir between two storage basins, a channel from the lower
// one to the sea: the same run and the run from its summary with the model
// (--model) give the same concentrations, byte for byte; the summary alone
// cannot tell the weir's stub from a channel of its shape, and carries it
// as one. The dispersion does not cross the weir.
TEST(Transport, WeirSameRunAndFromTheSummaryWithTheModelAreIdentical) {
    const fs::path dir = fresh_dir("quality-weir");
    write_file(dir / "w.toml",
               "title = \"weir between basins\"\n[run]\nstep = 30\ncycles = 1440\nstart = [1, 0, 0]\n"
               "[output]\nprint_start = 100000\nprint_interval = 100000\n"
               "[summary]\noption = 2\nstart = [1, 0, 0]\nperiod = 12\nnodyn = 10\nnskip = 5\n"
               "[network]\njunctions = [ { id = \"sea\", head = 1.0 },"
               " { id = \"A\", head = 3.0, storage = [[-5, 200000], [10, 200000]] },"
               " { id = \"B\", head = 1.0, storage = [[-5, 100000], [10, 100000]] } ]\n"
               "channels = [ { id = \"C\", from = \"B\", to = \"sea\", length = 2000, width = 50, depth = 3, manning = 0.03 } ]\n"
               "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = 1.0\n"
               "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"B\"\ntype = \"weir\"\ncrest = 1.5\nwidth = 5\n");
    write_file(dir / "init.csv", "junction,dye\n2,10\n3,2\n");
    auto scenario = [](double d) {
        return "scheme = \"limited\"\n[dispersion]\ndefault = " + std::to_string(d) +
               "\n[[constituents]]\nname = \"dye\"\n[[sea]]\njunction = 1\ndye = 0\n"
               "[initial]\nfile = \"init.csv\"\n[output]\ncsv = \"csv\"\n";
    };
    write_file(dir / "q.toml", scenario(100));
    ChildRun a = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "w.toml"}, dir, std::chrono::seconds(120));
    ASSERT_EQ(a.status, 0) << a.err;
    ChildRun b = run_child({RIVNET_EXE, "quality", "--model", "w.toml", "--out-dir", "after", "SUMRY2.OUT", "q.toml"},
                           dir, std::chrono::seconds(120));
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string same = read_file(dir / "csv/dye.csv");
    EXPECT_GT(same.size(), 500u);
    EXPECT_EQ(same, read_file(dir / "after/csv/dye.csv"));
    EXPECT_EQ(read_file(dir / "q.QBAL"), read_file(dir / "after/q.QBAL"));
    EXPECT_NE(read_file(dir / "q.QOUT").find(" STRUCTURES          1 of the channels"), std::string::npos);
    // Without the model the stub is a channel: dispersion crosses it.
    ChildRun c = run_child({RIVNET_EXE, "quality", "--out-dir", "alone", "SUMRY2.OUT", "q.toml"}, dir,
                           std::chrono::seconds(120));
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(same, read_file(dir / "alone/csv/dye.csv"));
    // With the model, a weir disperses nothing: the scenario without
    // dispersion differs only where the channel to the sea disperses.
    write_file(dir / "q0.toml", scenario(0));
    const std::string q0csv = "csv0";
    std::string s0 = read_file(dir / "q0.toml");
    s0.replace(s0.find("csv = \"csv\""), 11, "csv = \"csv0\"");
    write_file(dir / "q0.toml", s0);
    ChildRun z = run_child({RIVNET_EXE, "quality", "--model", "w.toml", "--out-dir", "after0", "SUMRY2.OUT", "q0.toml"},
                           dir, std::chrono::seconds(120));
    ASSERT_EQ(z.status, 0) << z.err;
    // Basin A (column J2) only ever loses water over the weir: its
    // concentration is the same with and without dispersion.
    auto column = [](const std::string& csv, int col) {
        std::vector<std::string> v;
        std::size_t at = csv.find('\n') + 1;
        while (at < csv.size()) {
            const std::size_t end = csv.find('\n', at);
            std::string line = csv.substr(at, end - at);
            for (int k = 0; k < col; ++k) line = line.substr(line.find(',') + 1);
            v.push_back(line.substr(0, line.find(',')));
            at = end + 1;
        }
        return v;
    };
    const std::vector<std::string> a100 = column(same, 3), a0 = column(read_file(dir / "after0" / q0csv / "dye.csv"), 3);
    EXPECT_EQ(a100, a0);
    EXPECT_GT(a100.size(), 100u);
}

// Bad scenarios get one message naming the file and the line.
TEST(Transport, BadScenariosNameTheFileAndTheLine) {
    const fs::path dir = fresh_dir("quality-bad");
    write_file(dir / "ESTUARY.DAT", estuary_deck(2));
    ChildRun hyd = run_child({RIVNET_EXE, "-q", "ESTUARY.DAT"}, dir, std::chrono::seconds(120));
    ASSERT_EQ(hyd.status, 0) << hyd.err;
    write_file(dir / "short.csv", "time,salt\n0,30\n24,31\n");
    const std::string head = "[[constituents]]\nname = \"salinity\"\n";   // lines 1-2
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {head + "[[sea]]\njunction = 1\nsalinty = 30\n",
         "bad.toml, line 5: \"salinty\" is not a constituent of this scenario (salinity)"},
        {head + "[dispersion]\ndefault = -5\n", "bad.toml, line 4: the dispersion coefficient must not be negative"},
        {head + "[dispersion]\nchannels = [{ channel = 2, coefficient = -1 }]\n",
         "bad.toml, line 4: the dispersion coefficient must not be negative"},
        {head + "[[sea]]\njunction = 1\nsalinity = { file = \"short.csv\", column = \"salt\" }\n",
         "short.csv, column salt) runs from 0 h to 24 h; the quality run needs 0 h to 120 h"},
        {head + "[[sea]]\njunction = 45\nsalinity = 30\n",
         "bad.toml, line 4: junction 45 is not in the network (junctions 1 to 40)"},
        {head + "kind = \"sugar\"\n", "bad.toml, line 3: kind \"sugar\" is none of"},
        {head + "[[constituents]]\nname = \"salinity\"\n", "bad.toml, line 4: the constituent \"salinity\" is given twice"},
        {head + "scheme = \"upwnd\"\n", "is not a key of a constituent"},
        {"scheme = \"upwnd\"\n" + head, "bad.toml, line 1: scheme \"upwnd\" is neither"},
        {"[[constituents]]\nname = \"../salinity\"\n", "bad.toml, line 2: the constituent's name \"../salinity\" names files"},
    };
    for (const Case& c : cases) {
        write_file(dir / "bad.toml", c.text);
        ChildRun r = run_child({RIVNET_EXE, "quality", "SUMRY2.OUT", "bad.toml"}, dir);
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A junction ID without the model that gives it.
    write_file(dir / "bad.toml", head + "[[sea]]\njunction = \"1\"\nsalinity = 30\n");
    ChildRun id = run_child({RIVNET_EXE, "quality", "SUMRY2.OUT", "bad.toml"}, dir);
    EXPECT_EQ(id.status, 2);
    EXPECT_NE(id.err.find("bad.toml, line 4: the junction \"1\" is an ID; without the model description"), std::string::npos)
        << id.err;
    // A summary file that does not come from the model named.
    write_file(dir / "good.toml", head + "[[sea]]\njunction = 1\nsalinity = 30\n");
    ChildRun m = run_child({RIVNET_EXE, "quality", "--model", std::string(RIVNET_SOURCE_DIR) + "/examples/delta/delta.toml",
                            "SUMRY2.OUT", "good.toml"},
                           dir);
    EXPECT_EQ(m.status, 2);
    EXPECT_NE(m.err.find("SUMRY2.OUT, line 1: the summary file holds 40 junctions and 44 channels; the model"),
              std::string::npos)
        << m.err;
    // A summary file cut short names its line.
    std::string sum = read_file(dir / "SUMRY2.OUT");
    write_file(dir / "cut.OUT", sum.substr(0, sum.size() / 2));
    ChildRun cut = run_child({RIVNET_EXE, "quality", "cut.OUT", "good.toml"}, dir);
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.err.find("cut.OUT, line "), std::string::npos) << cut.err;
    // In the same run: a sea concentration at a junction that is no seaward
    // boundary, and a deck without a summary.
    write_file(dir / "inland.toml", head + "[[sea]]\njunction = 1\nsalinity = 30\n[[sea]]\njunction = 7\n");
    ChildRun in = run_child({RIVNET_EXE, "-q", "--quality", "inland.toml", "ESTUARY.DAT"}, dir, std::chrono::seconds(120));
    EXPECT_EQ(in.status, 2);
    EXPECT_NE(in.err.find("inland.toml, line 6: junction 7 is no seaward boundary of the run"), std::string::npos) << in.err;
    write_file(dir / "NOSUM.DAT", estuary_deck(0));
    ChildRun ns = run_child({RIVNET_EXE, "-q", "--quality", "good.toml", "NOSUM.DAT"}, dir, std::chrono::seconds(120));
    EXPECT_EQ(ns.status, 2);
    EXPECT_NE(ns.err.find("the deck writes no hydraulic summary"), std::string::npos) << ns.err;
}

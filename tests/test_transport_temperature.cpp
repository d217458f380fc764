// The decay's temperature factor from a temperature series: a decaying
// tracer in a still basin follows exp(-integral of k(T(t)) dt), the
// scenario read from its TOML and CSV files as a user writes them; a series
// that ends before the run is refused with its file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tests/harness.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::transport;
using namespace rivnet::test;

namespace {

// A still basin of three segments (nothing flows), quality steps of
// `nodyn` cycles of 90 s.
struct Basin {
    Network net;
    HydroStep h;
    explicit Basin(int nodyn) {
        net.nj = 3;
        net.nc = 2;
        net.delt = 90;
        net.nodyn = nodyn;
        net.clen = {0, 1000, 1000};
        net.width = {0, 50, 50};
        net.jend1 = {0, 1, 2};
        net.jend2 = {0, 2, 3};
        net.surf = {0, 50000, 50000, 50000};
        h.vol = {0, 150000, 150000, 150000};
        h.qj = {0, 0, 0, 0};
        h.segdep = {0, 3, 3, 3};
        h.qavg = {0, 0, 0};
    }
};

// A scenario of one decaying tracer (10 units, k20 per day, theta) at a
// temperature rising linearly from t0 C to t1 C over `days` (a CSV series
// in days) or, with `series` false, the constant t0.
fs::path scenario(const fs::path& dir, double k20, double theta, double t0, double t1, double days, bool series,
                  const std::string& outside = "") {
    std::string toml = "[[constituents]]\nname = \"bod\"\nkind = \"decaying\"\ninitial = 10\n";
    toml += "decay = " + std::to_string(k20) + "\ntheta = " + std::to_string(theta) + "\n";
    if (series) {
        toml = "temperature = { file = \"water.csv\", column = \"T\", time_unit = \"d\"" + outside + " }\n" + toml;
        write_file(dir / "water.csv", "time,T\n0," + std::to_string(t0) + "\n" + std::to_string(days) + "," +
                                          std::to_string(t1) + "\n");
    } else {
        toml = "temperature = " + std::to_string(t0) + "\n" + toml;
    }
    write_file(dir / "bod.toml", toml);
    return dir / "bod.toml";
}

}  // namespace

// k(T) = k20 theta^(T - 20) with T = a + b t: the concentration is
// c0 exp(-k20 theta^(a - 20) (theta^(b t) - 1) / (b ln theta)). A constant
// series gives the constant's concentrations bit for bit.
TEST(TransportTemperature, DecayFollowsTheIntegratedRateOfATemperatureSeries) {
    struct Case {
        double k20, theta, t0, t1;
        int nodyn;   // cycles of 90 s per quality step
    };
    const double days = 10;
    for (const Case& k : {Case{0.5, 1.047, 10, 30, 40}, Case{2.0, 1.024, 25, 5, 40}, Case{0.2, 1.08, 5, 28, 960}}) {
        SCOPED_TRACE("k20 " + std::to_string(k.k20) + ", theta " + std::to_string(k.theta) + ", " +
                     std::to_string(k.t0) + " to " + std::to_string(k.t1) + " C");
        const fs::path dir = fresh_dir("quality-temperature");
        Basin b(k.nodyn);
        Transport t(b.net, read_scenario(scenario(dir, k.k20, k.theta, k.t0, k.t1, days, true).string(), 3, 2, nullptr,
                                         nullptr));
        const double dt = k.nodyn * 90.0;
        const int steps = static_cast<int>(days * 86400 / dt);
        HydroStep h = b.h;
        for (int s = 0; s < steps; ++s, h.cycle += k.nodyn) t.step(h);
        const double slope = (k.t1 - k.t0) / days;   // C per day
        double worst = 0;
        for (const Record& r : t.records()) {
            const double d = r.time / 86400;
            const double integral = k.k20 * std::pow(k.theta, k.t0 - 20) * (std::pow(k.theta, slope * d) - 1) /
                                    (slope * std::log(k.theta));
            worst = std::max(worst, std::fabs(r.c[0][2] / (10 * std::exp(-integral)) - 1));
        }
        const MassBalance& m = t.balance()[0];
        std::printf("decay k20 %g theta %g, %g to %g C over 10 days, step %g s: largest relative error %.1e, "
                    "balance %.1e\n", k.k20, k.theta, k.t0, k.t1, dt, worst, m.error_relative());
        EXPECT_EQ(static_cast<int>(t.records().size()), steps + 1);
        EXPECT_LT(worst, k.nodyn > 100 ? 1e-6 : 2e-7);   // Simpson's rule over a day, and 32-bit output
        EXPECT_LT(std::fabs(m.error_relative()), 1e-12);
        EXPECT_GT(m.decayed, 0.5 * m.initial);
        // Far from the constant rate at the starting temperature.
        const double at_start = 10 * std::exp(-k.k20 * std::pow(k.theta, k.t0 - 20) * days);
        EXPECT_GT(std::fabs(t.records().back().c[0][2] / at_start - 1), 0.05);
    }
    // A series that holds one temperature gives the constant's numbers exactly.
    const fs::path dir = fresh_dir("quality-temperature-flat");
    Basin b(40);
    Transport flat(b.net, read_scenario(scenario(dir, 0.7, 1.047, 14, 14, days, true).string(), 3, 2, nullptr, nullptr));
    Transport constant(b.net, read_scenario(scenario(dir, 0.7, 1.047, 14, 14, days, false).string(), 3, 2, nullptr, nullptr));
    HydroStep h = b.h;
    for (int s = 0; s < 100; ++s, h.cycle += 40) {
        flat.step(h);
        constant.step(h);
    }
    for (std::size_t r = 0; r < flat.records().size(); ++r)
        ASSERT_EQ(flat.records()[r].c[0], constant.records()[r].c[0]) << "record " << r;
    EXPECT_EQ(flat.balance()[0].decayed, constant.balance()[0].decayed);
}

// A temperature series must cover the quality run unless it holds its ends;
// a temperature that is neither a number nor a series is refused.
TEST(TransportTemperature, ASeriesThatEndsEarlyOrABadTemperatureIsRefusedWithItsLine) {
    const fs::path dir = fresh_dir("quality-temperature-bad");
    const std::string path = scenario(dir, 0.5, 1.047, 10, 30, 2, true).string();
    const Scenario sc = read_scenario(path, 3, 2, nullptr, nullptr);
    const std::string m = stop_message([&] { check_series_span(sc, 0, 5 * 86400.0); });
    EXPECT_NE(m.find(path + ", line 1"), std::string::npos) << m;
    EXPECT_NE(m.find("water.csv, column T"), std::string::npos) << m;
    EXPECT_NE(m.find("runs from 0 h to 48 h; the quality run needs 0 h to 120 h"), std::string::npos) << m;
    const Scenario held = read_scenario(scenario(dir, 0.5, 1.047, 10, 30, 2, true, ", outside = \"hold\"").string(), 3, 2,
                                        nullptr, nullptr);
    EXPECT_EQ(stop_message([&] { check_series_span(held, 0, 5 * 86400.0); }), "(no stop)");
    write_file(dir / "word.toml", "title = \"t\"\n\ntemperature = \"warm\"\n[[constituents]]\nname = \"bod\"\nkind = \"decaying\"\ndecay = 1\n");
    const std::string w = stop_message([&] { read_scenario((dir / "word.toml").string(), 3, 2, nullptr, nullptr); });
    EXPECT_NE(w.find("word.toml, line 3: temperature must be a number"), std::string::npos) << w;
}

// A gate's openings and a pump's flows from a series file, read and sampled
// as a boundary's series: a gate shut by its series passes nothing and opens
// when the series says; the same openings as a schedule give the same run; a
// pump's flows from a series in minutes draw the basin by their integral;
// past the series' end the run stops naming the file (or holds, when asked);
// bad series are refused with the file and the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "harness.h"
#include "rivnet/simulation.h"

namespace fs = std::filesystem;
using namespace rivnet;
using rivnet::test::fresh_dir;
using rivnet::test::write_file;

namespace {

const std::string SRC = RIVNET_SOURCE_DIR;

SimulationOptions options(const fs::path& dir) {
    SimulationOptions o;
    o.work_dir = dir.string();
    o.quiet = true;
    o.message_file = SRC + "/engine/RIVMES.DAT";
    return o;
}

std::string head_of(int cycles, double step = 60) {
    char b[256];
    std::snprintf(b, sizeof b,
                  "title = \"structure series\"\n[run]\nstep = %g\ncycles = %d\nstart = [1, 0, 0]\n"
                  "[output]\nprint_start = 100000\nprint_interval = 100000\n",
                  step, cycles);
    return b;
}

// A basin of 1e5 m2 at 0 m behind a gate from the sea at 1 m; the gate's
// opening given by `opening` (a schedule or a series line).
std::string gated_basin(int cycles, const std::string& opening) {
    return head_of(cycles) +
           "[network]\njunctions = [ { id = \"sea\", head = 1.0 }, { id = \"basin\", head = 0.0, surface = 100000 } ]\n"
           "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = 1.0\n"
           "[[structures]]\nid = \"G\"\nfrom = \"sea\"\nto = \"basin\"\ntype = \"gate\"\nsill = -1\nwidth = 2\n" +
           opening + "\n";
}

const char* GATE_CSV = "time,opening\n0,0\n3,0\n4,0.5\n12,0.5\n";

Simulation open_in(const fs::path& d, const std::string& toml) {
    write_file(d / "m.toml", toml);
    write_file(d / "gate.csv", GATE_CSV);
    write_file(d / "short.csv", "time,opening\n0,0\n2,0\n3,0.5\n");
    write_file(d / "pump.csv", "minutes,q\n0,0\n120,4\n240,4\n");
    write_file(d / "negative.csv", "time,opening\n0,0\n1,0.5\n2,-0.1\n");
    return Simulation::open((d / "m.toml").string(), options(d));
}

TEST(StructureSeries, AGateOpensWhenItsSeriesSaysAsItsScheduleWould) {
    // Shut (opening 0) to hour 3, opening to 0.5 m by hour 4. While shut the
    // basin holds its head exactly and the gate's flow is 0; from the series
    // the run follows the one of the same openings as a schedule to the
    // 32-bit rounding of the openings.
    const fs::path d = fresh_dir("structure-series-gate");
    Simulation from_series = open_in(d, gated_basin(360, "series = { file = \"gate.csv\", column = \"opening\" }"));
    ASSERT_NE(from_series.status(), RunStatus::Stopped) << from_series.result().message;
    const fs::path d2 = fresh_dir("structure-series-gate-schedule");
    Simulation from_schedule = open_in(d2, gated_basin(360, "schedule = [[0, 0], [3, 0], [4, 0.5], [12, 0.5]]"));
    ASSERT_NE(from_schedule.status(), RunStatus::Stopped) << from_schedule.result().message;
    double worst = 0;
    int shut_steps = 0;
    while (from_series.cycle() < from_series.last_cycle()) {
        from_series.step(1);
        from_schedule.step(1);
        // The opening is taken at the half-step time: shut through the
        // steps whose middle is before hour 3.
        if ((from_series.cycle() - 0.5) * 60 < 3 * 3600) {
            ++shut_steps;
            ASSERT_EQ(from_series.heads()[1], 0.0f) << "cycle " << from_series.cycle();
            ASSERT_EQ(from_series.flows()[0], 0.0f) << "cycle " << from_series.cycle();
        }
        worst = std::max(worst, std::fabs(static_cast<double>(from_series.heads()[1]) - from_schedule.heads()[1]));
    }
    EXPECT_EQ(shut_steps, 180);
    EXPECT_EQ(from_series.result().status, RunStatus::Completed) << from_series.result().message;
    EXPECT_GT(from_series.heads()[1], 0.1f);   // it filled once open
    EXPECT_NE(from_series.flows()[0], 0.0f);
    EXPECT_LT(worst, 1e-5);
}

TEST(StructureSeries, APumpDrawsItsBasinByTheIntegralOfItsSeries) {
    // 0 to 4 m3/s over the first 2 hours, 4 m3/s to hour 4 (a series in
    // minutes): 43,200 m3 from a basin of 1e5 m2, 0.432 m.
    const fs::path d = fresh_dir("structure-series-pump");
    Simulation sim = open_in(d, head_of(240) +
                                    "[network]\njunctions = [ { id = \"sea\", head = 3.0 }, { id = \"basin\", head = 2.0, surface = 100000 } ]\n"
                                    "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = 3.0\n"
                                    "[[structures]]\nid = \"P\"\nfrom = \"basin\"\nto = \"sea\"\ntype = \"pump\"\n"
                                    "series = { file = \"pump.csv\", time = \"minutes\", time_unit = \"min\", column = \"q\" }\n");
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    sim.step(60);   // hour 1: the ramp at its middle, 2 m3/s at the step's middle
    EXPECT_NEAR(std::fabs(sim.flows()[0]), 2.0 * (3600 - 30) / 3600, 1e-5);
    EXPECT_NEAR(sim.heads()[1], 2.0 - 0.5 * 2 * 3600 / 1e5, 1e-4);
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    EXPECT_NEAR(sim.heads()[1], 2.0 - 43200 / 1e5, 1e-4);
    EXPECT_FLOAT_EQ(std::fabs(sim.flows()[0]), 4.0f);
}

TEST(StructureSeries, PastItsEndASeriesStopsTheRunOrHoldsAsTheModelSays) {
    // The series ends at hour 3 of a 6-hour run.
    {
        const fs::path d = fresh_dir("structure-series-outside");
        Simulation sim = open_in(d, gated_basin(360, "series = { file = \"short.csv\", column = \"opening\" }"));
        ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
        sim.run();
        EXPECT_EQ(sim.result().exit_code, 2) << sim.result().message;
        EXPECT_EQ(sim.result().cycle, 180) << sim.result().message;   // cycle 181's middle lies past hour 3
        const std::string msg = sim.result().message;
        EXPECT_NE(msg.find("short.csv, column opening: the run needs a value at 3.00833 h, outside the series (0 h to 3 h)"),
                  std::string::npos)
            << msg;
    }
    {
        const fs::path d = fresh_dir("structure-series-hold");
        Simulation sim =
            open_in(d, gated_basin(360, "series = { file = \"short.csv\", column = \"opening\", outside = \"hold\" }"));
        sim.run();
        ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
        EXPECT_GT(sim.heads()[1], 0.1f);   // held open at 0.5 m
    }
}

TEST(StructureSeries, BadSeriesAreRefusedWithTheFileAndTheLine) {
    struct Bad {
        const char* name;
        std::string toml;
        std::string expect;
        int line;   // of the TOML (0: the line of its last "series =")
    };
    const std::string weir = head_of(10) +
                             "[network]\njunctions = [ { id = \"A\", head = 1.0, surface = 1000 }, { id = \"B\", head = 1.0, surface = 1000 } ]\n"
                             "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"B\"\ntype = \"weir\"\ncrest = 0\nwidth = 5\n"
                             "series = { file = \"gate.csv\", column = \"opening\" }\n";
    const std::vector<Bad> cases = {
        {"negative-opening", gated_basin(10, "series = { file = \"negative.csv\", column = \"opening\" }"),
         "negative.csv, column opening, sample 3 (2 h): a gate's opening must be 0 or more, not -0.1", 0},
        {"series-on-a-weir", weir, "a series gives a gate's opening or a pump's flow; a weir takes none", 0},
        {"schedule-and-series",
         gated_basin(10, "schedule = [[0, 1], [1, 1]]\nseries = { file = \"gate.csv\", column = \"opening\" }"),
         "give a schedule or a series, not both", 0},
        {"no-such-column", gated_basin(10, "series = { file = \"gate.csv\", column = \"height\" }"),
         "gate.csv has no column \"height\" (its columns: time, opening)", 0},
    };
    for (const Bad& c : cases) {
        const fs::path d = fresh_dir(std::string("structure-series-bad-") + c.name);
        Simulation sim = open_in(d, c.toml);
        sim.run();
        const std::string msg = sim.result().message;
        EXPECT_EQ(sim.result().exit_code, 2) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.name << ": " << msg;
        const std::size_t at = c.toml.rfind("series =");
        const int line = c.line ? c.line : 1 + static_cast<int>(std::count(c.toml.begin(), c.toml.begin() + static_cast<long>(at), '\n'));
        EXPECT_NE(msg.find("m.toml, line " + std::to_string(line) + ":"), std::string::npos) << c.name << ": " << msg;
    }
}

}  // namespace

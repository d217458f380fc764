// A quality run carried on from the state a previous one ended with
// (NAME.QSTATE, [initial] from): on the same hydraulics the two pieces give
// the concentrations of one unbroken run bit for bit; after a restart deck
// the continued run starts exactly where the first ended and follows the
// unbroken run as closely as the restarted hydraulics do; a state that does
// not fit the run is refused with the file and the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/harness.h"
#include "tests/process.h"
#include "tools/summary_reader.h"
#include "transport/from_summary.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::transport;
using namespace rivnet::test;

namespace {

const std::string SCENARIO = R"(scheme = "limited"
temperature = 24
[dispersion]
default = 30.0
[[constituents]]
name = "salinity"
initial = 0.1
inflow = 0.1
[[constituents]]
name = "dye"
kind = "decaying"
decay = 0.5
theta = 1.047
initial = 5
[[constituents]]
name = "age"
[[sea]]
junction = 1
salinity = 30.0
)";

// The scenario starting from a state file (`from`, relative to the scenario).
std::string continued(const std::string& from) {
    return SCENARIO + "[initial]\nfrom = \"" + from + "\"\n[output]\ncsv = \"csv\"\n";
}

// The rows of a quality CSV file by cycle: the concentrations' text.
std::map<int, std::string> rows_by_cycle(const std::string& text) {
    std::map<int, std::string> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);   // the header
    while (std::getline(in, line)) {
        const auto a = line.find(','), b = line.find(',', a + 1);
        out[std::stoi(line.substr(a + 1, b - a - 1))] = line.substr(b + 1);
    }
    return out;
}

std::vector<double> numbers(const std::string& cells) {
    std::vector<double> v;
    std::istringstream in(cells);
    std::string c;
    while (std::getline(in, c, ',')) v.push_back(std::stod(c));
    return v;
}

}  // namespace

// The estuary's five days from its summary: one unbroken quality run, and
// the same cut at several steps, the second piece starting from the first's
// state file: the same records bit for bit, and the two balances add up to
// the unbroken one's terms.
TEST(TransportContinue, TwoPiecesOnTheSameHydraulicsAreOneUnbrokenRun) {
    const fs::path dir = fresh_dir("quality-pieces");
    write_file(dir / "ESTUARY.DAT", read_file(fs::path(RIVNET_SOURCE_DIR) / "examples/estuary/ESTUARY.DAT"));
    ChildRun hyd = run_child({RIVNET_EXE, "-q", "ESTUARY.DAT"}, dir, std::chrono::seconds(120));
    ASSERT_EQ(hyd.status, 0) << hyd.err;
    const summary::Summary sum = summary::read_summary((dir / "SUMRY2.OUT").string());
    const Network net = network_of(sum.header);
    write_file(dir / "q.toml", SCENARIO);
    const std::size_t blocks = sum.blocks.size();
    ASSERT_GT(blocks, 100u);
    Transport whole(net, read_scenario((dir / "q.toml").string(), net.nj, net.nc, nullptr, nullptr));
    for (const summary::Block& b : sum.blocks) whole.step(step_of(b, net.nj, net.nc));
    for (std::size_t cut : {std::size_t{1}, std::size_t{37}, blocks / 2, blocks - 1}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " steps");
        Transport first(net, read_scenario((dir / "q.toml").string(), net.nj, net.nc, nullptr, nullptr));
        for (std::size_t i = 0; i < cut; ++i) first.step(step_of(sum.blocks[i], net.nj, net.nc));
        write_file(dir / "first.QSTATE", state_file(first));
        write_file(dir / "then.toml", continued("first.QSTATE"));
        Transport then(net, read_scenario((dir / "then.toml").string(), net.nj, net.nc, nullptr, nullptr));
        for (std::size_t i = cut; i < blocks; ++i) then.step(step_of(sum.blocks[i], net.nj, net.nc));
        ASSERT_EQ(then.records().size(), whole.records().size() - cut);
        for (std::size_t r = 0; r < then.records().size(); ++r) {
            const Record& a = whole.records()[r + cut];
            const Record& b = then.records()[r];
            ASSERT_EQ(a.cycle, b.cycle);
            for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(a.c[k], b.c[k]) << "constituent " << k << ", cycle " << a.cycle;
        }
        EXPECT_EQ(then.largest_volume_gap <= whole.largest_volume_gap, true);
        for (std::size_t k = 0; k < 3; ++k) {
            const MassBalance &w = whole.balance()[k], &f = first.balance()[k], &t = then.balance()[k];
            EXPECT_EQ(t.initial, f.storage);
            EXPECT_EQ(t.storage, w.storage);
            const double scale = std::max(std::fabs(w.initial), std::fabs(w.storage));
            EXPECT_NEAR(f.sea_in[0] + t.sea_in[0], w.sea_in[0], 1e-12 * scale);
            EXPECT_NEAR(f.decayed + t.decayed, w.decayed, 1e-12 * scale);
            EXPECT_NEAR(f.produced + t.produced, w.produced, 1e-12 * scale);
            EXPECT_LT(std::fabs(t.error_relative()), 1e-12);
        }
    }
}

// The restart example: the first day with --quality, the second from its
// restart deck and the first's quality state, against both days in one
// run. The second starts with the first's last concentrations exactly;
// `rivnet quality` on the two runs' summaries gives the same files; the
// continued concentrations follow the unbroken run as closely as the
// restarted hydraulics let them (far closer than a fresh start).
TEST(TransportContinue, ARestartDeckAndTheQualityStateCarryTheRunOn) {
    const fs::path dir = fresh_dir("quality-restart");
    const fs::path src = fs::path(RIVNET_SOURCE_DIR) / "examples/restart";
    for (const char* d : {"whole", "day1", "day2", "fresh", "after"}) fs::create_directories(dir / d);
    write_file(dir / "whole/WHOLE.DAT", read_file(src / "WHOLE.DAT"));
    write_file(dir / "day1/RUN1.DAT", read_file(src / "RUN1.DAT"));
    write_file(dir / "day2/RUN2.DAT", read_file(src / "RUN2.DAT"));
    write_file(dir / "fresh/RUN2.DAT", read_file(src / "RUN2.DAT"));
    // The sea's salt from a series of the two days exactly: a clock that is
    // off in the second day reads it outside its span.
    auto with_series = [](std::string t) {
        const std::string constant = "salinity = 30.0";
        t.replace(t.find(constant), constant.size(), "salinity = { file = \"../sea.csv\", column = \"salt\" }");
        return t;
    };
    write_file(dir / "sea.csv", "time,salt\n0,30\n48,24\n");
    const std::string with_csv = with_series(SCENARIO) + "[output]\ncsv = \"csv\"\n";
    write_file(dir / "whole/q.toml", with_csv);
    write_file(dir / "day1/q.toml", with_csv);
    write_file(dir / "fresh/q.toml", with_csv);
    write_file(dir / "day2/q.toml", with_series(continued("../day1/q.QSTATE")));
    const auto secs = std::chrono::seconds(120);
    ChildRun w = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "WHOLE.DAT"}, dir / "whole", secs);
    ASSERT_EQ(w.status, 0) << w.err;
    ChildRun a = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "RUN1.DAT"}, dir / "day1", secs);
    ASSERT_EQ(a.status, 0) << a.err;
    ChildRun b = run_child({RIVNET_EXE, "-q", "--restart-from", "../day1/RESTART.OUT", "--quality", "q.toml", "RUN2.DAT"},
                           dir / "day2", secs);
    ASSERT_EQ(b.status, 0) << b.err;
    ChildRun f = run_child({RIVNET_EXE, "-q", "--restart-from", "../day1/RESTART.OUT", "--quality", "q.toml", "RUN2.DAT"},
                           dir / "fresh", secs);
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(read_file(dir / "day2/q.QOUT").find("INITIAL STATE       the end of a previous quality run"),
              std::string::npos);
    // The second day's clock: its state ends at 48 h, its records run from its own start.
    const std::string end_state = read_file(dir / "day2/q.QSTATE");
    EXPECT_EQ(end_state.substr(end_state.find('\n') + 1, 14), "1,2880,172800,") << end_state.substr(0, 200);
    const std::string day2_salt = read_file(dir / "day2/csv/salinity.csv");
    EXPECT_EQ(day2_salt.substr(day2_salt.find('\n') + 1, 7), "0,1440,");
    EXPECT_NE(day2_salt.find("\n24,2880,"), std::string::npos);

    double worst_carried = 0, worst_fresh = 0;
    for (const char* k : {"salinity", "dye", "age"}) {
        SCOPED_TRACE(k);
        const std::string file = std::string("csv/") + k + ".csv";
        const auto whole = rows_by_cycle(read_file(dir / "whole" / file));
        const auto day1 = rows_by_cycle(read_file(dir / "day1" / file));
        const auto day2 = rows_by_cycle(read_file(dir / "day2" / file));
        const auto fresh = rows_by_cycle(read_file(dir / "fresh" / file));
        ASSERT_EQ(day1.rbegin()->first, 1440);
        ASSERT_EQ(day2.begin()->first, 1440);
        EXPECT_EQ(day2.begin()->second, day1.rbegin()->second);   // the state carried exactly
        EXPECT_EQ(day1.rbegin()->second, whole.at(1440));         // the first day is the whole run's
        for (const auto& [cycle, cells] : day2) {
            const std::vector<double> x = numbers(cells), y = numbers(whole.at(cycle)), z = numbers(fresh.at(cycle));
            for (std::size_t j = 0; j < x.size(); ++j) {
                const double scale = std::string(k) == "salinity" ? 30 : std::string(k) == "dye" ? 5 : 2;
                worst_carried = std::max(worst_carried, std::fabs(x[j] - y[j]) / scale);
                worst_fresh = std::max(worst_fresh, std::fabs(z[j] - y[j]) / scale);
            }
        }
    }
    std::printf("restart: largest difference from the unbroken run, of the constituent's scale: carried on %.3g, "
                "started afresh %.3g\n", worst_carried, worst_fresh);
    EXPECT_LT(worst_carried, 0.02);
    EXPECT_LT(worst_carried, worst_fresh / 10);

    // The same two pieces from the two runs' summaries afterwards: the same files.
    write_file(dir / "after/q1.toml", with_csv);
    ChildRun q1 = run_child({RIVNET_EXE, "quality", "--out-dir", "one", "../day1/SUMRY2.OUT", "q1.toml"}, dir / "after", secs);
    ASSERT_EQ(q1.status, 0) << q1.err;
    write_file(dir / "after/q2.toml", with_series(continued("one/q1.QSTATE")));
    ChildRun q2 = run_child({RIVNET_EXE, "quality", "--out-dir", "two", "../day2/SUMRY2.OUT", "q2.toml"}, dir / "after", secs);
    ASSERT_EQ(q2.status, 0) << q2.err;
    EXPECT_EQ(read_file(dir / "after/one/q1.QSTATE"), read_file(dir / "day1/q.QSTATE"));
    EXPECT_EQ(read_file(dir / "after/two/q2.QSTATE"), read_file(dir / "day2/q.QSTATE"));
    for (const char* k : {"salinity.csv", "dye.csv", "age.csv"})
        EXPECT_EQ(read_file(dir / "after/two/csv" / k), read_file(dir / "day2/csv" / k)) << k;
}

// A state that does not fit: of another cycle (the run does not continue
// where it ended), of another network, without a constituent, with a bad
// number, or given beside [initial] file.
TEST(TransportContinue, AStateThatDoesNotFitIsRefusedWithTheFileAndTheLine) {
    const fs::path dir = fresh_dir("quality-state-bad");
    write_file(dir / "ESTUARY.DAT", read_file(fs::path(RIVNET_SOURCE_DIR) / "examples/estuary/ESTUARY.DAT"));
    write_file(dir / "q.toml", SCENARIO);
    ChildRun first = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "ESTUARY.DAT"}, dir, std::chrono::seconds(120));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string state = read_file(dir / "q.QSTATE");
    ASSERT_EQ(state.substr(0, 55), "junction,cycle,time,volume,salinity,salinity_mass,dye,d");
    // The state of the run's end, used by a run of the same deck from its start.
    write_file(dir / "again.toml", continued("q.QSTATE"));
    ChildRun again = run_child({RIVNET_EXE, "quality", "--out-dir", "x", "SUMRY2.OUT", "again.toml"}, dir);
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("again.toml, line 21: the quality state"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("holds the state at 120 h (cycle 4800), but this quality run starts at 0 h (cycle 0)"),
              std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(dir / "x/again.QOUT"));
    // The same in the same run: refused, and no quality file written.
    fs::create_directories(dir / "same");
    write_file(dir / "same/ESTUARY.DAT", read_file(dir / "ESTUARY.DAT"));
    write_file(dir / "same/again.toml", continued("../q.QSTATE"));
    ChildRun same = run_child({RIVNET_EXE, "-q", "--quality", "again.toml", "ESTUARY.DAT"}, dir / "same",
                              std::chrono::seconds(120));
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("again.toml, line 21: the quality state"), std::string::npos) << same.err;
    EXPECT_FALSE(fs::exists(dir / "same/again.QOUT"));
    EXPECT_FALSE(fs::exists(dir / "same/again.QSTATE"));

    std::string short_state = state.substr(0, state.rfind('\n', state.size() - 2) + 1);   // the last row gone
    std::string bad_number = state;
    bad_number.replace(bad_number.find("\n2,") + 1, 1, "2x");
    struct Case {
        std::string file, text, expect;
    };
    const Case cases[] = {
        {"short.QSTATE", short_state, "has no row for junction 40 (the network has 40 junctions)"},
        {"bad.QSTATE", bad_number, "bad.QSTATE, row 3, column 1 (junction): \"2x\" is not a number"},
        {"other.QSTATE", "junction,cycle,time,volume,salt,salt_mass\n1,0,0,1,1,\n", "has no constituent \"salinity\""},
        {"old.QSTATE", "junction,cycle,volume,salinity,salinity_mass\n1,0,1,1,\n", "has no column \"time\""},
        {"none.QSTATE", "", "is empty"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.file, c.text);
        write_file(dir / "bad.toml", continued(c.file));
        ChildRun r = run_child({RIVNET_EXE, "quality", "--out-dir", "x", "SUMRY2.OUT", "bad.toml"}, dir);
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.file << ": " << r.err;
    }
    write_file(dir / "both.toml", SCENARIO + "[initial]\nfile = \"i.csv\"\nfrom = \"q.QSTATE\"\n");
    ChildRun both = run_child({RIVNET_EXE, "quality", "--out-dir", "x", "SUMRY2.OUT", "both.toml"}, dir);
    EXPECT_NE(both.err.find("both.toml, line 22: [initial] takes either from"), std::string::npos) << both.err;
}

// A model description continued from its restart deck counts its cycles from
// its own start ([run] start at the first run's end): the quality state is
// matched by its time. The second run starts with the first's last
// concentrations exactly, and its summary gives the same files afterwards.
TEST(TransportContinue, AModelContinuedFromItsStateCarriesTheQualityRunOnByTime) {
    const fs::path dir = fresh_dir("quality-model-continue");
    const std::string model = R"(title = "chain"
[run]
step = 60
cycles = 720
start = START
[output]
print_start = 6
print_interval = 6
[summary]
option = 2
start = START
period = 12
nodyn = 10
nskip = 2
[initial]
INITIAL
[network]
junctions = [{ id = "A" }, { id = "B" }, { id = "C" }, { id = "SEA" }]
channels = [
  { id = "c1", ends = ["SEA", "A"], length = 2000, width = 300, bed = -6, manning = 0.025 },
  { id = "c2", ends = ["A", "B"], length = 2000, width = 300, bed = -6, manning = 0.025 },
  { id = "c3", ends = ["B", "C"], length = 2000, width = 300, bed = -5, manning = 0.025 },
]
[[boundaries]]
type = "constituents"
junction = "SEA"
mean = 0.5
constituents = [ { name = "M2", amplitude = 0.8, phase = 40 } ]
[[inflows]]
junction = "C"
name = "river"
flow = 20
)";
    auto with = [&](const std::string& start, const std::string& initial) {
        std::string m = model;
        for (std::size_t at; (at = m.find("START")) != std::string::npos;) m.replace(at, 5, start);
        m.replace(m.find("INITIAL"), 7, initial);
        return m;
    };
    const std::string salt = "[[constituents]]\nname = \"salinity\"\ninitial = 0.1\n[[constituents]]\nname = \"age\"\n"
                             "[[sea]]\njunction = \"SEA\"\nsalinity = 30.0\n";
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    write_file(dir / "one/m.toml", with("[1, 0, 0]", "level = 0.5"));
    write_file(dir / "one/q.toml", salt + "[output]\ncsv = \"csv\"\n");
    write_file(dir / "two/m.toml", with("[1, 12, 0]", "from = \"../one/RESTART.OUT\""));
    write_file(dir / "two/q.toml", salt + "[initial]\nfrom = \"../one/q.QSTATE\"\n[output]\ncsv = \"csv\"\n");
    const auto secs = std::chrono::seconds(120);
    ChildRun a = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "run", "m.toml"}, dir / "one", secs);
    ASSERT_EQ(a.status, 0) << a.err;
    ChildRun b = run_child({RIVNET_EXE, "-q", "--quality", "q.toml", "run", "m.toml"}, dir / "two", secs);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(read_file(dir / "two/q.QOUT").find("(cycle 720, 12 h)"), std::string::npos);
    for (const char* k : {"salinity", "age"}) {
        const auto one = rows_by_cycle(read_file(dir / "one/csv" / (std::string(k) + ".csv")));
        const auto two = rows_by_cycle(read_file(dir / "two/csv" / (std::string(k) + ".csv")));
        ASSERT_EQ(one.rbegin()->first, 720);
        ASSERT_EQ(two.begin()->first, 0);
        EXPECT_EQ(two.begin()->second, one.rbegin()->second) << k;
        EXPECT_NE(two.rbegin()->second, two.begin()->second) << k;
    }
    ChildRun c = run_child({RIVNET_EXE, "quality", "--model", "m.toml", "--out-dir", "after", "SUMRY2.OUT", "q.toml"},
                           dir / "two", secs);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(read_file(dir / "two/after/q.QSTATE"), read_file(dir / "two/q.QSTATE"));
    EXPECT_EQ(read_file(dir / "two/after/csv/salinity.csv"), read_file(dir / "two/csv/salinity.csv"));
}

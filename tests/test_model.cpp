// The model description (model/): every example deck, translated by
// rivnet-deck to-toml, runs to the same state bit for bit through the API,
// and so does its series-forced twin (the deck's boundary heads sampled at
// every stage time and given as a series, its wind table as a series of
// speed and direction); a large model with many flows
// and a long series closes its balance; bad models are refused with the
// file and the line, or the row and the column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "api/front_end.h"
#include "check/check.h"
#include "model/tide.h"
#include "harness.h"
#include "state/state.h"
#include "rivnet/simulation.h"

namespace fs = std::filesystem;
using namespace rivnet;
using rivnet::test::fresh_dir;
using rivnet::test::read_file;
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

struct Final {
    int status = -1;
    std::string message;
    std::vector<float> heads, volumes, velocities, flows, areas, depths;
    // Boundary heads at every stage time: (time s, head) per boundary.
    std::vector<std::vector<std::pair<float, float>>> boundary;
};

Final run_to_end(const fs::path& input, const fs::path& dir) {
    Simulation sim = Simulation::open(input.string(), options(dir));
    Final f;
    const int nsea = sim.status() == RunStatus::Stopped ? 0 : sim.boundaries();
    f.boundary.resize(static_cast<std::size_t>(nsea));
    while (sim.status() != RunStatus::Stopped && sim.status() != RunStatus::Completed) {
        sim.step(1);
        const State& s = FrontEnd::run(sim).s;
        for (int i = 1; i <= nsea && sim.cycle() >= sim.first_cycle(); ++i) {
            f.boundary[static_cast<std::size_t>(i - 1)].push_back({s.THALF, s.HHALF[i]});
            f.boundary[static_cast<std::size_t>(i - 1)].push_back({s.TIME, s.HEAD[i]});
        }
        if (sim.cycle() >= sim.last_cycle()) sim.step(1);
    }
    f.status = static_cast<int>(sim.result().status);
    f.message = sim.result().message;
    auto copy = [](std::span<const float> v) { return std::vector<float>(v.begin(), v.end()); };
    f.heads = copy(sim.heads());
    f.volumes = copy(sim.volumes());
    f.velocities = copy(sim.velocities());
    f.flows = copy(sim.flows());
    f.areas = copy(sim.areas());
    f.depths = copy(sim.depths());
    return f;
}

void expect_same_bits(const Final& a, const Final& b, const std::string& what) {
    ASSERT_EQ(a.status, b.status) << what << ": " << b.message;
    auto same = [&](const std::vector<float>& x, const std::vector<float>& y, const char* name) {
        ASSERT_EQ(x.size(), y.size()) << what << " " << name;
        ASSERT_TRUE(x.size() == 0 || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0)
            << what << ": " << name << " differ";
    };
    same(a.heads, b.heads, "heads");
    same(a.volumes, b.volumes, "volumes");
    same(a.velocities, b.velocities, "velocities");
    same(a.flows, b.flows, "flows");
    same(a.areas, b.areas, "areas");
    same(a.depths, b.depths, "depths");
}

void to_toml(const fs::path& deck, const fs::path& toml) {
    const std::string cmd = "/usr/bin/python3 " + SRC + "/tools/rivnet_deck.py to-toml '" + deck.string() + "' -o '" +
                            toml.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The translated model's [wind] table (the last part of the file) as a
// series file of speed and direction (time in minutes); a single entry, a
// constant wind, holds its value.
std::string wind_twin(const std::string& wind, const fs::path& dir) {
    std::string csv = "time,speed,direction\n";
    int entries = 0;
    for (std::size_t at = wind.find("\n  ["); at != std::string::npos; at = wind.find("\n  [", at + 1)) {
        double d = 0, h = 0, m = 0, speed = 0, direction = 0;
        if (std::sscanf(wind.c_str() + at, "\n  [%lf, %lf, %lf, %lf, %lf]", &d, &h, &m, &speed, &direction) != 5) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%.17g,%.9g,%.9g\n", (d - 1) * 1440 + h * 60 + m, speed, direction);
        csv += line;
        ++entries;
    }
    if (entries == 0) return wind;
    write_file(dir / "wind.csv", csv);
    return "\n[wind]\nseries = { file = \"wind.csv\", speed = \"speed\", direction = \"direction\", time_unit = \"min\"" +
           std::string(entries == 1 ? ", outside = \"hold\"" : "") + " }\n";
}

// The translated model with its boundaries replaced by series of the heads
// the deck's run imposed, one CSV file per boundary (time in s).
std::string series_twin(const std::string& toml, const Final& deck_run, const fs::path& dir) {
    const std::size_t a = toml.find("\n[[boundaries]]");
    const std::size_t b = toml.find("\n[wind]");
    if (a == std::string::npos || b == std::string::npos || b < a) return toml;
    std::string blocks;
    for (std::size_t i = 0; i < deck_run.boundary.size(); ++i) {
        const std::string name = "boundary" + std::to_string(i + 1) + ".csv";
        std::string csv = "time,head\n";
        char line[96];
        for (auto [t, h] : deck_run.boundary[i]) {
            std::snprintf(line, sizeof line, "%.17g,%.9g\n", static_cast<double>(t), static_cast<double>(h));
            csv += line;
        }
        write_file(dir / name, csv);
        blocks += "\n[[boundaries]]\ntype = \"series\"\njunction = " + std::to_string(i + 1) +
                  "\nseries = { file = \"" + name + "\", column = \"head\", time_unit = \"s\" }\n";
    }
    return toml.substr(0, a) + blocks + wind_twin(toml.substr(b), dir);
}

struct Example {
    const char* folder;
    const char* deck;
    const char* before;   // a deck whose RESTART.OUT becomes RESTART.INP first ("" = none)
};

class ExampleDecks : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleDecks, TranslatedAndSeriesTwinReachTheDecksStateBitForBit) {
    const Example ex = GetParam();
    const fs::path src = fs::path(SRC) / "examples" / ex.folder;
    auto prepare = [&](const std::string& tag) {
        const fs::path d = fresh_dir(tag);
        fs::copy_file(src / ex.deck, d / ex.deck);
        if (*ex.before) {
            fs::copy_file(src / ex.before, d / ex.before);
            Final first = run_to_end(d / ex.before, d);
            EXPECT_EQ(first.status, static_cast<int>(RunStatus::Completed)) << first.message;
            fs::copy_file(d / "RESTART.OUT", d / "RESTART.INP");
        }
        return d;
    };
    const fs::path da = prepare("model-deck"), db = prepare("model-toml"), dc = prepare("model-twin");
    const Final deck = run_to_end(da / ex.deck, da);
    ASSERT_EQ(deck.status, static_cast<int>(RunStatus::Completed)) << deck.message;

    const std::string stem = fs::path(ex.deck).stem().string();
    to_toml(db / ex.deck, db / (stem + ".toml"));
    expect_same_bits(deck, run_to_end(db / (stem + ".toml"), db), std::string(ex.deck) + " as TOML");
    // The same listing: the model's cards are the deck's.
    EXPECT_EQ(read_file(da / (stem + ".OUT")), read_file(db / (stem + ".OUT")));

    const std::string twin = series_twin(read_file(db / (stem + ".toml")), deck, dc);
    write_file(dc / (stem + ".toml"), twin);
    if (!deck.boundary.empty()) EXPECT_NE(twin.find("type = \"series\""), std::string::npos);
    if (read_file(db / (stem + ".toml")).find("\n  [", read_file(db / (stem + ".toml")).find("\n[wind]")) != std::string::npos)
        EXPECT_NE(twin.find("speed = \"speed\""), std::string::npos) << "the wind as a series";
    expect_same_bits(deck, run_to_end(dc / (stem + ".toml"), dc), std::string(ex.deck) + " forced by series");
}

INSTANTIATE_TEST_SUITE_P(Model, ExampleDecks,
                         ::testing::Values(Example{"estuary", "ESTUARY.DAT", ""},
                                           Example{"fitted-tide", "FITTED.DAT", ""},
                                           Example{"tide-table", "TIDETAB.DAT", ""},
                                           Example{"restart", "RUN1.DAT", ""},
                                           Example{"restart", "RUN2.DAT", "RUN1.DAT"},
                                           Example{"restart", "WHOLE.DAT", ""}),
                         [](const auto& info) {
                             std::string n = fs::path(info.param.deck).stem().string();
                             return n;
                         });

// A chain of junctions, "J0" (the sea) to "J20", with IDs as strings, the
// boundary junction last in the file and channels given by bed level.
std::string chain_model(const std::string& extra, int njunc = 20) {
    std::string t = "title = \"chain\"\n[run]\nstep = 60\ncycles = 1440\nstart = [1, 0, 0]\n"
                    "[output]\nprint_start = 24\nprint_interval = 24\n[initial]\nlevel = 0.5\n[network]\njunctions = [\n";
    for (int j = 1; j <= njunc; ++j) t += "  { id = \"J" + std::to_string(j) + "\", name = \"km " + std::to_string(j) + "\" },\n";
    t += "  { id = \"J0\", name = \"sea\" },\n]\nchannels = [\n";
    for (int j = 1; j <= njunc; ++j)
        t += "  { id = \"C" + std::to_string(j) + "\", ends = [\"J" + std::to_string(j - 1) + "\", \"J" + std::to_string(j) +
             "\"], length = 2000, width = 300, bed = -6, manning = 0.025 },\n";
    t += "]\n" + extra;
    return t;
}

TEST(Model, ManyFlowsAndALongSeriesCloseTheBalance) {
    const fs::path d = fresh_dir("model-many");
    // A 10,000-sample stage series (every 9 minutes: 62.5 days), a spring-neap tide.
    std::string csv = "time,stage\n";
    char line[64];
    for (int k = 0; k < 10000; ++k) {
        const double h = k * 0.15;
        std::snprintf(line, sizeof line, "%.4f,%.6f\n", h,
                      0.5 + 0.6 * std::cos(28.984 * h * M_PI / 180) + 0.2 * std::cos(30.0 * h * M_PI / 180));
        csv += line;
    }
    write_file(d / "stage.csv", csv);
    std::string flows_csv = "time,q\n0,1\n500,3\n1500,2\n";
    write_file(d / "q.csv", flows_csv);
    std::string extra = "[[boundaries]]\ntype = \"series\"\njunction = \"J0\"\n"
                        "series = { file = \"stage.csv\", column = \"stage\" }\n";
    for (int k = 0; k < 300; ++k) {
        const std::string j = "J" + std::to_string(1 + k % 20);
        if (k % 2 == 0)
            extra += "[[inflows]]\njunction = \"" + j + "\"\nname = \"in" + std::to_string(k) + "\"\n" +
                     (k % 4 == 0 ? "flow = 7.5\n" : "series = { file = \"q.csv\", column = \"q\", scale = 5 }\n");
        else
            extra += "[[withdrawals]]\njunction = \"" + j + "\"\nflow = 9\n";
    }
    write_file(d / "many.toml", chain_model(extra));
    Simulation sim = Simulation::open((d / "many.toml").string(), options(d));
    ASSERT_NE(sim.status(), RunStatus::Stopped) << sim.result().message;
    EXPECT_EQ(sim.junctions(), 21);
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    const Balance b = sim.balance();
    EXPECT_GT(b.variable_inflow, 0.0);
    EXPECT_GT(b.variable_withdrawal, 0.0);
    EXPECT_LT(std::fabs(b.error_percent), 1e-6) << "error " << b.error << " m3 of " << b.volume_moved;
    // The sea junction is junction 1 inside, and follows the series.
    EXPECT_NEAR(sim.heads()[0], 0.5 + 0.6 * std::cos(28.984 * 24 * M_PI / 180) + 0.2 * std::cos(30.0 * 24 * M_PI / 180),
                2e-3);
}

struct Bad {
    const char* name;
    std::string extra;                     // added to the chain model
    std::vector<std::pair<std::string, std::string>> files;   // extra files
    std::vector<std::string> expect;       // parts of the message
    std::string marker;                    // the message names the line of its last occurrence
};

int line_of_last(const std::string& text, const std::string& marker) {
    const std::size_t at = text.rfind(marker);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(Model, BadInputsNameTheFileAndTheLineOrTheRowAndColumn) {
    const std::string tide = "[[boundaries]]\ntype = \"constituents\"\njunction = \"J0\"\nmean = 0.5\nconstituents = [\n";
    const std::vector<Bad> cases = {
        {"times-backwards",
         "[[boundaries]]\ntype = \"series\"\njunction = \"J0\"\nseries = { file = \"s.csv\", column = \"h\" }\n",
         {{"s.csv", "time,h\n0,1\n1,1.2\n0.5,1.1\n"}},
         {"s.csv, row 4, column 1 (time)", "not later than the row before"}, ""},
        {"missing-file",
         "[[boundaries]]\ntype = \"series\"\njunction = \"J0\"\nseries = { file = \"nothere.csv\", column = \"h\" }\n",
         {},
         {"nothere.csv does not exist"}, "nothere.csv"},
        {"station-on-no-channel", "[[boundaries]]\ntype = \"level\"\njunction = \"J0\"\nlevel = 0.5\n"
                                  "[[stations]]\nname = \"Gauge\"\nchannel = \"C99\"\n",
         {},
         {"no channel with the ID \"C99\""}, "C99"},
        {"unknown-constituent", tide + "  { name = \"M2\", amplitude = 0.5, phase = 0 },\n  { name = \"XQ7\", amplitude = 0.1 },\n]\n",
         {},
         {"\"XQ7\"", "give its speed"}, "XQ7"},
        {"duplicate-junction", "", {}, {"the junction ID \"J3\" is given twice", "(first at "}, "{ id = \"J3\""},
        {"wind-series-without-direction",
         "[[boundaries]]\ntype = \"level\"\njunction = \"J0\"\nlevel = 0.5\n[wind]\n"
         "series = { file = \"w.csv\", speed = \"speed\", time_unit = \"h\" }\n",
         {{"w.csv", "time,speed\n0,5\n48,6\n"}},
         {"the series names no direction"}, "series = { file = \"w.csv\""},
        {"wind-entries-and-series",
         "[[boundaries]]\ntype = \"level\"\njunction = \"J0\"\nlevel = 0.5\n[wind]\nentries = [[1, 0, 0, 5, 90]]\n"
         "series = { file = \"w.csv\", speed = \"speed\", direction = \"dir\" }\n",
         {{"w.csv", "time,speed,dir\n0,5,90\n48,6,90\n"}},
         {"[wind] has both entries and a series"}, "series = { file = \"w.csv\""},
        {"stations-inside-network", "stations = [{ name = \"Gauge\", junction = \"J3\" }]\n", {},
         {"unknown key \"stations\" in [network]", "a key after [network] belongs to it"}, "stations = ["},
    };
    for (const Bad& c : cases) {
        const fs::path d = fresh_dir(std::string("model-bad-") + c.name);
        std::string model = chain_model(c.extra);
        if (std::string(c.name) == "duplicate-junction") {
            const std::size_t at = model.find("{ id = \"J5\"");
            model.replace(at, 11, "{ id = \"J3\"");
        }
        write_file(d / "bad.toml", model);
        for (const auto& [n, text] : c.files) write_file(d / n, text);
        Simulation sim = Simulation::open((d / "bad.toml").string(), options(d));
        sim.run();
        const std::string msg = sim.result().message;
        EXPECT_EQ(sim.result().exit_code, 2) << c.name << ": " << msg;
        if (!c.marker.empty())
            EXPECT_NE(msg.find("bad.toml, line " + std::to_string(line_of_last(model, c.marker)) + ":"), std::string::npos)
                << c.name << ": " << msg;
        for (const std::string& part : c.expect) EXPECT_NE(msg.find(part), std::string::npos) << c.name << ": " << msg;
    }
}

// What the deck's readers and the check find in a model's generated cards is
// said of the model: the TOML line (or the CSV row, its line) that gave the
// value, and the junctions and channels by their IDs; the model's own
// boundaries drive the network (no warning that nothing does).
TEST(Model, RefusalsAndCheckFindingsNameTheModelsLinesAndIDs) {
    const std::string level = "[[boundaries]]\ntype = \"level\"\njunction = \"J0\"\nlevel = 0.5\n";
    struct Case {
        const char* name;
        bool csv;                 // the channels from channels.csv
        std::string reason;       // the run's reason, with IDs
        std::string field;        // the check's field
    };
    for (const Case& c : {Case{"toml", false, "ERROR. CHANNEL \"C7\" HAS A DEPTH OF ZERO OR LESS", "channel \"C7\", depth (m)"},
                          Case{"csv", true, "ERROR. CHANNEL \"C7\" HAS A DEPTH OF ZERO OR LESS", "channel \"C7\", depth (m)"}}) {
        const fs::path d = fresh_dir(std::string("model-places-") + c.name);
        std::string model = chain_model(level);
        const std::string bad = "{ id = \"C7\", ends = [\"J6\", \"J7\"], length = 2000, width = 300, bed = -6";
        const std::size_t at = model.find(bad);
        ASSERT_NE(at, std::string::npos);
        model.replace(at, bad.size(), "{ id = \"C7\", ends = [\"J6\", \"J7\"], length = 2000, width = 300, depth = -1");
        std::string file = "bad.toml";
        int line = line_of_last(model, "depth = -1");
        if (c.csv) {
            // The channel table as a CSV file: C7 on its row 8 (line 8).
            std::string csv = "id,from,to,length,width,bed,depth,manning\n";
            for (int j = 1; j <= 20; ++j)
                csv += "C" + std::to_string(j) + ",J" + std::to_string(j - 1) + ",J" + std::to_string(j) + ",2000,300," +
                       (j == 7 ? ",-1" : "-6,") + ",0.025\n";
            write_file(d / "channels.csv", csv);
            const std::size_t a = model.find("channels = [");
            const std::size_t b = model.find("]\n", model.find("\n", a) + 1);
            model.replace(a, b + 2 - a, "channels = \"channels.csv\"\n");
            file = (d / "channels.csv").string();
            line = 8;
        }
        write_file(d / "bad.toml", model);
        const std::string where = (c.csv ? file : (d / "bad.toml").string()) + ", line " + std::to_string(line) + ": ";
        Simulation sim = Simulation::open((d / "bad.toml").string(), options(d));
        EXPECT_EQ(sim.result().exit_code, 2) << c.name;
        EXPECT_EQ(sim.result().message, where + c.reason) << c.name;

        check::CheckOptions o;
        o.deck = (d / "bad.toml").string();
        const check::Report rep = check::check_deck(o);
        ASSERT_FALSE(rep.findings.empty()) << c.name;
        const check::Finding& f = rep.findings.front();
        EXPECT_EQ(f.file + ", line " + std::to_string(f.line) + ": " + f.message, where + c.reason) << c.name;
        EXPECT_EQ(f.field, c.field) << c.name;
        EXPECT_TRUE(rep.first_matches) << c.name;
        for (const check::Finding& w : rep.findings) EXPECT_NE(w.code, "not-driven") << c.name << ": " << w.message;
    }
}

TEST(Model, ConstituentsUseTheirStandardSpeeds) {
    // M2 alone at the sea: the head there is mean + A cos(28.9841042 deg/h t - phase).
    const fs::path d = fresh_dir("model-tide");
    write_file(d / "tide.toml",
               chain_model("[[boundaries]]\ntype = \"constituents\"\njunction = \"J0\"\nmean = 0.5\n"
                           "constituents = [ { name = \"M2\", amplitude = 0.8, phase = 40 } ]\n"));
    Simulation sim = Simulation::open((d / "tide.toml").string(), options(d));
    sim.step(100);
    const double t = sim.time() / 3600.0;
    EXPECT_FLOAT_EQ(sim.heads()[0], static_cast<float>(0.5 + 0.8 * std::cos((28.9841042 * t - 40) * M_PI / 180)));
}

TEST(Model, EveryDocumentedConstituentNameHasItsSpeed) {
    // The names a model may give without a speed, written as docs/model.md
    // lists them (the usual case of each), with their speeds in deg/h.
    const std::pair<const char*, double> named[] = {
        {"Sa", 0.0410686},     {"Ssa", 0.0821373},   {"Mm", 0.5443747},    {"MSf", 1.0158958},
        {"Mf", 1.0980331},     {"2Q1", 12.8542862},  {"Q1", 13.3986609},   {"rho1", 13.4715145},
        {"O1", 13.9430356},    {"M1", 14.4966939},   {"P1", 14.9589314},   {"S1", 15.0},
        {"K1", 15.0410686},    {"J1", 15.5854433},   {"OO1", 16.1391017},  {"2N2", 27.8953548},
        {"mu2", 27.9682084},   {"N2", 28.4397295},   {"nu2", 28.5125831},  {"M2", 28.9841042},
        {"lambda2", 29.4556253}, {"L2", 29.5284789}, {"T2", 29.9589333},   {"S2", 30.0},
        {"R2", 30.0410667},    {"K2", 30.0821373},   {"2SM2", 31.0158958}, {"MO3", 42.9271398},
        {"M3", 43.4761563},    {"MK3", 44.0251729},  {"MN4", 57.4238337},  {"M4", 57.9682084},
        {"MS4", 58.9841042},   {"MK4", 59.0662415},  {"S4", 60.0},         {"M6", 86.9523127},
        {"2MS6", 87.9682084},  {"S6", 90.0},         {"M8", 115.9364166}};
    for (const auto& [name, speed] : named) EXPECT_NEAR(constituent_speed(name), speed, 1e-6) << name;
    // A model run with lambda2 named so (and as LAM2) follows that speed.
    for (const char* name : {"lambda2", "LAM2"}) {
        const fs::path d = fresh_dir(std::string("model-tide-") + name);
        write_file(d / "tide.toml",
                   chain_model(std::string("[[boundaries]]\ntype = \"constituents\"\njunction = \"J0\"\nmean = 0.5\n"
                                           "constituents = [ { name = \"") + name +
                               "\", amplitude = 0.8, phase = 40 } ]\n"));
        Simulation sim = Simulation::open((d / "tide.toml").string(), options(d));
        ASSERT_NE(sim.status(), RunStatus::Stopped) << name << ": " << sim.result().message;
        sim.step(100);
        const double t = sim.time() / 3600.0;
        EXPECT_FLOAT_EQ(sim.heads()[0],
                        static_cast<float>(0.5 + 0.8 * std::cos((29.4556253 * t - 40) * M_PI / 180)))
            << name;
    }
}

}  // namespace

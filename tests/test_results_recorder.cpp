// The recorder: its schedule, the exact values it records, the CSV files,
// the layouts and dates it writes with, and a run with every data output on
// writing the same listing, dump, summary and restart deck as without.
#include <gtest/gtest.h>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "results/dates.h"
#include "results/layout.h"
#include "results/netcdf_file.h"
#include "results/recorder.h"
#include "results/sinks.h"
#include "hydraulics/hydraulics.h"
#include "tests/deck_builder.h"
#include "tests/test_hydraulics_net.h"

namespace rivnet::test {
namespace {

// Builds the 4-junction, 3-channel network that record() runs. The first junction argument climbs
// by 0.05 a junction (1.00, 1.05, 1.10, 1.15) and junction 4 gets a QJC of its own, so the state
// changes from cycle to cycle and a recorder that repeated the start would be noticed.
void chain(Net& net) {
    for (int j = 0; j < 4; ++j) net.junction(1.0f + 0.05f * j, 20000.0f);
    net.channel(1, 2, 1000.0f, 40.0f, 2.0f, 0.03f);
    net.channel(2, 3, 1000.0f, 40.0f, 2.0f, 0.03f);
    net.channel(3, 4, 1000.0f, 40.0f, 2.0f, 0.03f);
    net.boundaries(1);
    net.s.QJC[4] = -3.0f;
}

// What record() hands back. Index k means the same record in cycles, series, heads and flows, and
// index 0 is the state before the first cycle.
struct Recorded {
    std::vector<int> cycles;
    RecordedSeries series;
    std::vector<std::vector<float>> heads, flows;   // the state at each recorded cycle
};

// Runs a small chain with a recorder; an observer after the recorder keeps
// the state at each cycle the recorder took.
Recorded record(int ncyc, int iprint, int intrvl, int every, int max_records = 10000,
                std::unique_ptr<RecordSink> sink = nullptr, long max_values = 1L << 22, int steps_per_value = 16,
                std::string* schedule = nullptr) {
    Net net;
    net.run->io.open(U_DUMP, (net.dir / "NET.DMP").string(), Status::Unknown, Form::Text);
    chain(net);
    // The printout controls go in before set_up(), and the recorder is started after it, so the
    // schedule is worked out from a network that is ready to run.
    net.s.IPRINT = iprint;
    net.s.INTRVL = intrvl;
    net.set_up();
    net.cycles(ncyc);
    RecorderOptions o;
    o.every = every;
    // Without the series kept in memory there would be nothing to compare with the copied states,
    // whatever sink is attached.
    o.keep_series = true;
    o.max_records = max_records;
    o.max_values = max_values;
    o.steps_per_value = steps_per_value;
    Recorder rec(o);
    // The sink is handed over before start(), so it is there for the starting record too.
    // Ownership moves to the shared pointer and the parameter is null afterwards.
    if (sink) rec.add_sink(std::shared_ptr<RecordSink>(std::move(sink)));
    Recorded out;
    // Copies the state rather than pointing into it, since the next cycle changes it. State arrays
    // are used from index 1, so elements 1..NJ and 1..NC land at 0..NJ-1 and 0..NC-1 of the
    // vectors.
    auto keep = [&](const State& s) {
        out.heads.emplace_back(&s.HEAD[1], &s.HEAD[1] + s.NJ);
        out.flows.emplace_back(&s.FLOW[1], &s.FLOW[1] + s.NC);
    };
    // The recorder counts the starting state as its record 0, so it is kept here by hand and
    // `seen` below begins at 1. Dropping either would shift heads and flows by one against the
    // series.
    keep(net.s);
    rec.start(*net.run, describe_run(*net.run, "CHAIN.DAT"));
    std::size_t seen = 1;
    // Registered ahead of the observer below, which looks at the record count after the recorder
    // has had its turn at the same cycle.
    observe_cycles(*net.run, [&](const rivnet::Run& r) { rec.observe(r); });
    observe_cycles(*net.run, [&](const rivnet::Run& r) {
        // The count grows only on a cycle the recorder took. With every = 3, cycles 1 and 2 leave
        // it at 1 and cycle 3 raises it to 2, so the state is copied then.
        if (rec.series().records() > seen) {
            seen = rec.series().records();
            keep(r.s);
        }
    });
    net.loop();
    rec.finish("completed", Balance{});
    // Copied out because the recorder is local to this function.
    out.series = rec.series();
    out.cycles = out.series.cycle;
    if (schedule) *schedule = rec.network().schedule;
    return out;
}

// The cycle numbers expected of a regular schedule, always led by 0 for the starting state:
// seq(10, 30, 5) gives 0, 10, 15, 20, 25, 30. The upper end is included only when a step lands on
// it.
std::vector<int> seq(int from, int to, int step) {
    std::vector<int> v{0};
    for (int c = from; c <= to; c += step) v.push_back(c);
    return v;
}

TEST(Recorder, ScheduleFollowsThePrintoutOrTheInterval) {
    struct Case {
        const char* what;
        int ncyc, iprint, intrvl, every, max_records;
        std::vector<int> cycles;
    };
    // An iprint of 1 << 30 lies far beyond the last cycle, so nothing is printed. In the cases
    // limited to 10 records the start counts as one: over 25 cycles every 2 would give 12 + 1 = 13
    // records, every 3 gives 8 + 1 = 9. The value limit stays at its large default and plays no
    // part.
    const std::vector<Case> cases = {
        {"printout from cycle 10 every 5", 30, 10, 5, 0, 10000, seq(10, 30, 5)},
        {"printout every cycle", 6, 0, 0, 0, 10000, seq(1, 6, 1)},
        {"printout at the first cycle, then every 4", 13, 0, 4, 0, 10000, {0, 1, 4, 8, 12}},
        {"every 7 cycles", 30, 1 << 30, 0, 7, 10000, seq(7, 30, 7)},
        {"every 7 cycles overrides the printout", 30, 0, 1, 7, 10000, seq(7, 30, 7)},
        {"no printout: every cycle", 5, 1 << 30, 0, 0, 10000, seq(1, 5, 1)},
        {"no printout, limited to 10 records: every 3", 25, 1 << 30, 0, 0, 10, seq(3, 25, 3)},
        {"printout every cycle over the limit: every 3", 25, 0, 0, 0, 10, seq(3, 25, 3)},
        {"a given interval is not limited", 25, 1 << 30, 0, 1, 10, seq(1, 25, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recorded r = record(c.ncyc, c.iprint, c.intrvl, c.every, c.max_records);
        EXPECT_EQ(r.cycles, c.cycles);
    }
}

// A deck that prints nothing is recorded within a number of values (the
// chain: 4 junctions and 3 channels, 20 values a record, 7 steps a cycle),
// the starting state counted; a printout schedule or a given interval is not.
TEST(Recorder, NothingPrintedKeepsWithinItsValues) {
    struct Case {
        const char* what;
        int ncyc, iprint, every;
        long max_values;
        int steps_per_value;
        std::vector<int> cycles;
        bool widened;
    };
    // The expected interval is the cycle count divided by the allowed records less the start,
    // rounded up. 200 values hold 10 records, so 100 cycles give 100 / 9, hence 12, and 99 cycles
    // give exactly 11. With one value a step the allowance is 7 * 100 = 700 values or 35 records,
    // and 100 / 34 rounds up to 3. A max_values of 0 switches the limit off.
    const std::vector<Case> cases = {
        {"200 values: 10 records, every 12", 100, 1 << 30, 0, 200, 16, seq(12, 100, 12), true},
        {"one value a step beyond 200: 35 records, every 3", 100, 1 << 30, 0, 200, 1, seq(3, 100, 3), true},
        {"99 cycles in 200 values: every 11, exactly 10 records", 99, 1 << 30, 0, 200, 16, seq(11, 99, 11), true},
        {"within the values: every cycle", 9, 1 << 30, 0, 200, 16, seq(1, 9, 1), false},
        {"no limit", 100, 1 << 30, 0, 0, 16, seq(1, 100, 1), false},
        {"a printout every cycle is not limited by values", 30, 0, 0, 100, 16, seq(1, 30, 1), false},
        {"nor a given interval", 30, 1 << 30, 1, 100, 16, seq(1, 30, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string schedule;
        const Recorded r = record(c.ncyc, c.iprint, 0, c.every, 10000, nullptr, c.max_values, c.steps_per_value,
                                  &schedule);
        EXPECT_EQ(r.cycles, c.cycles);
        // The allowance is the larger of the fixed limit and the steps run over steps_per_value.
        // For 100 cycles at 16 that is max(200, 43) = 200; at 1 it is 700, and the 34 records
        // taken use 680.
        if (c.widened) EXPECT_LE(static_cast<long>(r.cycles.size()) * 20, std::max(c.max_values, 7L * c.ncyc / c.steps_per_value));
        // The schedule text must mention values exactly when that limit widened the interval, so a
        // reader of the results can tell why cycles are absent.
        EXPECT_EQ(schedule.find("values") != std::string::npos, c.widened) << schedule;
    }
}

TEST(Recorder, RecordsTheExactValuesOfTheState) {
    const Recorded r = record(40, 1 << 30, 0, 3);
    const std::size_t nj = 4, nc = 3;
    // Both sizes are asserted before the loop, because the loop indexes the two sides together.
    ASSERT_EQ(r.series.records(), r.heads.size());
    ASSERT_EQ(r.series.records(), 14u);   // the start and cycles 3, 6, ..., 39
    for (std::size_t k = 0; k < r.series.records(); ++k) {
        // The series is one flat array, record after record: junction j of record k sits at k * nj
        // + j - 1. Comparing bytes asks for the same bits, which == would not, as it takes 0 and
        // -0 for equal.
        EXPECT_EQ(std::memcmp(&r.series.head[k * nj], r.heads[k].data(), nj * sizeof(float)), 0) << k;
        EXPECT_EQ(std::memcmp(&r.series.flow[k * nc], r.flows[k].data(), nc * sizeof(float)), 0) << k;
    }
    EXPECT_EQ(r.series.time[0], 0.0);
    EXPECT_EQ(r.series.time[1], 180.0);   // cycle 3 of 60 s
    // Junction 4 at record 1 against junction 4 at the start.
    EXPECT_NE(r.series.head[1 * nj + 3], r.series.head[3]);   // the water moved
}

// Splits text into rows of fields at each comma. Quotes have no special meaning here, so it suits
// only files whose fields hold no commas.
std::vector<std::vector<std::string>> csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t a = 0;
        // Runs one step past the last character so that the end of the line closes the last field.
        // "a," therefore gives two fields, the second empty, and a missing value shows up as an
        // empty field instead of a short row.
        for (std::size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == ',') {
                f.push_back(line.substr(a, i - a));
                a = i + 1;
            }
        rows.push_back(f);
    }
    return rows;
}

// Every CSV value reads back to the very 32-bit real recorded.
TEST(Recorder, CsvValuesReadBackToTheSameReals) {
    const auto dir = fresh_dir("csv");
    const Recorded r = record(50, 1 << 30, 0, 5, 10000, csv_sink(dir.string()));
    for (const auto& [file, junctions] : {std::pair{"heads.csv", true}, std::pair{"flows.csv", false}}) {
        SCOPED_TRACE(file);
        const auto rows = csv(read_file(dir / file));
        const std::size_t n = junctions ? 4 : 3;
        // One row more than the records, for the header; record k is therefore row k + 1 below.
        ASSERT_EQ(rows.size(), r.series.records() + 1);
        std::vector<std::string> header{"time_h", "cycle"};
        for (std::size_t i = 1; i <= n; ++i) header.push_back((junctions ? "J" : "C") + std::to_string(i));
        EXPECT_EQ(rows[0], header);
        for (std::size_t k = 0; k < r.series.records(); ++k) {
            const auto& row = rows[k + 1];
            ASSERT_EQ(row.size(), n + 2);
            // Compared exactly, not within a tolerance: the hours must be written with enough
            // digits to give back the same double.
            EXPECT_EQ(std::stod(row[0]), r.series.time[k] / 3600.0);
            EXPECT_EQ(std::stoi(row[1]), r.series.cycle[k]);
            const std::vector<float>& v = junctions ? r.series.head : r.series.flow;
            for (std::size_t i = 0; i < n; ++i) {
                float x = 0;
                // Parsed straight to float, so the text is rounded once, and without regard to the
                // locale.
                const auto res = std::from_chars(row[i + 2].data(), row[i + 2].data() + row[i + 2].size(), x);
                ASSERT_EQ(res.ec, std::errc()) << row[i + 2];
                EXPECT_EQ(std::memcmp(&x, &v[k * n + i], sizeof x), 0) << row[i + 2];
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "velocities.csv"));
}

TEST(Recorder, SchematicLayoutIsChainageWithALanePerBranch) {
    // 1 - 2 - 3 - 4 main stem (the farthest reach), 2 - 5 a side branch,
    // 6 - 7 apart from the rest.
    const std::vector<std::pair<int, int>> ends = {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {6, 7}};
    // Entry i is the length of channel i of `ends`. Junctions are numbered from 1, while the
    // positions in the result start at 0.
    const std::vector<float> len = {1000, 2000, 1500, 800, 300};
    const NodeLayout L = schematic_layout(7, ends, len, 1);
    EXPECT_TRUE(L.schematic);
    // Junction 5 hangs off junction 2, so its chainage is 1000 + 800 = 1800. The separate part
    // starts again from 0, which puts junction 7 at 300.
    EXPECT_EQ(L.x, (std::vector<double>{0, 1000, 3000, 4500, 1800, 0, 300}));
    EXPECT_EQ(L.y[0], 0);
    EXPECT_EQ(L.y[1], 0);
    EXPECT_EQ(L.y[2], 0);
    EXPECT_EQ(L.y[3], 0);
    // Only the order of the lanes is checked, not their spacing, so the spacing may change without
    // touching this test.
    EXPECT_GT(L.y[4], 0);            // the side branch has a lane of its own
    EXPECT_GT(L.y[5], L.y[4]);       // the separate part another
    EXPECT_EQ(L.y[5], L.y[6]);
}

// A chain of 99999 junctions (the largest network) is laid out without
// running out of stack: every junction on lane 0, at its chainage.
TEST(Recorder, LayoutOfTheLongestChain) {
    const int nj = 99999;
    std::vector<std::pair<int, int>> ends;
    for (int j = 1; j < nj; ++j) ends.emplace_back(j, j + 1);
    const std::vector<float> len(ends.size(), 10.0f);
    const NodeLayout L = schematic_layout(nj, ends, len, 1);
    ASSERT_EQ(L.x.size(), static_cast<std::size_t>(nj));
    // Exact equality holds because each partial sum is a whole number, up to 999980, which a float
    // or a double stores without rounding.
    EXPECT_EQ(L.x.back(), 10.0 * (nj - 1));
    EXPECT_EQ(*std::max_element(L.y.begin(), L.y.end()), 0.0);
}

TEST(Recorder, CoordinatesFileIsReadOrRefusedWithItsPlace) {
    const auto dir = fresh_dir("coords");
    const std::string path = (dir / "xy.csv").string();
    // Mixes what the reader has to accept: a leading # line, an empty line, junctions out of order
    // and a number with an exponent. The results below come back in junction order, with -3.5e1
    // read as -35.
    write_file(path, "# positions\njunction,x,y\n2,500.5,20\n1,100,-3.5e1\n\n3,900,0\n");
    const NodeLayout ok = read_coordinates(path, 3, 27700);
    EXPECT_FALSE(ok.schematic);
    EXPECT_FALSE(ok.geographic);
    EXPECT_EQ(ok.epsg, 27700);
    EXPECT_EQ(ok.x, (std::vector<double>{100, 500.5, 900}));
    EXPECT_EQ(ok.y, (std::vector<double>{-35, 20, 0}));
    EXPECT_TRUE(read_coordinates(path, 3, 4326).geographic);

    struct Case {
        const char* text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"j,x,y\n1,0,0\n", "line 1: the header must be \"junction,x,y\""},
        {"junction,x,y\n1,0,0\n2,abc,0\n3,0,0\n", "line 3, columns 3-5 (x): \"abc\" is not a number"},
        {"junction,x,y\n1,0,0\n2,0,\n3,0,0\n", "line 3, columns 5-5 (y): \"\" is not a number"},
        {"junction,x,y\n1,0,0\n9,0,0\n", "line 3, columns 1-1 (junction): junction 9 is not in the network (1..3)"},
        {"junction,x,y\n1,0,0\n1,0,0\n", "line 3, columns 1-1 (junction): junction 1 was already given on line 2"},
        {"junction,x,y\n1,0,0\n2,0,0\n", "gives no position for junction 3"},
        {"junction,x,y\n1,0\n", "line 2: expected 3 fields (junction,x,y), found 2"},
        {"", "is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(path, c.text);
        const RunStop e = stop_of([&] { read_coordinates(path, 3, 0); });
        EXPECT_EQ(e.code, Exit::InputError);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

TEST(Recorder, ReferenceDatesAndDateTimes) {
    struct Case {
        const char* text;
        bool ok;
    };
    // 29 February is taken in 2024 but not in 2023. Hour 24, a month of one digit, a blank instead
    // of the T and a stray character in the minutes are each refused.
    for (const Case& c : std::vector<Case>{{"2000-01-01", true}, {"2024-02-29T23:59", true}, {"2023-02-29", false},
                                           {"2024-13-01", false}, {"2024-01-01T24:00", false}, {"2024-1-01", false},
                                           {"2024-01-01 10:00", false}, {"", false}, {"2024-01-01T10:0x", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_reference_date(c.text).has_value(), c.ok);
    }
    const ReferenceDate d = *parse_reference_date("2024-02-28T22:30");
    EXPECT_EQ(cf_reference(d), "2024-02-28 22:30:00");
    EXPECT_EQ(iso_date_time(d, 0), "2024-02-28T22:30:00");
    // 5400 s is 1 h 30 min, which carries 22:30 over midnight into the leap day.
    EXPECT_EQ(iso_date_time(d, 5400), "2024-02-29T00:00:00");
    // Two days on from 28 February is 1 March in a leap year. The fraction of a second is written
    // only when there is one.
    EXPECT_EQ(iso_date_time(d, 86400.0 * 2 + 45.25), "2024-03-01T22:30:45.25");
    // A default ReferenceDate stands for 2000-01-01T00:00, and a negative offset borrows back
    // through the day, month and year.
    EXPECT_EQ(iso_date_time(ReferenceDate{}, -60), "1999-12-31T23:59:00");
}

// Recording changes nothing the run writes.
TEST(Recorder, EveryOutputOnLeavesTheRunsFilesUnchanged) {
    const auto deck = records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT"));
    const DeckRun plain = run_deck(deck);
    FrontOptions opt;
    const auto dir = fresh_dir("allout");
    // A build without NetCDF still runs the comparison, with the CSV files alone.
    if (netcdf_available()) opt.results.netcdf = (dir / "run.nc").string();
    opt.results.csv_dir = (dir / "csv").string();
    opt.results.record_every = 1;
    opt.results.reference_date = "2020-06-01T06:00";
    const DeckRun with = run_deck(deck, dir, opt);
    // Both runs must have succeeded first; two failed runs could otherwise agree on their files
    // and prove nothing.
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.listing, plain.listing);
    EXPECT_EQ(with.dump, plain.dump);
    EXPECT_EQ(with.file("SUMRY2.OUT"), plain.file("SUMRY2.OUT"));
    EXPECT_EQ(with.file("RESTART.OUT"), plain.file("RESTART.OUT"));
    EXPECT_EQ(with.file("DECK.BAL"), plain.file("DECK.BAL"));
    const auto heads = records(read_file(dir / "csv" / "heads.csv"));
    ASSERT_EQ(heads.size(), 4802u);   // header, the start, 4800 cycles
    // The date_time column stands between time_h and cycle when a reference date is given; without
    // one the header goes straight from time_h to cycle.
    EXPECT_EQ(heads[0].substr(0, 30), "time_h,date_time,cycle,J1,J2,J");
    EXPECT_EQ(heads[1].substr(0, 24), "0,2020-06-01T06:00:00,0,");
    // The first cycle ends at 0.025 h, or 90 s, hence 06:01:30 after a start at 06:00.
    EXPECT_EQ(heads[2].substr(0, 28), "0.025,2020-06-01T06:01:30,1,");
}

// The run-control values of the files say what the card says: JCUNIT 0
// (the junction cards follow in the deck) stays 0, though the run reads
// the cards from unit 5 either way.
TEST(Recorder, RunControlValuesAreTheCards) {
    for (const int jcunit : {0, 5}) {
        SCOPED_TRACE(jcunit);
        const auto dir = fresh_dir("rec-jcunit");
        Deck d;
        d.ctl = control(3, 2, 12, 300, jcunit, 1, 0, 0, 1, 1, 0);
        d.forcing = tide_and_wind();
        std::string text;
        for (const auto& l : d.lines()) text += l + "\r\n";
        write_file(dir / "DECK.DAT", text);
        auto run = std::make_unique<rivnet::Run>();
        run->opt.quiet = true;
        run->io.set_quiet(true);
        run->io.open(U_DECK, (dir / "DECK.DAT").string(), Status::Old, Form::Text);
        run->io.open(U_LISTING, (dir / "DECK.OUT").string(), Status::Unknown, Form::Text);
        set_up(*run);
        // Set-up leaves 5 in the state for both cards, so the state alone can't tell them apart.
        // The description has to carry the value as the card gave it, which is checked below.
        EXPECT_EQ(run->s.JCUNIT, 5);
        const RecordedNetwork net = describe_run(*run, "DECK.DAT");
        const auto it = std::find_if(net.run_control.begin(), net.run_control.end(),
                                     [](const auto& v) { return v.name == std::string("JCUNIT"); });
        // Stops the test before the iterator is dereferenced if the name is not among the values.
        ASSERT_NE(it, net.run_control.end());
        EXPECT_EQ(it->value, jcunit);
        run->io.close_all(false);
    }
}

}  // namespace
}  // namespace rivnet::test

// The run report page of a large network: the series it keeps are the run's
// own values of the right junctions and channels, the page stays within its
// size, the report's series within their values, and the schematic is drawn
// on a canvas; a small network's page keeps every series as before. A
// quality run's section takes its share of the page's budget first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "api/front_end.h"
#include "report/encode.h"
#include "report/run_report.h"
#include "rivnet/simulation.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"
#include "transport/same_run.h"

namespace rivnet::test {
namespace {

// A comb: a main channel of `spine` junctions from the sea (junction 1),
// each with a creek of `creek` junctions, `hours` of cycles of 60 s, the
// junctions `printed` printed every hour; with `nodyn`, a text summary file
// of the whole run in quality steps of `nodyn` cycles.
std::vector<std::string> comb_deck(int spine, int creek, const std::vector<int>& printed, int hours = 10, int nodyn = 0) {
    const int nj = spine * (1 + creek), nc = nj - 1;
    Deck d;
    d.title1 = "COMB OF CREEKS";
    d.title2 = "A LARGE NETWORK";
    d.ctl = control(nj, nc, hours * 60, 60, 0, 1, 0, 0, 1 + hours / 24, hours % 24, 0);
    d.out = output(0, 1, static_cast<int>(printed.size()));
    Card list;
    for (int j : printed) list.i(5, j);
    d.print_list = {list};
    if (nodyn > 0) d.sum = summary(2, 1, 0, 0, hours, nodyn, nodyn);
    d.junctions.clear();
    d.channels.clear();
    std::vector<std::vector<int>> at(static_cast<std::size_t>(nj) + 1);
    int n = 0;
    auto join = [&](int a, int b, double width, double depth) {
        ++n;
        d.channels.push_back(channel(n, 1000, width, depth, 0, 0.03, 0, a, b));
        at[a].push_back(n);
        at[b].push_back(n);
    };
    for (int i = 1; i < spine; ++i) join(i, i + 1, 200, 5);
    for (int i = 1; i <= spine; ++i)
        for (int c = 1; c <= creek; ++c) {
            const int j = spine + (i - 1) * creek + c;
            join(c == 1 ? i : j - 1, j, 20, 3);
        }
    for (int j = 1; j <= nj; ++j) d.junctions.push_back(junction(j, 1, j <= spine ? 200000 : 20000, 0, at[j]));
    d.forcing = tide_and_wind();
    return d.lines();
}

struct Ran {
    std::vector<std::vector<float>> head;   // [sample][junction], the starting state first
    std::string html;
    page::SeriesPlan plan;
    page::SeriesRecorder::Points points;
    long values = 0;
};

Ran run_with_page(const std::vector<std::string>& deck, int max_points, int capacity, long budget = page::PAGE_BUDGET,
                  std::string* warned = nullptr, const std::string& quality = {}) {
    const auto dir = fresh_dir("rep-large");
    std::string text;
    for (const auto& l : deck) text += l + "\r\n";
    write_file(dir / "DECK.DAT", text);
    SimulationOptions opt;
    opt.work_dir = dir.string();
    opt.max_junctions = opt.max_channels = capacity;
    Simulation sim = Simulation::open((dir / "DECK.DAT").string(), opt);
    QualityOutputs q;
    if (!quality.empty()) {   // before the page, as the command line puts it
        write_file(dir / "q.toml", quality);
        q = quality_outputs((dir / "q.toml").string());
        FrontEnd::attach(sim, q.attachment);
    }
    auto report = std::make_shared<page::RunReport>((dir / "page.html").string(), max_points);
    report->set_budget(budget);
    if (q.series) report->add_quality(q.series);
    FrontEnd::attach(sim, report);
    Ran out;
    out.head.push_back(sim.heads());
    sim.on_cycle([&](const Simulation& s) { out.head.push_back(s.heads()); });
    const RunResult res = sim.run();
    EXPECT_EQ(res.status, RunStatus::Completed) << res.message;
    if (warned) testing::internal::CaptureStderr();
    report->write(FrontEnd::run(sim), page::Outcome{true, 0, "", 1.0});
    if (warned) *warned = testing::internal::GetCapturedStderr();
    out.html = read_file(report->path());
    out.plan = report->plan();
    out.points = report->series().points();
    out.values = static_cast<long>(out.points.x.size()) * report->series().count();
    return out;
}

TEST(ReportLargeNetwork, KeepsTheChosenSeriesExactlyWithinItsSize) {
    // Every series at every sample would be over the page's budget: 601
    // samples of 11999 series are kept for some of them, every sample; 2401
    // samples of 5999 series for every series, at fewer points.
    struct Case {
        const char* what;
        int spine, hours;
        std::vector<int> printed;
        bool all;
        bool canvas;
    };
    const Case cases[] = {
        {"6000 junctions: some series, every sample", 600, 10, {300, 3000, 5999}, false, true},
        {"3000 junctions over 40 hours: every series, fewer points", 300, 40, {300, 2999}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nj = c.spine * 10;
        const long samples = c.hours * 60 + 1;
        const Ran r = run_with_page(comb_deck(c.spine, 9, c.printed, c.hours), page::MAX_POINTS, nj);
        const page::SeriesPlan& p = r.plan;
        ASSERT_EQ(p.all, c.all);
        std::vector<int> js = p.junctions;
        if (p.all)
            for (int j = 1; j <= nj; ++j) js.push_back(j);
        const std::set<int> kept(js.begin(), js.end());
        EXPECT_TRUE(kept.count(1));   // the sea
        for (int j : c.printed) EXPECT_TRUE(kept.count(j)) << "junction " << j;
        if (!p.all) EXPECT_LT(p.junctions.size() + p.channels.size(), static_cast<std::size_t>(nj));
        EXPECT_LE(r.values, p.budget_values);
        EXPECT_LE(static_cast<long>(r.html.size()), page::PAGE_BUDGET);
        EXPECT_EQ(static_cast<long>(r.points.x.size()) < samples, c.all);   // fewer points, or every sample

        // The page's head series are those of its junctions: every value is
        // one the run gave that junction, its highest and lowest among them.
        const std::string key = "\"head\":[\"";
        std::size_t at = r.html.find(key);
        ASSERT_NE(at, std::string::npos);
        at += key.size() - 1;
        for (std::size_t k = 0; k < js.size(); ++k) {
            const std::size_t end = r.html.find('"', at + 1);
            std::vector<float> v;
            ASSERT_TRUE(page::decode_f32v(r.html.substr(at + 1, end - at - 1), v));
            at = end + 2;
            const int j = js[k];
            if (k % 97 != 0 && j != 1 && !std::count(c.printed.begin(), c.printed.end(), j)) continue;   // a sample
            std::vector<float> run;
            for (const auto& row : r.head) run.push_back(row[static_cast<std::size_t>(j) - 1]);
            ASSERT_EQ(v.size(), r.points.x.size());
            for (float x : v) EXPECT_NE(std::find(run.begin(), run.end(), x), run.end()) << "junction " << j;
            EXPECT_EQ(*std::max_element(v.begin(), v.end()), *std::max_element(run.begin(), run.end())) << j;
            EXPECT_EQ(*std::min_element(v.begin(), v.end()), *std::min_element(run.begin(), run.end())) << j;
        }
        // The schematic, and the page saying how it was thinned.
        EXPECT_EQ(r.html.find("<svg id=\"schematic\"") == std::string::npos, c.canvas);
        EXPECT_EQ(r.html.find("<canvas id=\"schematic-canvas\"") != std::string::npos, c.canvas);
        EXPECT_NE(r.html.find("id=\"thinning-note\""), std::string::npos);
        EXPECT_NE(r.html.find(c.all ? std::to_string(samples) + " samples a series thinned to"
                                    : "every sample kept (" + std::to_string(samples) + " points a series)"),
                  std::string::npos);
        if (!p.all)
            EXPECT_NE(r.html.find("series kept for " + std::to_string(p.junctions.size()) + " of the " +
                                  std::to_string(nj) + " junctions"),
                      std::string::npos);
        EXPECT_NE(r.html.find("The 2000 channels of the largest |velocity| of the " + std::to_string(nj - 1) +
                              " are listed"),
                  std::string::npos);
    }
}

// A page that cannot be kept within its budget (1 MB: the tables of 6000
// junctions alone take more) is written, and says so on the page and on
// standard error; its series are still held to what the plan gave them.
TEST(ReportLargeNetwork, APageOverItsBudgetSaysSo) {
    std::string warned;
    const Ran r = run_with_page(comb_deck(600, 9, {300}), page::MAX_POINTS, 6000, 1L << 20, &warned);
    EXPECT_GT(r.html.size(), 1u << 20);
    EXPECT_LE(r.values, r.plan.budget_values);
    EXPECT_LE(r.plan.budget_values, (1L << 20) / 4);
    EXPECT_NE(r.html.find("<p class=\"over-budget\" id=\"over-budget\">This page may be too large for a browser: "
                          "the page is "),
              std::string::npos);
    EXPECT_NE(warned.find("rivnet: warning: the run report "), std::string::npos) << warned;
    EXPECT_NE(warned.find("over the 1.0 MB a browser is sure to open"), std::string::npos) << warned;
    EXPECT_NE(r.html.find("</html>"), std::string::npos);
}

TEST(ReportLargeNetwork, ASmallNetworksPageKeepsEverySeries) {
    const Ran r = run_with_page(comb_deck(10, 2, {5}), page::MAX_POINTS, 200);
    EXPECT_TRUE(r.plan.all);
    EXPECT_EQ(r.points.x.size(), 601u);
    EXPECT_EQ(r.points.y.size(), 30u + 29u);
    EXPECT_EQ(r.html.find("thinning-note"), std::string::npos);
    EXPECT_EQ(r.html.find("\"thinning\":"), std::string::npos);
    EXPECT_NE(r.html.find("<svg id=\"schematic\""), std::string::npos);
    EXPECT_EQ(r.html.find("<canvas"), std::string::npos);
}

// A quality run's section takes its share of the page's budget before the
// series are planned: within a tight budget the page still fits, its map
// holding fewer states (and saying so), the series fewer values than the
// same page without it; within the usual budget the map has every state.
TEST(ReportLargeNetwork, AQualitySectionJoinsThePagesBudget) {
    const std::string salt = "[dispersion]\ndefault = 50.0\n[[constituents]]\nname = \"salinity\"\ninitial = 0.1\n"
                             "[[sea]]\njunction = 1\nsalinity = 30.0\n";
    const auto deck = comb_deck(600, 9, {300}, 10, 10);   // 6000 junctions, 61 quality states
    const long budget = 4L << 20;
    const Ran plain = run_with_page(deck, page::MAX_POINTS, 6000, budget);
    std::string warned;
    const Ran tight = run_with_page(deck, page::MAX_POINTS, 6000, budget, &warned, salt);
    const Ran usual = run_with_page(deck, page::MAX_POINTS, 6000, page::PAGE_BUDGET, nullptr, salt);
    EXPECT_EQ(plain.plan.quality_bytes, 0);
    EXPECT_GT(tight.plan.quality_bytes, 0);
    EXPECT_LE(tight.plan.quality_bytes, budget / 3);
    EXPECT_LT(tight.plan.budget_values, plain.plan.budget_values);
    EXPECT_LE(static_cast<long>(tight.html.size()), budget);
    EXPECT_EQ(warned, "");
    auto map_states = [](const std::string& html) {
        const std::string key = "\"map\":{\"cycle\":[";
        const auto at = html.find(key);
        if (at == std::string::npos) return -1L;
        const auto end = html.find(']', at);
        return static_cast<long>(std::count(html.begin() + static_cast<long>(at), html.begin() + static_cast<long>(end), ',')) + 1;
    };
    const long few = map_states(tight.html), all = map_states(usual.html);
    EXPECT_EQ(all, 61);
    EXPECT_GE(few, 2);
    EXPECT_LT(few, all);
    const std::string note = "fewer at this network's size, to keep the page small enough to open";
    EXPECT_NE(tight.html.find(note), std::string::npos);
    EXPECT_EQ(usual.html.find(note), std::string::npos);
    // A large network's map is a canvas with the schematic's places, not SVG.
    EXPECT_NE(tight.html.find("<canvas id=\"quality-canvas\""), std::string::npos);
    EXPECT_NE(tight.html.find("\"canvas\":true,\"layout\":{\"schematic\":true,\"x\":\"\",\"y\":\"\"}"), std::string::npos);
}

}  // namespace
}  // namespace rivnet::test

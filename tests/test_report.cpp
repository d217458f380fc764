// The run report page: the thinning of long series (each interval keeps its
// lowest and highest value), the exact number form the page carries, the
// page's series read back against the run's own values, and the page of a
// run that completes, stops at the velocity limit, or is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <regex>
#include <sstream>

#include "api/front_end.h"
#include "frontend/batch.h"
#include "report/encode.h"
#include "report/page_parts.h"
#include "report/run_report.h"
#include "rivnet/simulation.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"

namespace rivnet::test {
namespace {

using page::SeriesRecorder;

// ---- Thinning --------------------------------------------------------------

// What a page must show for `v`, thinned to intervals of `w` samples from the
// first: one point for an interval of one sample, else the interval's lowest
// and highest value (the first of each when tied) in the order they came, at
// its first and last sample.
void expected_points(const std::vector<float>& v, long w, std::vector<float>& x, std::vector<float>& y) {
    for (std::size_t b = 0; b < v.size(); b += static_cast<std::size_t>(w)) {
        const std::size_t e = std::min(v.size(), b + static_cast<std::size_t>(w));
        if (e - b == 1) {
            x.push_back(static_cast<float>(b));
            y.push_back(v[b]);
            continue;
        }
        std::size_t lo = b, hi = b;
        for (std::size_t i = b; i < e; ++i) {
            if (v[i] < v[lo]) lo = i;
            if (v[i] > v[hi]) hi = i;
        }
        x.push_back(static_cast<float>(b));
        x.push_back(static_cast<float>(e - 1));
        y.push_back(v[std::min(lo, hi)]);
        y.push_back(v[std::max(lo, hi)]);
    }
}

TEST(ReportSeries, ThinningKeepsEachIntervalsLowestAndHighest) {
    struct Case {
        int max_points;
        long samples;
    };
    const Case cases[] = {{5000, 4800}, {5000, 5000}, {5000, 5001}, {5000, 12345},
                          {5000, 100000}, {10, 7}, {10, 1000}, {7, 50}, {4, 1}};
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_points) + " points, " + std::to_string(c.samples) + " samples");
        // A noisy tide, a ramp, a constant, and one spike in a flat series.
        std::vector<std::vector<float>> v(4);
        for (long i = 0; i < c.samples; ++i) {
            v[0].push_back(std::sin(static_cast<float>(i) * 0.013f) + noise(rng));
            v[1].push_back(static_cast<float>(i) * 0.5f);
            v[2].push_back(2.5f);
            v[3].push_back(i == c.samples * 2 / 3 ? -40.0f : 0.0f);
        }
        SeriesRecorder rec(c.max_points);
        rec.reset(4);
        for (long i = 0; i < c.samples; ++i) {
            const float row[4] = {v[0][i], v[1][i], v[2][i], v[3][i]};
            rec.add(static_cast<float>(i), row);
        }
        const SeriesRecorder::Points p = rec.points();
        EXPECT_LE(static_cast<long>(p.x.size()), c.max_points);
        if (c.samples <= c.max_points) {
            EXPECT_EQ(rec.interval(), 1);
        }
        EXPECT_EQ(rec.samples(), c.samples);
        for (int s = 0; s < 4; ++s) {
            std::vector<float> x, y;
            expected_points(v[s], rec.interval(), x, y);
            EXPECT_EQ(p.x, x) << "series " << s;
            EXPECT_EQ(p.y[s], y) << "series " << s;
        }
        // The spike is never thinned away.
        EXPECT_NE(std::find(p.y[3].begin(), p.y[3].end(), -40.0f), p.y[3].end());
    }
}

// ---- The page's number form -------------------------------------------------

TEST(ReportEncoding, RealsComeBackBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> cases = {
        {},
        {0.0f},
        {0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::denorm_min(),
         -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
         -std::numeric_limits<float>::max(), inf, -inf, std::bit_cast<float>(0x7fc12345u),
         std::bit_cast<float>(0xffa00001u)},
    };
    std::vector<float> tide, noise;
    for (int i = 0; i < 5000; ++i) tide.push_back(1.2f * std::cos(i * 0.0126f) + 0.15f * std::cos(i * 0.0252f));
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) noise.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    cases.push_back(tide);
    cases.push_back(noise);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size());
        std::vector<float> back;
        ASSERT_TRUE(page::decode_f32v(page::encode_f32v(c), back));
        ASSERT_EQ(back.size(), c.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(c[i])) << i;
    }
    // A smooth series takes about two bytes a value, well under its text.
    EXPECT_LT(page::encode_f32v(tide).size(), tide.size() * 3);
    std::vector<float> out;
    for (const char* bad : {"A", "AAA=x", "gA==", "####"}) EXPECT_FALSE(page::decode_f32v(bad, out)) << bad;
}

// ---- The page ------------------------------------------------------------------

// The rows of a balance file: label, figure and unit, in order.
std::vector<std::string> balance_file_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    const std::regex row("^  (.{40}) +(-?[0-9]+\\.[0-9]+) (m3|%)$");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row)) {
            std::string label = m[1];
            label.erase(label.find_last_not_of(' ') + 1);
            rows.push_back("<tr><th>" + page::html_escape(label) + "</th><td>" + m[2].str() + "</td><td>" +
                           m[3].str() + "</td></tr>");
        }
    return rows;
}

// The data block of a page and the series in it.
struct PageData {
    std::string json;
    std::vector<float> time;
    std::vector<std::vector<float>> head, flow;
};

std::vector<std::string> strings_after(const std::string& json, const std::string& key) {
    std::vector<std::string> out;
    std::size_t at = json.find("\"" + key + "\":[");
    if (at == std::string::npos) return out;
    at = json.find('[', at) + 1;
    while (json[at] == '"') {
        const std::size_t end = json.find('"', at + 1);
        out.push_back(json.substr(at + 1, end - at - 1));
        at = end + 1;
        if (json[at] == ',') ++at;
    }
    return out;
}

PageData read_page(const std::string& html) {
    PageData d;
    const std::string open = "<script type=\"application/json\" id=\"rivnet-data\">";
    const std::size_t a = html.find(open);
    EXPECT_NE(a, std::string::npos);
    if (a == std::string::npos) return d;
    const std::size_t b = html.find("</script>", a);
    d.json = html.substr(a + open.size(), b - a - open.size());
    const std::size_t t = d.json.find("\"time\":\"") + 8;
    EXPECT_TRUE(page::decode_f32v(d.json.substr(t, d.json.find('"', t) - t), d.time));
    for (const auto& s : strings_after(d.json, "head")) {
        d.head.emplace_back();
        EXPECT_TRUE(page::decode_f32v(s, d.head.back()));
    }
    for (const auto& s : strings_after(d.json, "flow")) {
        d.flow.emplace_back();
        EXPECT_TRUE(page::decode_f32v(s, d.flow.back()));
    }
    return d;
}

std::filesystem::path estuary_copy(const std::string& tag) {
    const auto dir = fresh_dir(tag);
    std::filesystem::copy_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT", dir / "ESTUARY.DAT");
    return dir / "ESTUARY.DAT";
}

// What the API showed before the first cycle and after every cycle: time,
// heads, flows.
struct Seen {
    std::vector<float> time;
    std::vector<std::vector<float>> head, flow;   // [sample][junction or channel]
    void take(const Simulation& s) {
        time.push_back(s.time());
        head.push_back(s.heads());
        flow.push_back(s.flows());
    }
    void watch(Simulation& sim) {
        take(sim);   // the starting state
        sim.on_cycle([this](const Simulation& s) { take(s); });
    }
};

// Every value of the estuary's page, asked for through the API, is the
// run's own value bit for bit: the starting state and 4800 cycles, every
// junction's head and every channel's flow.
TEST(ReportPage, SeriesInThePageAreTheRunsValues) {
    const auto deck = estuary_copy("rep-est");
    SimulationOptions opt;
    opt.work_dir = deck.parent_path().string();
    const std::string page_path = (deck.parent_path() / "page.html").string();
    Simulation sim = FrontEnd::open(deck.string(), opt, {std::make_shared<page::RunReport>(page_path)});
    Seen seen;
    seen.watch(sim);
    ASSERT_EQ(sim.run().status, RunStatus::Completed) << sim.result().message;
    const std::string html = read_file(page_path);
    const PageData d = read_page(html);

    ASSERT_EQ(seen.time.size(), 4801u);
    ASSERT_EQ(d.time.size(), seen.time.size());
    ASSERT_EQ(d.head.size(), static_cast<std::size_t>(sim.junctions()));
    ASSERT_EQ(d.flow.size(), static_cast<std::size_t>(sim.channels()));
    auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    long mismatches = 0;
    for (std::size_t c = 0; c < seen.time.size(); ++c) {
        mismatches += !same(d.time[c], seen.time[c]);
        for (std::size_t j = 0; j < d.head.size(); ++j) mismatches += !same(d.head[j][c], seen.head[c][j]);
        for (std::size_t n = 0; n < d.flow.size(); ++n) mismatches += !same(d.flow[n][c], seen.flow[c][n]);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(html.size(), 2u << 20) << "the estuary's page should stay under 2 MB";
    // Self-contained: nothing is loaded from anywhere.
    for (const char* ref : {" src=", "<link rel=\"stylesheet\"", "@import", "url(http"})
        EXPECT_EQ(html.find(ref), std::string::npos) << ref;
}

// The page's continuity balance shows the rows and figures of NAME.BAL: the
// storage, the inflows and withdrawals, each seaward boundary's exchange,
// the error in m3 and in %, the five worst junctions.
TEST(ReportPage, BalanceIsTheBalanceFiles) {
    const auto deck = estuary_copy("rep-bal");
    SimulationOptions opt;
    opt.work_dir = deck.parent_path().string();
    const std::string page_path = (deck.parent_path() / "page.html").string();
    Simulation sim = FrontEnd::open(deck.string(), opt, {std::make_shared<page::RunReport>(page_path)});
    ASSERT_EQ(sim.run().status, RunStatus::Completed) << sim.result().message;
    const std::string html = read_file(page_path);
    const std::size_t from = html.find("<section id=\"balance\"");
    ASSERT_NE(from, std::string::npos);
    const std::string section = html.substr(from, html.find("</section>", from) - from);
    const std::vector<std::string> rows = balance_file_rows(read_file(deck.parent_path() / "ESTUARY.BAL"));
    const int boundaries = sim.boundaries();
    ASSERT_GT(boundaries, 0);
    ASSERT_EQ(rows.size(), 3u + 5u + boundaries + 3u + 5u) << "the balance file's rows";
    std::size_t at = 0;
    for (const std::string& r : rows) {
        const std::size_t k = section.find(r, at);
        EXPECT_NE(k, std::string::npos) << r << " (in the file's order)";
        if (k != std::string::npos) at = k + r.size();
    }
    // The figures are the run's own balance.
    const Balance b = sim.balance();
    EXPECT_NE(section.find(page::format("<td>%.3f</td>", b.error)), std::string::npos);
    EXPECT_NE(section.find(page::format("<td>%.6f</td><td>%%</td>", b.error_percent)), std::string::npos);
    for (const Balance::Boundary& x : b.boundaries)
        EXPECT_NE(section.find(page::format("seaward boundary at junction %d</th><td>%.3f</td>", x.junction, x.inflow)),
                  std::string::npos);
}

std::string section_of(const std::string& html, const std::string& id) {
    const std::size_t from = html.find("<section id=\"" + id + "\"");
    if (from == std::string::npos) return {};
    return html.substr(from, html.find("</section>", from) - from);
}

// A run through a snapshot at cycle 500, on to 1000 and back, then with
// roughness x 1.5 to its end, writes the page of a clean run that changes
// the roughness at cycle 500: the same series point for point, thinned the
// same way, the same extremes, network and balance.
TEST(ReportPage, ARestoreLeavesThePageOfACleanRun) {
    auto page_of = [](const std::string& tag, bool through_restore) {
        const auto deck = estuary_copy(tag);
        SimulationOptions opt;
        opt.work_dir = deck.parent_path().string();
        const std::string path = (deck.parent_path() / "page.html").string();
        Simulation sim = FrontEnd::open(deck.string(), opt, {std::make_shared<page::RunReport>(path, 1000)});
        sim.step(500);
        if (through_restore) {
            const auto snap = sim.snapshot();
            sim.step(500);
            sim.restore(*snap);
        }
        for (int n = 1; n <= sim.channels(); ++n) sim.set_roughness(n, sim.roughness()[n - 1] * 1.5f);
        EXPECT_EQ(sim.run().status, RunStatus::Completed) << sim.result().message;
        return read_file(path);
    };
    const std::string clean = page_of("rep-clean", false), restored = page_of("rep-restored", true);
    const PageData a = read_page(clean), b = read_page(restored);
    ASSERT_FALSE(a.time.empty());
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.flow, b.flow);
    for (const char* id : {"extremes", "network", "profile", "balance"}) {
        EXPECT_FALSE(section_of(clean, id).empty()) << id;
        EXPECT_EQ(section_of(clean, id), section_of(restored, id)) << id;
    }
}

// A long run is thinned: the page holds the recorder's points, and the
// highest head of the run is among them.
TEST(ReportPage, LongRunIsThinnedToTheRecordersPoints) {
    const auto deck = estuary_copy("rep-long");
    SimulationOptions opt;
    opt.work_dir = deck.parent_path().string();
    Simulation sim = Simulation::open(deck.string(), opt);
    auto shared = std::make_shared<page::RunReport>((deck.parent_path() / "page.html").string(), 1000);
    page::RunReport& report = *shared;
    FrontEnd::attach(sim, shared);
    Seen seen;
    seen.watch(sim);
    ASSERT_EQ(sim.run().status, RunStatus::Completed);
    report.write(FrontEnd::run(sim), page::Outcome{true, 0, "", 0.5});
    const PageData d = read_page(read_file(report.path()));
    const SeriesRecorder::Points p = report.series().points();
    EXPECT_LE(d.time.size(), 1000u);
    EXPECT_EQ(d.time, p.x);
    ASSERT_EQ(d.head.size() + d.flow.size(), p.y.size());
    for (std::size_t j = 0; j < d.head.size(); ++j) EXPECT_EQ(d.head[j], p.y[j]);
    for (std::size_t n = 0; n < d.flow.size(); ++n) EXPECT_EQ(d.flow[n], p.y[d.head.size() + n]);
    float top = -1e30f;
    for (const auto& row : seen.head) top = std::max(top, row[0]);
    EXPECT_NE(std::find(d.head[0].begin(), d.head[0].end(), top), d.head[0].end());
}

// ---- Through the command line ---------------------------------------------------

std::vector<std::string> velocity_limit_deck() { return one_channel_deck(); }

// The page is written at the end of a run and at every kind of stop, and a
// page that cannot be written stops the run before it starts.
TEST(ReportCommandLine, PageAtTheEndAndAtTheStop) {
    struct Case {
        const char* what;
        std::vector<std::string> deck;
        int status;
        std::vector<std::string> page_has;
    };
    const std::vector<std::string> refused = one_channel_deck("25.0", "0.0", "0.");   // DELT 0
    const std::vector<std::string> slow = one_channel_deck("0.1", "0.03");
    const Case cases[] = {
        {"completed", slow, 0, {"<body class=\"completed\">", "\"status\":\"completed\"", "\"points\":11"}},
        {"velocity limit", velocity_limit_deck(), 3,
         {"<body class=\"stopped\">", "The run stopped", "VELOCITY IN CHANNEL   1 EXCEEDS 20 FPS DURING CYCLE",
          "\"beyond_limit\":[1]", "class=\"channel beyond-limit\" data-n=\"1\"", "\"points\":1"}},
        {"refused", refused, 2, {"<body class=\"stopped\">", "before its first cycle", "\"exit\":2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = fresh_dir("rep-cli");
        FrontOptions opt;
        opt.report = (dir / "run.html").string();
        const DeckRun run = run_deck(c.deck, dir, opt);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_TRUE(run.has("run.html"));
        const std::string html = run.file("run.html");
        for (const auto& s : c.page_has) EXPECT_NE(html.find(s), std::string::npos) << s;
        EXPECT_NE(html.find("</html>"), std::string::npos);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    // A page that cannot be written: a file error before the run, no outputs.
    const auto dir = fresh_dir("rep-cli");
    FrontOptions opt;
    opt.report = (dir / "missing" / "run.html").string();
    const DeckRun run = run_deck(slow, dir, opt);
    EXPECT_EQ(run.status, static_cast<int>(Exit::FileError));
    EXPECT_NE(run.err.find("cannot write the run report " + opt.report), std::string::npos) << run.err;
    EXPECT_FALSE(run.has("DECK.OUT"));
}

}  // namespace
}  // namespace rivnet::test

namespace rivnet::test {
namespace {

// A file of the run's end that cannot be written (the page, the balance
// file) makes the completed run a file error, and the restart deck of the
// run is then not put in place: the previous RESTART.OUT stays, no
// temporary is left. Every file of the end is written before the deck.
TEST(ReportEndOfRun, FailedFileOfTheEndKeepsThePreviousRestartDeck) {
    std::vector<std::string> deck = velocity_limit_deck();
    deck[13] = Card().i(5, 1).t(10, "1000.").t(10, "20.").t(10, "2.0").t(10, "0.").t(10, "0.03")
                   .t(10, "0.1").i(5, 1).i(5, 2);   // a slow channel: the run completes
    struct Case {
        const char* what;
        const char* blocked;   // made a folder during the run ("" = nothing blocked)
        int status;
        const char* err_has;
        const char* page_has;  // in the page, when it is written
    };
    const Case cases[] = {
        {"every file written", "", 0, "", "<body class=\"completed\">"},
        {"the page", "run.html", 4, "cannot write the run report", nullptr},
        {"the balance file, with the cause", "DECK.BAL", 4, "DECK.BAL (it is a folder, not a regular file)",
         "<body class=\"stopped\">"},   // the page, written after, tells of the failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = fresh_dir("rep-end");
        std::string text;
        for (const auto& l : deck) text += l + "\r\n";
        write_file(dir / "DECK.DAT", text);
        write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
        FrontOptions opt;
        opt.quiet = true;
        opt.deck = (dir / "DECK.DAT").string();
        opt.work_dir = dir.string();
        opt.report = (dir / "run.html").string();
        std::FILE* err = std::tmpfile();
        const int status = run_batch(opt, nullptr, nullptr, err, [&](Simulation& sim) {
            sim.on_cycle([&, done = false](const Simulation&) mutable {
                if (!done && *c.blocked) std::filesystem::create_directory(dir / c.blocked);
                done = true;
            });
        });
        std::rewind(err);
        std::string message(4096, '\0');
        message.resize(std::fread(message.data(), 1, message.size(), err));
        std::fclose(err);
        EXPECT_EQ(status, c.status) << message;
        EXPECT_NE(message.find(c.err_has), std::string::npos) << message;
        const std::string listing = read_file(dir / "DECK.OUT");
        EXPECT_NE(listing.find("END OF    10 CYCLE SIMULATION"), std::string::npos);   // the listing is whole
        if (c.status == 0) {
            EXPECT_NE(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        } else {
            EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        }
        if (c.page_has) {
            EXPECT_NE(read_file(dir / "run.html").find(c.page_has), std::string::npos);
        }
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.starts_with("RESTART.OUT.") || name.find(".tmp") != std::string::npos ||
                         name.starts_with("DECK.BAL."))
                << name;
        }
    }
}

// The schematic is drawn from the layout of the data outputs: the
// coordinates file when given (north up), else the chainage layout; a
// coordinates file that is refused stops the run with its line and field.
TEST(ReportPage, SchematicFollowsTheCoordinatesWhenGiven) {
    std::vector<std::string> deck = velocity_limit_deck();
    deck[13] = Card().i(5, 1).t(10, "1000.").t(10, "20.").t(10, "2.0").t(10, "0.").t(10, "0.03")
                   .t(10, "0.1").i(5, 1).i(5, 2);
    struct Case {
        const char* what;
        const char* coordinates;   // nullptr: none
        int status;
        bool vertical;             // junction 2 straight above junction 1 (else to its right)
        const char* has;
    };
    const Case cases[] = {
        {"schematic", nullptr, 0, false, "chainage from junction 1"},
        {"coordinates", "junction,x,y\n1,500,100\n2,500,4100\n", 0, true, "Junctions at the coordinates of"},
        {"bad coordinates", "junction,x,y\n1,500,100\n2,5OO,4100\n", 2, false, nullptr},
    };
    const std::regex circle("<circle class=\"junction\" data-j=\"([12])\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = fresh_dir("rep-xy");
        FrontOptions opt;
        opt.report = (dir / "run.html").string();
        if (c.coordinates) {
            write_file(dir / "xy.csv", c.coordinates);
            opt.results.coordinates = (dir / "xy.csv").string();
        }
        const DeckRun run = run_deck(deck, dir, opt);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find("xy.csv, line 3, columns 3-5 (x)"), std::string::npos) << run.err;
            continue;
        }
        const std::string html = run.file("run.html");
        EXPECT_NE(html.find(c.has), std::string::npos);
        double x[3] = {}, y[3] = {};
        for (std::sregex_iterator it(html.begin(), html.end(), circle), end; it != end; ++it) {
            const int j = std::stoi((*it)[1]);
            x[j] = std::stod((*it)[2]);
            y[j] = std::stod((*it)[3]);
        }
        if (c.vertical) {
            EXPECT_DOUBLE_EQ(x[1], x[2]);
            EXPECT_LT(y[2], y[1]);   // north up: the larger y higher on the page
        } else {
            EXPECT_DOUBLE_EQ(y[1], y[2]);
            EXPECT_LT(x[1], x[2]);   // chainage from junction 1, left to right
        }
    }
}

}  // namespace
}  // namespace rivnet::test

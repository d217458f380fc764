// The example decks of examples/: each runs to its end line, writes the
// files its README points to, and those files have the shapes their readers
// expect. A few physical checks on the results guard against a deck that
// runs but computes nonsense.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace rivnet::test {
namespace {

std::vector<std::string> example_deck(const std::string& rel) {
    const std::string text = read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/" + rel);
    EXPECT_FALSE(text.empty()) << "missing example deck " << rel;
    return records(text);
}

// A numeric field by its 1-based columns (blank is 0; not a number is NaN).
double num(const std::string& line, int first, int last) {
    if (static_cast<int>(line.size()) < first) return 0.0;
    const std::string f = line.substr(first - 1, last - first + 1);
    if (f.find_first_not_of(' ') == std::string::npos) return 0.0;
    try {
        std::size_t used = 0;
        const double v = std::stod(f, &used);
        return f.find_first_not_of(' ', used) == std::string::npos ? v : NAN;
    } catch (const std::exception&) {
        return NAN;
    }
}

int count_with(const std::vector<std::string>& lines, const std::string& text) {
    int k = 0;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) ++k;
    return k;
}

std::string end_line(int cycles) {
    char b[64];
    std::snprintf(b, sizeof b, "%20sEND OF %5d CYCLE SIMULATION", "", cycles);
    return b;
}

// The head of every junction of a restart deck (record 3 + J).
std::vector<double> deck_heads(const std::string& restart_out, int nj) {
    const auto rec = records(restart_out);
    std::vector<double> h;
    for (int j = 1; j <= nj && 2 + j < static_cast<int>(rec.size()); ++j) h.push_back(num(rec[2 + j], 6, 15));
    return h;
}

struct Page {
    int cycle = 0;
    std::vector<std::pair<int, double>> heads;   // junction, head
    std::vector<double> velocities;
};

// The hydraulic conditions pages of a listing.
std::vector<Page> pages(const std::vector<std::string>& lines) {
    std::vector<Page> out;
    for (const auto& l : lines) {
        if (l.find("CYCLE SIMULATION") != std::string::npos) break;   // the end line
        const auto at = l.find("HYDRAULIC CONDITIONS AT CYCLE ");
        if (at != std::string::npos) {
            out.emplace_back();
            out.back().cycle = static_cast<int>(num(l, static_cast<int>(at) + 31, static_cast<int>(at) + 35));
            continue;
        }
        if (out.empty() || l.size() < 55) continue;
        // First row of a junction: blanks, then I3 in columns 13-15; further
        // rows: blank up to the channel's I3 in columns 39-41. Other lines
        // (page headings, notes) have text there.
        auto blank = [&](int a, int b) { return l.substr(a - 1, b - a + 1).find_first_not_of(' ') == std::string::npos; };
        auto digits = [&](int a, int b) {
            const std::string f = l.substr(a - 1, b - a + 1);
            return !blank(a, b) && f.find_first_not_of(" 0123456789") == std::string::npos;
        };
        const bool first = blank(1, 12) && digits(13, 15) && digits(39, 41);
        const bool more = blank(1, 38) && digits(39, 41) && blank(42, 48);
        if (first) out.back().heads.emplace_back(static_cast<int>(num(l, 13, 15)), num(l, 23, 29));
        if (first || more) out.back().velocities.push_back(num(l, 49, 55));
    }
    return out;
}

// The estuary: 40 junctions, 44 channels, 4800 cycles of 90 s, printed every
// 3 hours, a text summary of 24-hour periods with hourly quality steps.
TEST(Examples, EstuaryRunsFiveDaysAndWritesEveryFile) {
    const DeckRun run = run_deck(example_deck("estuary/ESTUARY.DAT"));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lst = run.listing_lines();
    ASSERT_FALSE(lst.empty());
    EXPECT_EQ(count_with(lst, end_line(4800)), 1);

    // Forty pages, every 120 cycles, with plausible heads and velocities and
    // the harmonic tide at the mouth.
    const auto pg = pages(lst);
    ASSERT_EQ(pg.size(), 40u);
    const double w = 6.2832 / (12.42 * 3600.0);
    for (std::size_t k = 0; k < pg.size(); ++k) {
        EXPECT_EQ(pg[k].cycle, 120 * static_cast<int>(k + 1));
        ASSERT_EQ(pg[k].heads.size(), 11u) << "page " << k + 1;
        const double x = w * pg[k].cycle * 90.0;
        const double tide = 1.20 * std::sin(x) + 0.20 * std::cos(x) + 0.15 * std::sin(2 * x) -
                            0.20 * std::cos(2 * x) + 0.03 * std::sin(3 * x);
        EXPECT_EQ(pg[k].heads[0].first, 1);
        EXPECT_NEAR(pg[k].heads[0].second, tide, 0.002) << "cycle " << pg[k].cycle;
        for (const auto& [j, h] : pg[k].heads) EXPECT_LT(std::fabs(h), 4.0) << "junction " << j;
        for (double v : pg[k].velocities) EXPECT_LT(std::fabs(v), 3.0) << "cycle " << pg[k].cycle;
    }

    // Summary file: header H1, then one block group per hour of the run.
    const auto sum = records(run.file("SUMRY2.OUT"));
    ASSERT_FALSE(sum.empty());
    const std::string& h1 = sum[0];
    EXPECT_EQ(num(h1, 2, 6), 40);
    EXPECT_EQ(num(h1, 9, 13), 44);
    EXPECT_EQ(num(h1, 16, 25), 90.0);
    EXPECT_EQ(num(h1, 28, 32), 0);     // ISUMB
    EXPECT_EQ(num(h1, 35, 39), 960);   // first summary point
    EXPECT_EQ(num(h1, 42, 46), 2);
    EXPECT_EQ(num(h1, 49, 53), 40);
    EXPECT_EQ(num(h1, 56, 65), 0.0);
    // H1, 44 channels, 40 junctions, NCF and 3 flows, NVF, one flow, 6 points.
    const int header = 1 + 44 + 40 + 1 + 3 + 1 + 1 + 6;
    const int block = 1 + 40 + 44;
    ASSERT_EQ(static_cast<int>(sum.size()), header + 120 * block);
    for (int b = 0; b < 120; ++b) EXPECT_EQ(num(sum[header + b * block], 1, 5), 40 * b) << "block " << b;

    // Continuity at the tidal limit: junction 25 is fed by the river alone
    // (150 m3/s) and drains through channel 24 only, so over the last day
    // (about two tides) the mean flow of channel 24 (positive from 24 to 25)
    // is close to minus the river flow.
    double q24 = 0;
    for (int b = 96; b < 120; ++b) q24 += num(sum[header + b * block + 1 + 40 + 23], 1, 20);
    EXPECT_NEAR(q24 / 24.0, -150.0, 5.0);

    // Dump: 22 header records, then 4 records per junction at each of the 40 printouts.
    const auto dmp = records(run.dump);
    ASSERT_EQ(dmp.size(), 22u + 40u * 4u * 40u);
    EXPECT_EQ(num(dmp[0], 1, 5), 1);
    EXPECT_EQ(num(dmp[2], 2, 8), 0.0);
    EXPECT_EQ(num(dmp[2], 12, 21), 5.0);
    EXPECT_EQ(num(dmp[3], 1, 5), 40);
    EXPECT_EQ(dmp[4], "Head");
    EXPECT_EQ(num(dmp.back(), 1, 11), 0.0);

    // Restart deck: titles, time and cycle, then the network.
    const auto rst = records(run.file("RESTART.OUT"));
    ASSERT_EQ(rst.size(), 3u + 40u + 44u);
    EXPECT_EQ(num(rst[2], 1, 10), 120.0);
    EXPECT_EQ(num(rst[2], 11, 15), 4800);
    EXPECT_EQ(num(rst[3], 1, 5), 1);
    EXPECT_EQ(num(rst[3 + 40], 1, 5), 1);
    std::filesystem::remove_all(run.dir);
}

// Little-endian 32-bit items of the binary summary file.
std::int32_t int_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    return static_cast<std::int32_t>(v);
}
float real_at(const std::string& b, std::size_t at) {
    const std::int32_t i = int_at(b, at);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// Tabulated high and low waters, repeated; a binary summary of 24-hour periods.
TEST(Examples, TideTableRunsThreeDaysWithABinarySummary) {
    const DeckRun run = run_deck(example_deck("tide-table/TIDETAB.DAT"));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lst = run.listing_lines();
    ASSERT_FALSE(lst.empty());
    EXPECT_EQ(count_with(lst, end_line(4320)), 1);
    EXPECT_EQ(count_with(lst, "SUMMARY OF VARIABLE BOUNDARY"), 1);

    // The head at the mouth stays within the table's low and high waters,
    // also after the table has wrapped (it spans 24 h 50 min of a 72 h run).
    const auto pg = pages(lst);
    ASSERT_EQ(pg.size(), 12u);
    for (const auto& p : pg) {
        ASSERT_FALSE(p.heads.empty());
        EXPECT_GE(p.heads[0].second, -1.0005);
        EXPECT_LE(p.heads[0].second, 1.3005);
    }

    // Every binary record is framed by its length (items + 8) before and after.
    const std::string b = run.file("SUMRY2.OUT");
    std::vector<std::pair<std::size_t, int>> recs;   // offset of the items, item count
    std::size_t at = 0;
    while (at + 8 <= b.size()) {
        const std::int32_t len = int_at(b, at);
        ASSERT_GE(len, 8);
        ASSERT_LE(at + len, b.size());
        ASSERT_EQ(int_at(b, at + len - 4), len) << "record " << recs.size() + 1;
        recs.emplace_back(at + 4, (len - 8) / 4);
        at += len;
    }
    ASSERT_EQ(at, b.size());
    // H1..H6 (no variable flows), then B1, B2, B3 for each of the 72 hours.
    ASSERT_EQ(recs.size(), 6u + 72u * 3u);
    const std::size_t h1 = recs[0].first;
    ASSERT_EQ(recs[0].second, 8);
    EXPECT_EQ(int_at(b, h1), 12);
    EXPECT_EQ(int_at(b, h1 + 4), 12);
    EXPECT_EQ(real_at(b, h1 + 8), 60.0f);
    EXPECT_EQ(int_at(b, h1 + 12), 0);
    EXPECT_EQ(int_at(b, h1 + 16), 1440);
    EXPECT_EQ(int_at(b, h1 + 20), 1);
    EXPECT_EQ(int_at(b, h1 + 24), 60);
    EXPECT_EQ(real_at(b, h1 + 28), 0.0f);
    for (int k = 0; k < 72; ++k) {
        const auto& b1 = recs[6 + 3 * k];
        ASSERT_EQ(b1.second, 1);
        EXPECT_EQ(int_at(b, b1.first), 60 * k);
        EXPECT_EQ(recs[7 + 3 * k].second, 5 * 12);
        EXPECT_EQ(recs[8 + 3 * k].second, 12);
    }
    std::filesystem::remove_all(run.dir);
}

// Observed heads fitted by least squares: the fit recovers the tide that
// the observations were drawn from (mean 0.10, 0.95 sin, 0.12 sin 2, 0.25 cos,
// plus a few centimetres of scatter outside the basis).
TEST(Examples, FittedTideRecoversTheObservedTide) {
    const DeckRun run = run_deck(example_deck("fitted-tide/FITTED.DAT"));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lst = run.listing_lines();
    ASSERT_FALSE(lst.empty());
    EXPECT_EQ(count_with(lst, end_line(2880)), 1);
    EXPECT_EQ(count_with(lst, "LEAST SQUARES CURVE FITTING"), 1);

    std::vector<double> x;
    for (std::size_t k = 0; k + 2 < lst.size(); ++k) {
        const auto at = lst[k].find("Y(T)  =");
        if (at == std::string::npos) continue;
        // Y(T) = F12.6 + F12.6 SIN(WT) + ... on this record, the cosines two records on.
        const std::string& a = lst[k];
        const std::string& c = lst[k + 2];
        const std::size_t p = at + 7;
        x = {std::stod(a.substr(p, 12)), std::stod(a.substr(p + 15, 12)),
             std::stod(a.substr(p + 15 + 23, 12)), std::stod(a.substr(p + 15 + 23 + 24, 12))};
        const auto q = c.find('+');
        ASSERT_NE(q, std::string::npos);
        x.push_back(std::stod(c.substr(q + 1, 12)));
        x.push_back(std::stod(c.substr(q + 1 + 12 + 11, 12)));
        break;
    }
    ASSERT_EQ(x.size(), 6u) << "no fitted curve on the listing";
    const double expect[6] = {0.10, 0.95, 0.12, 0.0, 0.25, 0.0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(x[k], expect[k], 0.03) << "coefficient " << k + 1;

    const auto at = run.listing.find("TOTAL RESIDUAL = ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::stod(run.listing.substr(at + 17, 10)), 49 * 0.03);
    std::filesystem::remove_all(run.dir);
}

// A day, then a restart run for a second day, ends where one two-day run
// ends, to within the rounding of the restart deck (heads to 1e-4 m,
// depths to 1 cm).
TEST(Examples, RestartContinuesTheFirstRun) {
    const auto dir = fresh_dir("restart-example");
    const DeckRun first = run_deck(example_deck("restart/RUN1.DAT"), dir);
    ASSERT_EQ(first.status, 0) << first.err;
    std::filesystem::copy_file(dir / "RESTART.OUT", dir / "RESTART.INP");
    const DeckRun second = run_deck(example_deck("restart/RUN2.DAT"), dir);
    ASSERT_EQ(second.status, 0) << second.err;
    const DeckRun whole = run_deck(example_deck("restart/WHOLE.DAT"));
    ASSERT_EQ(whole.status, 0) << whole.err;

    const auto lst = second.listing_lines();
    ASSERT_FALSE(lst.empty());
    EXPECT_EQ(count_with(lst, end_line(2880)), 1);
    EXPECT_EQ(count_with(lst, "THIS IS A RESTART RUN"), 1);
    EXPECT_EQ(count_with(lst, "THIS SIMULATION RUNS FROM CYCLE 1441 TO CYCLE 2880"), 1);
    const auto pg = pages(lst);
    ASSERT_EQ(pg.size(), 4u);
    EXPECT_EQ(pg.front().cycle, 1800);

    const auto rst = records(second.file("RESTART.OUT"));
    ASSERT_EQ(rst.size(), 3u + 12u + 12u);
    EXPECT_EQ(num(rst[2], 1, 10), 48.0);
    EXPECT_EQ(num(rst[2], 11, 15), 2880);
    const auto h2 = deck_heads(second.file("RESTART.OUT"), 12);
    const auto hw = deck_heads(whole.file("RESTART.OUT"), 12);
    ASSERT_EQ(h2.size(), 12u);
    ASSERT_EQ(hw.size(), 12u);
    for (int j = 0; j < 12; ++j) EXPECT_NEAR(h2[j], hw[j], 0.002) << "junction " << j + 1;
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(whole.dir);
}

}  // namespace
}  // namespace rivnet::test

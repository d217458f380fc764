// Junction, channel and flow cards: the tables they fill and their echoes.
#include <cstdio>

#include "test_network_support.h"

namespace rivnet::test::net {
namespace {

// Feeds decks to the card readers through a Reading, then compares the State they fill and the end
// of the listing with expected values. The run control is read before the network, since its card
// gives the counts and the time step the later cards depend on; the flow tests read the deck with
// all(). The helpers rebuild page headings, echo lines and point cards column by column. Listings
// are compared from the end, so pages printed earlier do not affect the result.
std::vector<std::string> page_heading(int title_col, const std::string& title, std::vector<std::string> rest) {
    const std::string stars = " " + std::string(130, '*');
    std::vector<std::string> v = {"1", "", stars, "", sp(title_col) + title, "", stars};
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

// When n exceeds the listing the whole listing is returned. The comparison then fails and shows
// both texts, where l.end() - n would point before the beginning.
std::vector<std::string> tail(const std::vector<std::string>& l, std::size_t n) {
    return n > l.size() ? l : std::vector<std::string>(l.end() - n, l.end());
}

// Matches whole lines, leading blanks included. A result of l.size() means that the line is
// absent, which the test for missing flow pages relies on.
std::size_t find_line(const std::vector<std::string>& l, const std::string& text) {
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == text) return i;
    return l.size();
}

TEST(NetworkCards, JunctionAndChannelPagesByteForByte) {
    Deck d;
    // Head and area differ from those of the other two junctions, so an echo that took its values
    // from the wrong junction would show.
    d.junctions[0] = junction(1, 1.5, 1000, 0, {1});
    Reading in(d);
    // The && keeps the network from being read when the control card has already failed;
    // in.message then holds the reason.
    ASSERT_TRUE(in.attempt(read_run_control) && in.attempt(read_network)) << in.message;
    const State& s = in.r.s;
    // The card has no area; this is width 40 times depth 2.5.
    EXPECT_EQ(s.AREA[1], 100.0f);
    EXPECT_EQ(s.JCHAN[2][1], 1);
    EXPECT_EQ(s.JCHAN[2][2], 2);
    for (int k = 2; k <= MAXJC; ++k) EXPECT_EQ(s.JCHAN[1][k], 0) << k;   // short card: blank slots
    EXPECT_EQ(s.JEND[2][1], 2);
    EXPECT_EQ(s.JEND[2][2], 3);
    EXPECT_EQ(s.CDIR[2], 90.0f);
    EXPECT_EQ(s.ROUGH[1], 0.025f);

    // Nine empty channel fields of six columns. A junction line has ten fields, so one listed
    // channel plus this string fills it.
    std::string zeros;
    for (int k = 0; k < 9; ++k) zeros += "     0";
    auto jline = [&](int j, const std::string& head, std::string chans) {
        return sp(27) + "  " + std::to_string(j) + sp(9) + head + sp(9) + "    10000." + sp(7) + chans;
    };
    std::vector<std::string> want = page_heading(
        53, "SUMMARY OF JUNCTION DATA",
        {"", "",
         sp(25) + "JUNCTION     INITIAL HEAD     SURFACE AREA                   CHANNELS ENTERING JUNCTION",
         sp(20) + std::string(90, '='), ""});
    // Written out in full because jline has the area 10000 built in.
    want.push_back(sp(27) + "  1" + sp(9) + "  1.5000" + sp(9) + "     1000." + sp(7) + "     1" + zeros);
    // Two channels are listed here, so substr(6) drops one zero field to keep the total at ten.
    want.push_back(jline(2, "  1.0000", "     1     2" + zeros.substr(6)));
    want.push_back(jline(3, "  1.0000", "     2" + zeros));
    const auto channels = page_heading(
        53, "SUMMARY OF CHANNEL DATA",
        {"", "",
         sp(10) + "CHANNEL       LENGTH     WIDTH      DEPTH     C.S. AREA     DIRECTION      ROUGHNESS        "
                  "VELOCITY   JUNCTIONS AT ENDS",
         sp(5) + std::string(120, '='), ""});
    want.insert(want.end(), channels.begin(), channels.end());
    // Both channel cards share length, width, depth, roughness and velocity, so number, direction
    // and ends are the parameters. The direction comes as text already padded to its column.
    auto cline = [&](int n, const std::string& dir, int e1, int e2) {
        return sp(12) + "  " + std::to_string(n) + sp(8) + "  1000." + sp(3) + "    40." + sp(6) + " 2.5" +
               sp(5) + "     100." + sp(8) + dir + sp(8) + "  0.25E-01" + sp(7) + " 0.00000" + sp(5) + "  " +
               std::to_string(e1) + sp(5) + "  " + std::to_string(e2);
    };
    want.push_back(cline(1, " 45.", 1, 2));
    want.push_back(cline(2, " 90.", 2, 3));

    const auto l = in.listing();
    // The two pages are compared as one block, which also proves that the channel page follows the
    // junction page directly and that nothing is printed after it.
    EXPECT_EQ(tail(l, want.size()), want);
}

// KHEAD 1 keeps the heads as read, while KHEAD 0 has the set-up compute them. The choice rests on
// the sum of the heads, not on each head.
TEST(NetworkCards, InitialHeadsGivenOrComputed) {
    struct Row {
        const char* what;
        double h1, h2, h3, z1, z2, z3;
        int khead;
    };
    // In the last row 1.0 and -1.0 cancel, so KHEAD becomes 0 just as if no head had been given.
    // With neither heads nor base elevations, as in the third row, it stays 1 and the zero heads
    // stand.
    const std::vector<Row> rows = {
        {"heads given", 1.0, 1.2, 0.0, 5.0, 5.0, 5.0, 1},
        {"no heads, base elevations given", 0, 0, 0, 0.0, -2.0, 0.0, 0},
        {"no heads, no base elevations", 0, 0, 0, 0, 0, 0, 1},
        {"heads summing to exactly zero", 1.0, -1.0, 0, 3.0, 3.0, 3.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Deck d;
        d.junctions = {junction(1, row.h1, 10000, row.z1, {1}), junction(2, row.h2, 10000, row.z2, {1, 2}),
                       junction(3, row.h3, 10000, row.z3, {2})};
        Reading in(d);
        ASSERT_TRUE(in.attempt(read_run_control) && in.attempt(read_network)) << in.message;
        const State& s = in.r.s;
        EXPECT_EQ(s.KHEAD, row.khead);
        // The reader stores the head even where KHEAD is 0: the last row still has -1.0 here. The
        // cast is needed because 1.2 as a float differs from 1.2 as a double.
        EXPECT_EQ(s.HEAD[2], static_cast<float>(row.h2));
        EXPECT_EQ(s.YBASE[2], static_cast<float>(row.z2));
        for (int j = 1; j <= 3; ++j) {
            // The half-step head starts as a copy of the head, and the junction flows start at
            // zero when the deck has no flow cards.
            EXPECT_EQ(s.HHALF[j], s.HEAD[j]);
            EXPECT_EQ(s.QJC[j], 0.0f);
            EXPECT_EQ(s.QVFSUM[j], 0.0f);
        }
    }
}

// Both counts are exactly at their limits, so the highest index of the one-based tables is used.
// The ring needs MAXJ and MAXC to be equal: junction j lists channel j, and channel n names
// junction n.
TEST(NetworkCards, FullCapacityNetworkIsAccepted) {
    Deck d;
    d.ctl = control(MAXJ, MAXC, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    d.junctions.clear();
    d.channels.clear();
    // A ring: junction j is entered by channels j-1 and j; channel n joins n and n+1.
    for (int j = 1; j <= MAXJ; ++j)
        d.junctions.push_back(junction(j, 1, 10000, 0, {j == 1 ? MAXC : j - 1, j}));
    // The last channel ends at junction 1 and closes the ring, matching junction 1, which lists
    // channel MAXC first.
    for (int n = 1; n <= MAXC; ++n)
        d.channels.push_back(channel(n, 1000, 40, 2.5, 0, 0.025, 0, n, n == MAXC ? 1 : n + 1));
    Reading in(d);
    ASSERT_TRUE(in.all()) << in.message;
    // These look at the last junction and the last channel, where a table one element short would
    // show.
    EXPECT_EQ(in.r.s.JCHAN[MAXJ][1], MAXJ - 1);
    EXPECT_EQ(in.r.s.JEND[MAXC][2], 1);
}

TEST(NetworkCards, TooManyJunctionsOrChannelsStopAfterTheHeading) {
    for (int which : {0, 1}) {
        SCOPED_TRACE(which ? "channels" : "junctions");
        Deck d;
        // One count is a single step above its limit and the other stays ordinary, so each limit
        // is tested by itself.
        d.ctl = which ? control(3, MAXC + 1, 12, 300, 0, 1, 0, 0, 1, 1, 0)
                      : control(MAXJ + 1, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
        if (!which) d.junctions.clear();   // no card may be read: the deck holds none
        Reading in(d);
        // The run control must accept the count. The refusal belongs to read_network, which first
        // prints the page heading.
        ASSERT_TRUE(in.attempt(read_run_control));
        EXPECT_FALSE(in.attempt(read_network));
        EXPECT_EQ(in.code, Exit::InputError);
        const std::string line = which ? "ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY"
                                       : "ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY";
        // The capacity comes from the program-control card (line 4).
        EXPECT_EQ(in.message, (in.dir / "DECK.DAT").string() + ", line 4: " + line);
        const auto l = in.listing();
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l.back(), line);
        EXPECT_EQ(l[l.size() - 2], "");   // the heading's last record
        // Counted from the end, the listing holds the error, a blank record, the rule and the
        // column titles, which makes the titles the fourth line from the end. The start of that
        // line is enough to tell the two pages apart.
        const std::string heading = sp(which ? 10 : 25) + (which ? "CHANNEL       LENGTH" : "JUNCTION     INITIAL");
        EXPECT_EQ(l[l.size() - 4].rfind(heading, 0), 0u) << "heading then the capacity line";
    }
}

// The junction and channel records of a restart input, as the restart
// writer lays them out, read back with the deck's own header cards.
TEST(NetworkCards, NetworkFromTheRestartInput) {
    Deck d;
    // The 11 is JCUNIT. A unit other than 0 or 5 makes the junction and channel records come from
    // the restart input, so the deck's own cards are removed below.
    d.ctl = control(3, 2, 12, 300, 11, 1, 0, 0, 1, 1, 0);
    d.junctions.clear();
    d.channels.clear();
    // Number, head, area and base elevation, then one five-column field for each of the MAXJC
    // slots, with 0 in those not used. The area is passed as text to keep its bare decimal point,
    // as in "10000.".
    auto jrec = [](int j, double head, const char* surf, double ybase, std::vector<int> chans) {
        Card c;
        c.i(5, j).f(10, head, 4).t(10, surf).f(10, ybase, 2);
        for (int k = 0; k < MAXJC; ++k) c.i(5, k < static_cast<int>(chans.size()) ? chans[k] : 0);
        return c.s;
    };
    auto crec = [](int n, const char* len, const char* width, double depth, const char* dir, double rough,
                   double vel, int e1, int e2) {
        return Card().i(5, n).t(10, len).t(10, width).f(10, depth, 2).t(10, dir).f(10, rough, 3)
            .f(10, vel, 5).i(5, e1).i(5, e2).s;
    };
    // Two title records, then the time and the cycle reached, here 12, then the junctions and the
    // channels in ascending order.
    const std::vector<std::string> restart = {
        "FIRST RUN",
        "",
        "   1.00000   12",
        jrec(1, 1.2346, "10000.", 0.5, {1}),
        jrec(2, 1.1, "20000.", -1.25, {1, 2}),
        jrec(3, 1.0, "30000.", 0.0, {2}),
        crec(1, "1000.", "40.", 2.47, "45.", 0.025, 0.12345, 1, 2),
        crec(2, "1500.", "30.", 2.53, "270.", 0.030, -0.01, 2, 3),
    };
    Reading in(d, restart);
    ASSERT_TRUE(in.all()) << in.message;
    const State& s = in.r.s;
    EXPECT_EQ(s.HEAD[1], 1.2346f);
    EXPECT_EQ(s.SURF[2], 20000.0f);
    EXPECT_EQ(s.YBASE[2], -1.25f);
    EXPECT_EQ(s.JCHAN[2][2], 2);
    EXPECT_EQ(s.DEPTH[2], 2.53f);
    // The record holds no area, so it is depth times width. The product is formed in long double
    // and rounded to float once, which allows an exact comparison.
    EXPECT_EQ(s.AREA[2], static_cast<float>(static_cast<long double>(2.53f) * 30.0f));
    EXPECT_EQ(s.CDIR[2], 270.0f);
    EXPECT_EQ(s.VEL[1], 0.12345f);
    EXPECT_EQ(s.VEL[2], -0.01f);
    EXPECT_EQ(s.JEND[2][2], 3);
    // The 12 cycles of the control card are added to the 12 already run: the last cycle is 24 and
    // the first new one 13.
    EXPECT_EQ(s.NCYC, 24);
    EXPECT_EQ(s.ICYC1, 13);
}

TEST(NetworkCards, ConstantFlows) {
    Deck d;
    d.constant = {Card().i(5, 3), Card().i(10, 2).f(10, 2.0, 1), Card().i(10, 3).f(10, -0.125, 3),
                  Card().i(10, 2).f(10, 3.0, 1)};
    Reading in(d);
    ASSERT_TRUE(in.all()) << in.message;
    const State& s = in.r.s;
    EXPECT_EQ(s.NCF, 3);
    EXPECT_EQ(s.QJC[2], 3.0f);   // the later card for junction 2 replaces the earlier
    EXPECT_EQ(s.QJC[3], -0.125f);
    EXPECT_EQ(s.QJC[1], 0.0f);
    EXPECT_EQ(s.JCF[3], 2);
    // The list of cards keeps each entry as read: this one is still 2.0, although QJC for the same
    // junction now holds the 3.0 of the third card.
    EXPECT_EQ(s.QCF[1], 2.0f);

    const auto l = in.listing();
    std::vector<std::string> want = page_heading(
        56, "CONSTANT FLOW INPUTS",
        {"", sp(43) + "(WITHDRAWALS ARE POSITIVE - INPUTS ARE NEGATIVE)", "", "",
         sp(52) + "JUNCTION" + sp(16) + "FLOW", sp(45) + std::string(45, '='), ""});
    // All three cards are echoed in deck order, the replaced one included, each followed by an
    // empty record.
    for (auto [j, q] : {std::pair{2, "     2.000"}, {3, "    -0.125"}, {2, "     3.000"}}) {
        want.push_back(sp(54) + "  " + std::to_string(j) + sp(15) + q);
        want.push_back("");
    }
    EXPECT_EQ(tail(l, want.size()), want);
}

TEST(NetworkCards, NoFlowPagesWithoutFlows) {
    Deck d;
    // A negative count acts like zero: no flow cards are expected after it and no page is printed.
    d.constant = {Card().i(5, -3)};
    Reading in(d);
    ASSERT_TRUE(in.all()) << in.message;
    const auto l = in.listing();
    EXPECT_EQ(find_line(l, sp(56) + "CONSTANT FLOW INPUTS"), l.size());
    EXPECT_EQ(find_line(l, sp(56) + "VARIABLE FLOW INPUTS"), l.size());
}

// One point of a flow table as the cards give it. The flow is a double here and is cast to float
// wherever it is compared or echoed, because the state holds single precision.
struct Point {
    int day, hour, minute;
    double flow;
};

// Puts four points of 20 columns on each card, so 7 points give a card of four and one of three.
// The last card is added when it holds something; after exactly four points it is empty, and
// adding it would put a stray blank card before the next group.
std::vector<std::string> point_cards(const std::vector<Point>& pts) {
    std::vector<std::string> cards;
    Card c;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        c.i(5, pts[i].day).x(1).i(2, pts[i].hour).i(2, pts[i].minute).f(10, pts[i].flow, 2);
        if (i % 4 == 3) {
            cards.push_back(c);
            c = Card();
        }
    }
    if (!c.s.empty()) cards.push_back(c);
    return cards;
}

// The point count on the first card is taken from pts, so it agrees with the cards that follow.
// The card with the number of tables is left to the caller.
std::vector<std::string> variable_group(int junction, const std::vector<Point>& pts) {
    std::vector<std::string> v = {Card().i(10, junction).i(10, static_cast<int>(pts.size()))};
    auto cards = point_cards(pts);
    v.insert(v.end(), cards.begin(), cards.end());
    return v;
}

// A point's cycle is the time since the start of the run divided by DELT, with the fraction
// dropped towards zero.
TEST(NetworkCards, VariableFlowCycleNumbers) {
    struct Row {
        const char* what;
        double delt;
        int start_day, start_hour;
        std::vector<Point> pts;
        std::vector<int> itvf;
    };
    // With steps of 600 s, 5, 15 and 20 minutes are 0.5, 1.5 and 2 steps and give 0, 1 and 2. For
    // a start at 06:00 with hourly steps, midnight is -6, while 05:30 is -0.5 and gives 0, not -1.
    const std::vector<Row> rows = {
        {"whole steps", 300, 1, 0, {{1, 6, 0, 1}, {2, 0, 0, 2}}, {72, 288}},
        {"part steps truncate", 600, 1, 0, {{1, 0, 5, 1}, {1, 0, 15, 2}, {1, 0, 20, 3}}, {0, 1, 2}},
        {"points before the start", 3600, 1, 6, {{1, 0, 0, 1}, {1, 5, 30, 2}, {1, 7, 0, 3}}, {-6, 0, 1}},
        {"from a later start day", 900, 3, 0, {{3, 1, 0, 1}, {4, 0, 0, 2}}, {4, 96}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Deck d;
        d.ctl = control(3, 2, 12, row.delt, 0, row.start_day, row.start_hour, 0, 0, 0, 0);
        d.sum = summary(0, 1, 0, 0, 0, 1, 0);
        d.variable = {Card().i(5, 1)};
        auto g = variable_group(2, row.pts);
        d.variable.insert(d.variable.end(), g.begin(), g.end());
        Reading in(d);
        ASSERT_TRUE(in.all()) << in.message;
        const State& s = in.r.s;
        ASSERT_EQ(s.NPVF[1], static_cast<int>(row.itvf.size()));
        EXPECT_EQ(s.JVF[1], 2);
        for (std::size_t i = 0; i < row.itvf.size(); ++i) {
            // The state's tables count from 1 and the row's vectors from 0.
            EXPECT_EQ(s.ITVF[1][i + 1], row.itvf[i]) << i + 1;
            EXPECT_EQ(s.QVF[1][i + 1], static_cast<float>(row.pts[i].flow)) << i + 1;
        }
    }
}

std::string echo_group(const Point& p) {
    char b[64];
    std::snprintf(b, sizeof b, "%3d    %2d:%2d%10.1f    ", p.day, p.hour, p.minute,
                  static_cast<double>(static_cast<float>(p.flow)));
    return b;
}

// Groups end in four blanks, but the listing's lines are compared without blanks at their end.
std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(NetworkCards, VariableFlowEchoFiveToALine) {
    // Three points leave the line part filled, five fill it exactly, and seven run over to a
    // second line.
    for (int n : {3, 5, 7}) {
        SCOPED_TRACE(n);
        std::vector<Point> pts;
        for (int i = 1; i <= n; ++i) pts.push_back({1, i, 5 * i, -1.5 * i});
        // The last point falls on the next day, so the day column and the cycle number are both
        // tested with a day other than 1.
        pts.back() = {2, 13, 30, 123.45};
        Deck d;
        d.variable = {Card().i(5, 1)};
        auto g = variable_group(3, pts);
        d.variable.insert(d.variable.end(), g.begin(), g.end());
        Reading in(d);
        ASSERT_TRUE(in.all()) << in.message;
        EXPECT_EQ(in.r.s.ITVF[1][n], 450);   // day 2 13:30 in steps of 300 s

        std::vector<std::string> want = {sp(60) + "JUNCTION #   3", "", "", ""};
        std::string day = " DAY    TIME      FLOW     ", rule = " ===    =====     =====    ";
        std::string heads = " ", rules = " ";
        // The heading has all five groups even when there are fewer points. substr(1) drops each
        // group's leading blank, which leaves 26 columns, the width of an echoed point, after the
        // single blank that starts the line.
        for (int k = 0; k < 5; ++k) {
            heads += day.substr(1);
            rules += rule.substr(1);
        }
        want.push_back(rstrip(heads));
        want.push_back(rstrip(rules));
        want.push_back("");
        std::string line = " ";
        for (int i = 0; i < n; ++i) {
            line += echo_group(pts[i]);
            if (i % 5 == 4) {
                want.push_back(rstrip(line));
                want.push_back("");
                // Cleared to nothing, not to a blank: the second line of points starts one column
                // further left than the first.
                line.clear();
            }
        }
        // With five points the line is empty here, and the listing must end with the blank record
        // after the full line. With seven, the last two points follow that record.
        if (!line.empty()) want.push_back(rstrip(line));
        const auto l = in.listing();
        EXPECT_EQ(tail(l, want.size()), want);
        EXPECT_EQ(l[l.size() - want.size() - 1], "") << "the junction line follows the page heading";
    }
}

}  // namespace
}  // namespace rivnet::test::net

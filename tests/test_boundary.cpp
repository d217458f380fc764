// Boundary forcing: the seaward boundary group and its heads in time, the
// harmonic least-squares fit, and the wind.
//
// Each test writes one card group to a deck file, opens unit 5 on it and
// unit 10 on a listing, calls the routine on a Run filled by hand, and
// inspects the state and the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "boundary/boundary.h"
#include "harness.h"

namespace rivnet {
namespace {

using test::Card;

// Strips blanks and nothing else, so a tab or stray carriage return in a record would still fail a
// comparison. A record of blanks becomes an empty string, which is why the expected listings write
// a blank line as "".
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string sp(int n) { return std::string(n, ' '); }

// What a test inspects after the call. The Run sits on the heap behind a unique_ptr, so references
// to it stay good when the Group is returned or moved, and tests go on calling routines on it
// after run_group has closed the units.
struct Group {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    std::vector<std::string> listing;   // records, trailing blanks removed
    bool stopped = false;
    std::string message;                // stderr message of a stop
    State& s() { return run->s; }
};

// Runs `call` on the card group `cards`, after `setup` has filled the state.
// The run starts at hour 0 and ends at hour 24, on a network of 10 junctions,
// unless `setup` says otherwise.
Group run_group(const std::vector<std::string>& cards, const std::function<void(Run&)>& call,
                const std::function<void(Run&)>& setup = {}) {
    Group g;
    rivnet::Run& r = *g.run;
    // These defaults are set before `setup` runs, so a test can override them. Hour 0 corresponds
    // to day 1, 00:00 in the card builders, and TZSEC is the same start in seconds, so a test that
    // moves TZERO has to move TZSEC with it.
    r.opt.quiet = true;
    r.io.set_quiet(true);
    r.s.TZERO = 0;
    r.s.TEND = 24;
    r.s.TZSEC = 0;
    r.s.NJ = 10;
    if (setup) setup(r);
    auto dir = test::fresh_dir("boundary");
    std::string text;
    // Cards end in carriage return and line feed, one record to a card, so the record numbers
    // expected in the refusal messages count from 1 at the title card.
    for (const auto& c : cards) text += c + "\r\n";
    test::write_file(dir / "GROUP.DAT", text);
    r.io.open(U_DECK, (dir / "GROUP.DAT").string(), Status::Old, Form::Text);
    r.io.open(U_LISTING, (dir / "GROUP.OUT").string(), Status::Unknown, Form::Text);
    try {
        call(r);
    } catch (const RunStop& e) {
        // A RunStop is recorded instead of failing the test, and its code must be the input-error
        // exit. Other exceptions are not caught here and reach the test framework as failures.
        g.stopped = true;
        g.message = e.what();
        EXPECT_EQ(e.code, Exit::InputError);
    }
    // The units are closed before the listing is read back, because the comparison is made on the
    // file on disk and buffered records might otherwise be absent. This also runs after a stop, so
    // the refusal line can be inspected.
    r.io.close_all(true);
    for (auto& l : test::records(test::read_file(dir / "GROUP.OUT"))) g.listing.push_back(rtrim(l));
    return g;
}

// Packs 20-column entries four to a card.
std::vector<std::string> four_per_card(const std::vector<std::string>& entries) {
    // The last card holds whatever is left over: five entries give one card of four and one card
    // of one. An empty list gives no cards, which the fit case without observations relies on.
    std::vector<std::string> cards;
    for (std::size_t k = 0; k < entries.size(); k += 4) {
        std::string c;
        for (std::size_t e = k; e < k + 4 && e < entries.size(); ++e) c += entries[e];
        cards.push_back(c);
    }
    return cards;
}

// A table entry or observation: day, hour, minute, head.
std::string head_entry(int day, int hour, int minute, double head) {
    // The widths 5 + 1 + 2 + 2 + 10 add up to the 20 columns that four_per_card expects. A changed
    // width would shift the later entries on the same card.
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(10, head, 6);
}
// A wind entry: day, hour, minute, speed, direction.
std::string wind_entry(int day, int hour, int minute, double speed, double dir) {
    // Speed and direction share the ten columns that hold the head in a table entry (5 + 1 + 2 + 2
    // + 5 + 5 = 20), so both kinds of entry pack four to a card. Both carry one decimal.
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(5, speed, 1).f(5, dir, 1);
}
std::string boundary_card(int itide, int ndata, int maxit = 0, double maxres = 0, double tshift = 0,
                          double pshift = 0, double yscale = 1) {
    // ITIDE selects the rule: the builders here use 1 for given harmonic coefficients, 2 for a
    // least-squares fit and 3 for a table. The second field is written as 0 in these decks.
    return Card().i(5, itide).i(5, 0).i(5, ndata).i(5, maxit).f(5, maxres, 3).f(5, tshift, 2).f(5, pshift, 2)
        .f(5, yscale, 2);
}

// A seaward group: title, count, then the boundaries' cards as given.
std::vector<std::string> sea_group(int nsea, const std::vector<std::vector<std::string>>& boundaries) {
    // The count comes from `nsea`, not from the size of `boundaries`, so the two may disagree. The
    // refusal tests use this to announce six boundaries, or -1, without writing cards for them.
    std::vector<std::string> cards{"SEAWARD BOUNDARY", Card().i(5, nsea)};
    for (const auto& b : boundaries) cards.insert(cards.end(), b.begin(), b.end());
    return cards;
}
std::vector<std::string> table_boundary(const std::vector<std::string>& entries, double yscale = 1) {
    // The entry count on the option card is taken from the list, so it agrees with the cards that
    // follow. The shifts and fit limits are zero; `yscale` multiplies the heads read from the
    // table.
    std::vector<std::string> cards{boundary_card(3, static_cast<int>(entries.size()), 0, 0, 0, 0, yscale)};
    auto t = four_per_card(entries);
    cards.insert(cards.end(), t.begin(), t.end());
    return cards;
}
std::vector<std::string> harmonic_boundary(double period, double tb0, const std::vector<double>& coef) {
    // The coefficients go on one card in the order mean, three sines, three cosines, seven fields
    // of ten columns. The card before it gives the period and the starting hour of the curve, both
    // in hours.
    Card c;
    for (double v : coef) c.f(10, v, 4);
    return {boundary_card(1, 0), Card().f(10, period, 2).f(10, tb0, 2), c};
}

// The example table: high water 1 at hour 0, low water -1 at hour 6, high
// water again at hour 12 closing the cycle.
const std::vector<std::string> kExampleTable = {head_entry(1, 0, 0, 1.0), head_entry(1, 6, 0, -1.0),
                                                head_entry(1, 12, 0, 1.0)};

void call_seawrd(Run& r) { SEAWRD(r); }
void call_wind(Run& r) { WIND(r); }

// The seven records that open the boundary page. The "1" in the first one is the carriage-control
// character for a new page. ExactTwelveHourCurve also uses the length of this list as the offset
// at which the fit report starts.
std::vector<std::string> page_heading() {
    return {"1", "", " " + std::string(130, '*'), "", sp(54) + "DOWNSTREAM BOUNDARY CONDITIONS", "",
            " " + std::string(130, '*')};
}

// ---- Listing pages --------------------------------------------------------

TEST(BoundaryPage, NoBoundaries) {
    Group g = run_group(sea_group(0, {}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    for (const auto& l : std::vector<std::string>{"", "", "", "", "", sp(48) + std::string(33, '*'), "",
                                                  sp(48) + "NO DOWNSTREAM                 HEADS ARE SPECIFIED", "",
                                                  sp(41) + "THE DOWNSTREAM BOUNDARY IS CONTROLLED BY OUTFLOWS", "",
                                                  sp(48) + std::string(33, '*')})
        want.push_back(l);
    EXPECT_EQ(g.listing, want);
    // JFIRST is one more than the number of seaward boundaries: 1 here with none, and 4 in
    // MixedOptionsEachByItsOwnRule with three.
    EXPECT_EQ(g.s().JFIRST, 1);
    EXPECT_EQ(g.s().NH, 0);
}

// Checks the printed table and the stored values behind it. With the scale of 2, 0.725 becomes
// 1.45 and prints as "1.", while -0.8 becomes -1.6 and prints as "-2."; the printed page alone
// would not reveal a small scaling error.
TEST(BoundaryPage, TabulatedTable) {
    // YSCALE 2 doubles the heads; F10.0 shows them to the nearest whole number.
    Group g = run_group(sea_group(1, {table_boundary({head_entry(1, 0, 0, 0.725), head_entry(1, 6, 30, -0.8),
                                                      head_entry(2, 12, 0, 0.725)},
                                                     2.0)}),
                        call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    for (const auto& l : std::vector<std::string>{
             "", "", "", "", sp(49) + std::string(41, '='), "",
             sp(49) + "SUMMARY OF VARIABLE BOUNDARY      CONDITIONS", "", sp(49) + std::string(41, '='), "", "",
             sp(50) + "DAY" + sp(12) + "TIME" + sp(12) + "HEAD(FT)", "",
             sp(50) + "===" + sp(12) + "====" + sp(12) + "========",
             sp(48) + "   1" + sp(12) + " 0: 0" + sp(8) + "        1.",
             sp(48) + "   1" + sp(12) + " 6:30" + sp(8) + "       -2.",
             sp(48) + "   2" + sp(12) + "12: 0" + sp(8) + "        1."})
        want.push_back(l);
    EXPECT_EQ(g.listing, want);
    EXPECT_FLOAT_EQ(g.s().HB[1][2], -1.6f);
    // Times are stored in seconds from day 1, 00:00, so 6:30 on day 1 is 6.5 * 3600 = 23400 s.
    EXPECT_FLOAT_EQ(g.s().TB[1][2], 6.5f * 3600);
    // PERB is the length of the whole table, from its first entry to its last. Day 2, 12:00 is
    // hour 36, so the table repeats after 36 hours, or 129600 s.
    EXPECT_FLOAT_EQ(g.s().PERB[1], 36.0f * 3600);
}

// The seven coefficients are the mean, then the sines, then the cosines. Zero terms are printed as
// well, and a negative one keeps its own sign after the fixed plus, as in "+ -0.250000 * COS(WT)".
TEST(BoundaryPage, HarmonicBlocks) {
    // A blank period is a 24-hour tide; a run of exactly one period touches one.
    Group g = run_group(sea_group(1, {harmonic_boundary(0, 1.5, {0.5, 1.0, 0, 0, -0.25, 0, 0.125})}),
                        call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    std::vector<std::string> want = page_heading();
    const std::string rule = sp(41) + std::string(47, '=');
    for (const auto& l : std::vector<std::string>{
             "", "", "", "", sp(41) + "DOWNSTREAM HEADS ARE SPECIFIED AT   1 BOUNDARIES", "",
             sp(41) + "THE (TIDAL) PERIOD IS   24.00 HOURS", "", sp(41) + "BEGINNING AT HOUR 1.50", "",
             sp(41) + "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS", "", rule,
             // second block
             "", "", "", "", "", sp(51) + "AT DOWNSTREAM BOUNDARY  1", "",
             sp(51) + "THE MEAN HEAD IS 0.500000 Meters", "", rule, "", "", "", "",
             sp(44) + "AVERAGE INTRATIDAL VARIABILITY IS GIVEN BY:", "", sp(54) + "HEAD =  0.500000", "",
             sp(60) + "+  1.000000 * SIN(WT)", "", sp(60) + "+  0.000000 * SIN(2WT)", "",
             sp(60) + "+  0.000000 * SIN(3WT)", "", sp(60) + "+ -0.250000 * COS(WT)", "",
             sp(60) + "+  0.000000 * COS(2WT)", "", sp(60) + "+  0.125000 * COS(3WT)", "", rule})
        want.push_back(l);
    EXPECT_EQ(g.listing, want);
}

// The period count is the run length over the period, rounded up, with a minimum of one. 24 /
// 12.42 is 1.93 and gives 2, exactly 12 / 12 gives 1, a run of zero length still gives 1, and
// 36.01 / 12 is just above 3 and gives 4.
TEST(BoundaryPage, PeriodCount) {
    struct Case { double period; float tzero, tend; const char* line; };
    const Case cases[] = {
        {12.42, 0, 24, "THIS SIMULATION INCLUDES  2 (TIDAL) PERIODS"},
        {12.0, 6, 18, "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS"},
        {12.0, 6, 6, "THIS SIMULATION INCLUDES  1 (TIDAL) PERIODS"},
        {12.0, 0, 36.01f, "THIS SIMULATION INCLUDES  4 (TIDAL) PERIODS"},
    };
    for (const Case& c : cases) {
        Group g = run_group(sea_group(1, {harmonic_boundary(c.period, 0, {0, 0, 0, 0, 0, 0, 0})}), call_seawrd,
                            [&](rivnet::Run& r) {
                                // The start is given in hours and again in seconds, and both must
                                // describe the same instant. The hour-6 cases show that the count
                                // depends on TEND - TZERO and not on TEND alone.
                                r.s.TZERO = c.tzero;
                                r.s.TEND = c.tend;
                                r.s.TZSEC = c.tzero * 3600;
                            });
        ASSERT_FALSE(g.stopped) << g.message;
        EXPECT_NE(std::find(g.listing.begin(), g.listing.end(), sp(41) + c.line), g.listing.end())
            << c.period << " " << c.tend;
    }
}

// ---- Heads in time ----------------------------------------------------------

TEST(BoundaryHead, ExampleTableHourly) {
    // Follows a table through two passes, hour by hour. PTRB is the 1-based entry that begins the
    // current interval and NWRAP counts completed passes, both advanced by the evaluations
    // themselves.
    Group g = run_group(sea_group(1, {table_boundary(kExampleTable)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    rivnet::Run& r = *g.run;
    EXPECT_EQ(r.s.PTRB[1], 1);
    struct Expect { int hour; double head; int ptrb; float nwrap; };
    // An entry's own time belongs to the interval it begins: at hour 6 the pointer is already 2.
    // At hour 12 the last entry coincides with the first of the next pass, so the pointer returns
    // to 1 and NWRAP becomes 1; hour 24 does the same with 2.
    const Expect want[] = {{3, 0.0, 1, 0}, {6, -1.0, 2, 0}, {9, 0.0, 2, 0}, {12, 1.0, 1, 1}, {15, 0.0, 1, 1},
                           {18, -1.0, 2, 1}, {24, 1.0, 1, 2}};
    // `next` moves on when its hour has been checked, so the expected rows must stand in
    // increasing hours; a row out of order would block the rows behind it without failing the
    // test.
    std::size_t next = 0;
    for (int h = 1; h <= 24; ++h) {
        const real head = boundary_head(r, 1, static_cast<real>(h * 3600));
        // A half cosine stays between the heads at its two ends, so no hour may leave the range -1
        // to 1. The small allowance is for rounding in single precision.
        EXPECT_LE(std::fabs(head), 1.0f + 1e-6f);
        if (next < std::size(want) && want[next].hour == h) {
            EXPECT_NEAR(head, want[next].head, 1e-4) << "hour " << h;
            EXPECT_EQ(r.s.PTRB[1], want[next].ptrb) << "hour " << h;
            EXPECT_EQ(r.s.NWRAP[1], want[next].nwrap) << "hour " << h;
            ++next;
        }
    }
}

// The half-cosine as the system writes it, to the last bit of a real:
// head = HB(K) + DHB/2 (1 + cos(6.2832 DTB / PERIOD + 3.1416)), with the
// constants as the reals 6.2832f and 3.1416f. For entries 1.25, -0.75, 1.25
// at hours 0, 6 and 12, PERIOD is 43200 s and DHB is -2 (then +2), so at
// hour 3 the head is 1.25 - (1 + cos(6.2832f / 4 + 3.1416f)) = 0.25 -
// sin(6.2832f / 4 + 3.1416f - 3 pi / 2) = 0.25 - 1.0860e-5; the values
// below are these sums worked out to 50 digits and rounded to a real (each
// lies at least 0.02 of a unit of its last place from a rounding midpoint).
// A phase constant changed even by one unit of its last place moves every
// one of them.
TEST(BoundaryHead, TabulatedHalfCosineToTheLastBit) {
    const std::vector<std::string> table = {head_entry(1, 0, 0, 1.25), head_entry(1, 6, 0, -0.75),
                                            head_entry(1, 12, 0, 1.25)};
    Group g = run_group(sea_group(1, {table_boundary(table)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    struct Expect { int seconds; real head; };
    const Expect want[] = {
        {3600, 0x1.1db39p+0f},      // hour 1:    1.25 - (1 + cos(6.2832f / 12 + 3.1416f))
        {10800, 0x1.fffa4ep-3f},    // hour 3:    0.25 - 1.0860e-5
        {16200, -0x1.d41626p-2f},   // hour 4.5:  1.25 - (1 + cos(6.2832f * 3 / 8 + 3.1416f))
        {32400, 0x1.0002d8p-2f},    // hour 9:    -0.75 + (1 + cos(6.2832f / 4 + 3.1416f))
        {48600, 0x1.ea091p-1f},     // hour 13.5: second pass, 1.25 - (1 + cos(6.2832f / 8 + 3.1416f))
    };
    // Exact equality is intended, since a tolerance would hide a changed constant. The times
    // increase and the last one crosses the wrap: 48600 - 43200 = 5400 s, an eighth of the 43200 s
    // period, in the first interval of the second pass.
    for (const Expect& w : want)
        EXPECT_EQ(boundary_head(*g.run, 1, static_cast<real>(w.seconds)), w.head) << w.seconds << " s";
}

TEST(BoundaryHead, StepLongerThanAnInterval) {
    // A run evaluated hourly and one evaluated every 7 hours (more than one
    // 6-hour interval) must give the same heads at the same times; so must a
    // first evaluation far beyond the start (a restart).
    auto deck = sea_group(1, {table_boundary({head_entry(1, 0, 0, 1.0), head_entry(1, 6, 0, -1.0),
                                              head_entry(1, 9, 0, 0.5), head_entry(1, 12, 0, 1.0)})});
    // Three separate Runs are needed because an evaluation moves the table pointer and the wrap
    // count stored in the state. Sharing one Run would let the hourly calls do the catching up for
    // the others.
    Group hourly = run_group(deck, call_seawrd);
    Group coarse = run_group(deck, call_seawrd);
    Group late = run_group(deck, call_seawrd);
    ASSERT_FALSE(hourly.stopped) << hourly.message;
    for (int h = 1; h <= 120; ++h) {
        const real t = static_cast<real>(h * 3600);
        const real fine = boundary_head(*hourly.run, 1, t);
        // The step of seven hours is longer than the intervals of 6 and 3 hours. Going from hour 7
        // to hour 14, for example, passes the whole interval from 9 to 12 and the wrap, yet the
        // head must equal the hourly one to the last bit.
        if (h % 7 == 0) { EXPECT_EQ(boundary_head(*coarse.run, 1, t), fine) << "hour " << h; }
        if (h == 103) { EXPECT_EQ(boundary_head(*late.run, 1, t), fine); }
    }
    // Hour 103 is 8 * 12 + 7: eight full passes of the 12-hour table, then hour 7, which lies
    // between the entries at 6 and 9, so the pointer is 2. A single call had to reach this from
    // the start.
    EXPECT_EQ(late.s().NWRAP[1], 8);
    EXPECT_EQ(late.s().PTRB[1], 2);
}

TEST(BoundaryHead, HarmonicCurve) {
    // Period 12.42 h from hour 2; the heads follow the seven-term curve.
    const std::vector<double> c = {0.3, 1.1, -0.2, 0.05, 0.4, 0.1, -0.07};
    Group g = run_group(sea_group(1, {harmonic_boundary(12.42, 2.0, c)}), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    // The angular frequency uses 6.2832 instead of a more exact 2 pi, and the period is turned
    // into seconds. With the exact constant the two curves would drift apart as the time grows.
    const double w = 6.2832 / (12.42 * 3600);
    for (double t : {0.0, 3600.0, 7200.0, 20000.0, 44712.0, 86400.0}) {
        // The curve's time origin is its starting hour, 2 h or 7200 s. At t = 0 the argument is
        // therefore negative, and the head is still expected to follow the same curve before that
        // hour.
        const double x = t - 7200;
        double want = c[0];
        for (int j = 1; j <= 3; ++j) want += c[j] * std::sin(j * w * x) + c[j + 3] * std::cos(j * w * x);
        EXPECT_NEAR(boundary_head(*g.run, 1, static_cast<real>(t)), want, 1e-5) << t;
    }
}

TEST(BoundaryHead, MixedOptionsEachByItsOwnRule) {
    // Two tables of different lengths, then a harmonic boundary last: each
    // boundary is evaluated by its own option and its own table length.
    auto deck = sea_group(3, {table_boundary({head_entry(1, 0, 0, 2.0), head_entry(1, 3, 0, 0.0),
                                              head_entry(1, 6, 0, 1.0), head_entry(1, 9, 0, 0.0),
                                              head_entry(1, 12, 0, 2.0)}),
                              table_boundary(kExampleTable),
                              harmonic_boundary(12.0, 0, {0.5, 1.0, 0, 0, 0, 0, 0})});
    Group g = run_group(deck, call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    struct Expect { int hour; double b1, b2, b3; };
    // At hour 3 a 12-hour sine is at its crest, so s3 is very nearly 1 and the harmonic boundary
    // swings between about 1.5 at hour 3 and -0.5 at hour 9.
    const double s3 = std::sin(6.2832 / 12 * 3);
    const Expect want[] = {{3, 0.0, 0.0, 0.5 + s3}, {6, 1.0, -1.0, 0.5}, {9, 0.0, 0.0, 0.5 - s3},
                           {12, 2.0, 1.0, 0.5}, {15, 0.0, 0.0, 0.5 + s3}, {18, 1.0, -1.0, 0.5}};
    std::size_t next = 0;
    for (int h = 1; h <= 18; ++h) {
        const real t = static_cast<real>(h * 3600);
        // The three boundaries are evaluated in turn within each hour, so pointers or periods
        // shared between boundaries would show up as wrong heads. Tables of five and three entries
        // make a wrap at the wrong length visible too.
        const real b1 = boundary_head(*g.run, 1, t), b2 = boundary_head(*g.run, 2, t),
                   b3 = boundary_head(*g.run, 3, t);
        if (next < std::size(want) && want[next].hour == h) {
            EXPECT_NEAR(b1, want[next].b1, 1e-4) << "hour " << h;
            EXPECT_NEAR(b2, want[next].b2, 1e-4) << "hour " << h;
            EXPECT_NEAR(b3, want[next].b3, 1e-4) << "hour " << h;
            ++next;
        }
    }
    EXPECT_EQ(g.s().JFIRST, 4);
    EXPECT_EQ(g.s().NH, 3);
}

// A run that begins inside the table must start on the right interval. Day 2, 04:00 is hour 28,
// and the entries around it are at hours 27 and 33, so the pointer is 2 before a head has been
// asked for.
TEST(BoundaryHead, StartInsideTheTable) {
    // Day 2, 04:00 lies in the interval that begins at day 2, 03:00: the
    // first evaluation continues the half cosine from there.
    Group g = run_group(sea_group(1, {table_boundary({head_entry(1, 0, 0, 1.0), head_entry(2, 3, 0, -1.0),
                                                      head_entry(2, 9, 0, 1.0), head_entry(3, 0, 0, 1.0)})}),
                        call_seawrd, [](rivnet::Run& r) {
                            r.s.TZERO = 28;
                            r.s.TEND = 40;
                            r.s.TZSEC = 28 * 3600;
                        });
    ASSERT_FALSE(g.stopped) << g.message;
    EXPECT_EQ(g.s().PTRB[1], 2);
    // For a table, PERIOD is twice the length of the current interval, because a half cosine
    // covers half a wave: 33 - 27 = 6 hours gives 12. It is not the repeat length of the table,
    // which PERB holds.
    EXPECT_FLOAT_EQ(g.s().PERIOD[1], 12 * 3600);
    EXPECT_NEAR(boundary_head(*g.run, 1, 30 * 3600), 0.0, 1e-4);   // midway
}

// ---- Least-squares fit ------------------------------------------------------

std::vector<std::string> exact_fit_deck(int maxit) {
    // Twenty-four hourly samples of 1 + 0.5 sin(WT) cover two whole periods of 12 hours, so the
    // mean and the first sine are the terms the fit has to recover. The heads are written to six
    // decimals, so they carry a small rounding.
    std::vector<std::string> obs;
    for (int h = 0; h < 24; ++h) obs.push_back(head_entry(1, h, 0, 1.0 + 0.5 * std::sin(6.2832 / 12 * h)));
    // The last argument sets the scale to 0 on purpose, to exercise the rule that a zero scale
    // counts as 1. The allowed residual is 0 as well, and `maxit` limits the sweeps.
    std::vector<std::string> b{boundary_card(2, 24, maxit, 0, 0, 0, 0), Card().f(10, 12.0, 1).f(10, 0.0, 1)};
    for (const auto& c : four_per_card(obs)) b.push_back(c);
    return sea_group(1, {b});
}

// Follows the fit from the stored coefficients, through the printed input and normal equations, to
// the printed solution. The evaluation at hour 30 lies beyond the last observation at hour 23, so
// the fitted curve must carry on periodically.
TEST(BoundaryFit, ExactTwelveHourCurve) {
    Group g = run_group(exact_fit_deck(50), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    // The leading 0 is a filler, so that the indices match COEF, which is numbered from 1: term 1
    // is the mean and term 2 the first sine.
    const double want[8] = {0, 1.0, 0.5, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 7; ++k) EXPECT_NEAR(g.s().COEF[1][k], want[k], 1e-4) << "k " << k;
    EXPECT_FLOAT_EQ(g.s().PERIOD[1], 12 * 3600);
    EXPECT_FLOAT_EQ(g.s().YSCALE, 1.0f);   // a zero scale is 1
    // The stored curve is evaluated in seconds like a given one.
    for (int h : {1, 5, 30})
        EXPECT_NEAR(boundary_head(*g.run, 1, h * 3600.0f), 1 + 0.5 * std::sin(6.2832 / 12 * h), 1e-4);

    // The input report, column for column.
    std::vector<std::string> report = {
        "", "", "", sp(48) + "LEAST SQUARES CURVE FITTING", "", "", "", "",
        sp(38) + "NUMBER OF DATA POINTS" + sp(10) + "NUMBER OF COEFFICIENTS",
        sp(45) + "(NDATA)" + sp(24) + "(NCOEFF)", "", sp(47) + " 24" + sp(28) + "  7", "", "", "", "",
        sp(38) + "TIDAL PERIOD (HOURS)" + sp(11) + "OMEGA (2*PI/PERIOD)", sp(44) + "(PERIOD)" + sp(23) + "(W)", "",
        sp(47) + "12.00" + sp(23) + " 0.5236", "", "", "", "",
        sp(38) + "MAXIMUM NUMBER OF" + sp(14) + "MAXIMUM RESIDUAL",
        sp(38) + "ITERATIONS ALLOWED" + sp(17) + "ALLOWED", "", sp(44) + "  50" + sp(26) + "0.0000", "", "", "", "",
        sp(41) + "TIME SHIFT" + sp(18) + "PHASE ANGLE SHIFT", sp(42) + "(TSHIFT)" + sp(23) + "(PSHIFT)", "",
        sp(43) + " 0.00" + sp(26) + " 0.00", "", "", "", "", sp(57) + "SCALE FACTOR", sp(59) + "(YSCALE)", "",
        sp(56) + "    1.0000",
        // input data
        "1", "", " " + std::string(30, '*') + "   SUMMARY OF INPUT DATA   " + std::string(30, '*'), "",
        sp(20) + "OBSERVATION NO." + sp(12) + "TIME" + sp(12) + "VALUE", sp(15) + std::string(60, '-'), "",
        sp(24) + "  1" + sp(18) + "  0.00" + sp(10) + "  1.000"};
    const std::size_t at = page_heading().size();
    // The size is asserted first, because the next comparison forms iterators that far into the
    // listing and a short listing would make them run past its end.
    ASSERT_GE(g.listing.size(), at + report.size());
    EXPECT_EQ(std::vector<std::string>(g.listing.begin() + at, g.listing.begin() + at + report.size()), report);
    // The report list ends with observation 1, so the record right after it is observation 2 and
    // two further on is observation 4. That one is at hour 3, where the sine is at its crest: 1 +
    // 0.5 = 1.5.
    EXPECT_EQ(g.listing[at + report.size() + 2], sp(24) + "  4" + sp(18) + "  3.00" + sp(10) + "  1.500");

    // The normal equations: seven rows, each followed by the bars record.
    auto rule = std::find(g.listing.begin(), g.listing.end(),
                          sp(6) + "!" + std::string(17, '-') + "!" + std::string(105, '-'));
    // This must be fatal, since the loop below steps forward from the iterator it finds.
    ASSERT_NE(rule, g.listing.end());
    for (int j = 1; j <= 7; ++j) {
        const std::string& l = *(rule + 2 * j);
        // The rule above is 6 + 1 + 17 + 1 + 105 = 130 columns wide, and a row must fill the same
        // width. Trailing blanks are already stripped, so a size of 130 also means the last number
        // reaches the last column.
        ASSERT_EQ(l.size(), 130u) << l;
        EXPECT_EQ(l.substr(0, 7), sp(3) + std::to_string(j) + "  !");
        EXPECT_EQ(l[24], '!');
        EXPECT_EQ(*(rule + 2 * j + 1), sp(6) + "!" + sp(17) + "!");
    }
    // The sines cancel over two whole periods, so the 24 heads of mean 1 add up to 24. The first
    // diagonal term is a sum of ones over the observations and gives 24 as well.
    EXPECT_NEAR(std::stod((rule + 2)->substr(11, 10)), 24.0, 1e-4);   // SIGMA XY(1) = sum of heads
    EXPECT_NEAR(std::stod((rule + 2)->substr(30, 10)), 24.0, 1e-6);   // SIGMA XX(1,1) = count

    // The solution: the curve's coefficients stand in their F12.6 fields.
    auto curve = std::find_if(g.listing.begin(), g.listing.end(),
                              [](const std::string& l) { return l.rfind(sp(20) + "Y(T)  =", 0) == 0; });
    ASSERT_NE(curve, g.listing.end());
    // The label ends at column 27, counting from 0, so the mean stands in columns 27 to 38 and the
    // first sine coefficient in 42 to 53. Reading fixed columns makes a shifted field fail even
    // when its number is right.
    EXPECT_NEAR(std::stod(curve->substr(27, 12)), 1.0, 1e-4);
    EXPECT_EQ(curve->substr(39, 3), "  +");
    EXPECT_NEAR(std::stod(curve->substr(42, 12)), 0.5, 1e-4);
    EXPECT_EQ(curve->substr(54, 11), " SIN(WT)  +");
    const std::string& cosines = *(curve + 2);
    // The plus before the first cosine stands at column 41, directly below the plus before the
    // first sine, two records further up.
    EXPECT_EQ(cosines.substr(0, 42), sp(41) + "+");
    EXPECT_EQ(cosines.substr(54, 11), " COS(WT)  +");
    auto total = std::find_if(g.listing.begin(), g.listing.end(),
                              [](const std::string& l) { return l.rfind(sp(5) + "TOTAL RESIDUAL = ", 0) == 0; });
    ASSERT_NE(total, g.listing.end());
    // The total residual must be the last record of the listing, so nothing may be printed after
    // the fit.
    EXPECT_EQ(total - g.listing.begin(), static_cast<long>(g.listing.size()) - 1);
    EXPECT_LT(std::fabs(std::stod(total->substr(22))), 1e-3);
}

// Observations of a known curve taken `shift` hours late: with TSHIFT =
// shift the data are moved back onto the curve, and the fit finds it (the
// same coefficients as a fit of unshifted data), whatever the shift.
TEST(BoundaryFit, AKnownTimeShiftIsTakenOut) {
    for (double shift : {3.0, 1.5, -2.0}) {
        SCOPED_TRACE(shift);
        std::vector<std::string> obs;
        for (int h = 0; h < 24; ++h)
            obs.push_back(head_entry(1, h, 0, 1.0 + 0.5 * std::sin(6.2832 / 12 * (h + shift))));
        std::vector<std::string> b{boundary_card(2, 24, 50, 0, shift, 0, 0), Card().f(10, 12.0, 1).f(10, 0.0, 1)};
        for (const auto& c : four_per_card(obs)) b.push_back(c);
        Group g = run_group(sea_group(1, {b}), call_seawrd);
        ASSERT_FALSE(g.stopped) << g.message;
        const double want[8] = {0, 1.0, 0.5, 0, 0, 0, 0, 0};
        for (int k = 1; k <= 7; ++k) EXPECT_NEAR(g.s().COEF[1][k], want[k], 2e-3) << "k " << k;
    }
}

TEST(BoundaryFit, OneSweepReportsItsLargestChange) {
    Group g = run_group(exact_fit_deck(1), call_seawrd);
    // Using up the allowed sweeps is not an error: after a single sweep with an allowed residual
    // of 0, the run goes on with the coefficients it has.
    ASSERT_FALSE(g.stopped) << g.message;
    auto head = std::find(g.listing.begin(), g.listing.end(),
                          sp(43) + "NUMBER OF ITERATIONS" + sp(10) + "MAXIMUM RESIDUAL");
    ASSERT_NE(head, g.listing.end());
    const std::string& line = *(head + 2);
    EXPECT_EQ(line.substr(0, 54), sp(51) + "  1");
    // From zero, the largest change of the first sweep is the largest |X(J)|.
    double largest = 0;
    // COEF holds the values left by the one sweep, so the residual printed in the iteration line
    // can be compared with the state instead of with a number worked out by hand.
    for (int k = 1; k <= 7; ++k) largest = std::max(largest, std::fabs(double(g.s().COEF[1][k])));
    EXPECT_NEAR(std::stod(line.substr(76, 9)), largest, 2e-6);
}

// ---- Wind ---------------------------------------------------------------------

// One 5 m deep channel at rest pointing along `cdir` degrees.
std::function<void(Run&)> one_channel(double cdir) {
    // CDIR is set in degrees, as on a channel card. WIND turns it into radians when it first runs,
    // so a test that sets CDIR after run_group would have to use radians.
    return [cdir](Run& r) {
        r.s.NC = 1;
        r.s.CDIR[1] = static_cast<real>(cdir);
        r.s.DEPTH[1] = 5;
        r.s.VEL[1] = 0;
    };
}

std::vector<std::string> wind_group(const std::vector<std::string>& entries) {
    std::vector<std::string> cards{"WIND", Card().i(5, static_cast<int>(entries.size()))};
    for (const auto& c : four_per_card(entries)) cards.push_back(c);
    return cards;
}

// run_group has already made the call that reads the cards, and its units are closed by now, so
// this call works from the table kept in the state. TIME is in seconds, and the result is the
// value for channel 1.
real wind_at(Run& r, double hours) {
    r.s.TIME = static_cast<real>(hours * 3600);
    WIND(r);
    return r.s.WINDT[1];
}

TEST(Wind, StillWaterUnderATenMetreWind) {
    // The 5 is the depth and the 100 is the wind speed of 10 squared, which gives about 6.06e-5. A
    // wind along the channel gives plus this value, the opposite wind minus it, and a wind at
    // right angles nearly zero.
    const double along = 0.0026 / 5 * 0.001165 * 100;
    struct Case { double wind_dir; double want; double tol; };
    // The crosswind tolerance is relative to the full value because the angles are converted with
    // 3.1416, so the cosine of 90 degrees comes out tiny instead of exactly zero.
    const Case cases[] = {{30, along, 1e-9}, {210, -along, 1e-9}, {120, 0.0, 1e-3 * along}};
    for (const Case& c : cases) {
        Group g = run_group(wind_group({wind_entry(1, 0, 0, 10, c.wind_dir)}), call_wind, one_channel(30));
        ASSERT_FALSE(g.stopped) << g.message;
        EXPECT_NEAR(wind_at(*g.run, 1), c.want, c.tol) << c.wind_dir;
        EXPECT_FLOAT_EQ(g.s().VEL[1], 1.0E-6f);   // exactly zero is moved off zero
        // WIND has run twice by now, once for the cards and once in wind_at, so this also shows
        // that the direction is converted a single time. A second conversion would leave a value
        // near 0.009.
        EXPECT_NEAR(g.s().CDIR[1], 30 * 3.1416 / 180, 1e-7);
    }
}

// A table with one entry is completed with a copy of that entry at day 3650, so there is an
// interval to interpolate in and the wind stays steady. The copy is listed and counted, which
// makes NWIND 2.
TEST(Wind, SingleEntryListsTwoRows) {
    Group g = run_group(wind_group({wind_entry(1, 0, 0, 7.6, 45)}), call_wind, one_channel(0));
    ASSERT_FALSE(g.stopped) << g.message;
    const std::vector<std::string> want = {
        "1", "", " " + std::string(130, '*'), "", sp(55) + "SUMMARY OF WIND CONDITIONS", "",
        " " + std::string(130, '*'), "", "",
        sp(40) + "DAY" + sp(10) + "TIME" + sp(8) + "WIND SPEED" + sp(8) + "WIND DIRECTION", "",
        sp(40) + std::string(57, '='), "", "", "",
        sp(40) + "   1" + sp(8) + " 0: 0" + sp(9) + "   8." + sp(15) + "  45.",
        sp(40) + "3650" + sp(8) + " 0: 0" + sp(9) + "   8." + sp(15) + "  45."};
    EXPECT_EQ(g.listing, want);
    EXPECT_EQ(g.s().NWIND, 2);
    EXPECT_EQ(g.s().WSPD[2], g.s().WSPD[1]);
}

// With a count of zero no wind page is printed and the wind term is 0, yet the channel direction
// is still converted to radians. The zero velocity stays exactly zero here, unlike under a wind.
TEST(Wind, NoWind) {
    Group g = run_group({"WIND", Card().i(5, 0)}, call_wind, one_channel(90));
    ASSERT_FALSE(g.stopped) << g.message;
    EXPECT_TRUE(g.listing.empty() || (g.listing.size() == 1 && g.listing[0].empty()));
    EXPECT_NEAR(g.s().CDIR[1], 3.1416 / 2, 1e-6);
    EXPECT_EQ(wind_at(*g.run, 1), 0.0f);
    EXPECT_EQ(g.s().VEL[1], 0.0f);
}

TEST(Wind, DirectionInterpolatedAsDegrees) {
    // 350 to 10 degrees over six hours passes through 180 after three.
    Group g = run_group(wind_group({wind_entry(1, 0, 0, 10, 350), wind_entry(1, 6, 0, 10, 10)}), call_wind,
                        one_channel(180));
    ASSERT_FALSE(g.stopped) << g.message;
    // Halfway between 350 and 10 is (350 + 10) / 2 = 180, so the wind lines up with the channel
    // and gives the full positive value. Turning the short way through 0 would point it against
    // the channel and give a negative one.
    EXPECT_NEAR(wind_at(*g.run, 3), 0.0026 / 5 * 0.001165 * 100, 1e-9);
}

TEST(Wind, TableWrapsAndCatchesUp) {
    // Entries at day 1 00:00, 12:00 and day 2 00:00; speeds 0 -> 12 -> 0.
    auto deck = wind_group({wind_entry(1, 0, 0, 0, 0), wind_entry(1, 12, 0, 12, 0), wind_entry(2, 0, 0, 0, 0)});
    Group hourly = run_group(deck, call_wind, one_channel(0));
    Group jump = run_group(deck, call_wind, one_channel(0));
    ASSERT_FALSE(hourly.stopped) << hourly.message;
    real at6 = 0, at30 = 0;
    for (int h = 1; h <= 30; ++h) {
        // WIND replaces a velocity of exactly zero by 1.0E-6 and leaves it in the state. Resetting
        // it puts the hourly run in the same condition as the jump run, which the exact
        // comparisons below need.
        hourly.s().VEL[1] = 0;
        const real w = wind_at(*hourly.run, h);
        if (h == 6) at6 = w;
        if (h == 12) { EXPECT_EQ(hourly.s().IWIND, 2); }
        if (h == 24) {
            EXPECT_EQ(hourly.s().IWIND, 1);
            EXPECT_EQ(hourly.s().NWRAPW, 1);
        }
        if (h == 30) at30 = w;
    }
    // Guards the equality that follows: without it, a wind term of zero at both hours would pass.
    // Hour 30 is hour 6 of the second 24-hour pass, so both see a speed of 6.
    EXPECT_GT(at6, 0);
    EXPECT_EQ(at30, at6);
    // A first evaluation at hour 30 crosses two interval ends at once.
    EXPECT_EQ(wind_at(*jump.run, 30), at30);
    EXPECT_EQ(jump.s().NWRAPW, 1);
}

// A closed basin of two equal junctions joined by one channel pointing at
// 30 degrees, at rest, under a steady 10 m/s wind for two hours: the water
// piles up at the downwind end and the volume stays what it was.
TEST(Wind, ClosedBasinSetUpDownwind) {
    struct Case { double wind_dir; int sign; };
    for (const Case c : {Case{30, 1}, Case{210, -1}}) {
        std::vector<std::string> deck = {
            "CLOSED BASIN UNDER A STEADY WIND", "ONE CHANNEL, TWO JUNCTIONS, NO SEAWARD BOUNDARY",
            "PROGRAM CONTROL", "    2    1  120  60.    0   1.  0 0   1.  2 0",
            "OUTPUT CONTROL", "      2.00      2.00    2", "    1    2",
            "SUMMARY", "    0   1.  0 0   2.   60   10",
            "JUNCTIONS", "    1    0.0000  1000000.     0.000    1", "    2    0.0000  1000000.     0.000    1",
            "CHANNELS", "    1   10000.0     100.0     5.000      30.0    0.0250    0.0000    1    2",
            "CONSTANT FLOWS", "    0", "VARIABLE FLOWS", "    0", "SEAWARD BOUNDARY", "    0"};
        // The wind cards go last, after the empty seaward group. The deck order matters, since the
        // groups follow one another in a single file.
        for (const auto& l : wind_group({wind_entry(1, 0, 0, 10, c.wind_dir)})) deck.push_back(l);
        test::DeckRun run = test::run_deck(deck);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.listing.find("SUMMARY OF WIND CONDITIONS"), std::string::npos);
        const auto restart = test::records(run.file("RESTART.OUT"));
        // The two junction heads are read from fixed columns of the fourth and fifth records, so
        // fewer than five records must stop the test before the indexing.
        ASSERT_GE(restart.size(), 5u);
        const double h1 = std::stod(restart[3].substr(5, 10)), h2 = std::stod(restart[4].substr(5, 10));
        // The channel runs from junction 1 to junction 2 at 30 degrees, so a wind at 30 must raise
        // junction 2 and a wind at 210 junction 1; the sign folds both into one check.
        EXPECT_GT(c.sign * (h2 - h1), 0.01) << c.wind_dir;
        // The junctions have equal areas and start at head 0, so an unchanged volume means that
        // one rises as much as the other falls and the two heads sum to zero.
        EXPECT_NEAR(h1 + h2, 0.0, 1e-4);
    }
}

// ---- Refused decks ----------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> deck;
    std::function<void(Run&)> call;
    std::string line;   // last listing line
    int deck_line;      // the record named on stderr
};

TEST(BoundaryRefusal, OneClearLineAndAStop) {
    // `ndata` goes on the card as given and is not derived from `obs`, so a deck can announce 0
    // observations and supply none.
    auto fit = [](int ndata, double period, const std::vector<std::string>& obs) {
        std::vector<std::string> b{boundary_card(2, ndata, 10), Card().f(10, period, 1).f(10, 0.0, 1)};
        for (const auto& c : four_per_card(obs)) b.push_back(c);
        return sea_group(1, {b});
    };
    std::vector<std::string> hundred_and_one(101, head_entry(1, 0, 0, 0));
    // Several cases sit right at a limit: equal times are refused, a table starting one minute
    // after hour 0 is late, and one ending exactly at hour 0 is too short. The single observation
    // at hour 0 makes the sines zero, so row 2 of the normal equations has a zero diagonal.
    const Refusal cases[] = {
        {"six boundaries", sea_group(6, {}), call_seawrd,
         "ERROR. NUMBER OF SEAWARD BOUNDARIES EXCEEDS MODEL CAPACITY", 2},
        {"negative count", sea_group(-1, {}), call_seawrd,
         "ERROR. NUMBER OF SEAWARD BOUNDARIES IS    -1; IT MUST NOT BE NEGATIVE", 2},
        {"more boundaries than junctions", sea_group(3, {}), [](rivnet::Run& r) { r.s.NJ = 2; SEAWRD(r); },
         "ERROR. NUMBER OF SEAWARD BOUNDARIES     3 EXCEEDS THE NUMBER OF JUNCTIONS     2", 2},
        {"unknown option", sea_group(2, {harmonic_boundary(12, 0, {0, 0, 0, 0, 0, 0, 0}), {boundary_card(4, 0)}}),
         call_seawrd, "ERROR. BOUNDARY     2: OPTION     4 IS NOT 1, 2 OR 3", 6},
        {"table too long", sea_group(1, {{boundary_card(3, 101)}}), call_seawrd,
         "ERROR.  TOO MANY TIDAL CYCLES REQUESTED", 3},
        {"table of one entry", sea_group(1, {table_boundary({head_entry(1, 0, 0, 1)})}), call_seawrd,
         "ERROR. BOUNDARY     1: A TABLE NEEDS AT LEAST TWO ENTRIES; IT HAS    1", 3},
        {"times not increasing",
         sea_group(1, {table_boundary({head_entry(1, 0, 0, 1), head_entry(1, 6, 0, -1), head_entry(1, 6, 0, 1)})}),
         call_seawrd, "ERROR. BOUNDARY     1: TABLE TIMES DO NOT INCREASE AT ENTRY    3", 4},
        {"times not increasing on the first of two cards",
         sea_group(1, {table_boundary({head_entry(1, 6, 0, 1), head_entry(1, 0, 0, -1), head_entry(1, 12, 0, 1),
                                       head_entry(1, 18, 0, -1), head_entry(2, 0, 0, 1)})}),
         call_seawrd, "ERROR. BOUNDARY     1: TABLE TIMES DO NOT INCREASE AT ENTRY    2", 4},
        {"table starts late",
         sea_group(1, {table_boundary({head_entry(1, 0, 1, 1), head_entry(1, 6, 0, -1), head_entry(1, 12, 0, 1)})}),
         call_seawrd, sp(20) + "SPECIFY TIDAL HEIGHTS PRIOR TO TZERO AND TRY AGAIN", 4},
        {"table ends at the start",
         sea_group(1, {table_boundary({head_entry(0, 12, 0, 1), head_entry(0, 18, 0, -1), head_entry(1, 0, 0, 1)})}),
         call_seawrd, "ERROR. BOUNDARY     1: TABLE ENDS AT ENTRY    3, AT OR BEFORE THE START OF THE RUN", 4},
        {"fit without observations", fit(0, 12, {}), call_seawrd,
         "ERROR. BOUNDARY     1: NUMBER OF OBSERVATIONS     0 IS OUTSIDE 1 TO 100", 3},
        {"fit with 101 observations", fit(101, 12, hundred_and_one), call_seawrd,
         "ERROR. BOUNDARY     1: NUMBER OF OBSERVATIONS   101 IS OUTSIDE 1 TO 100", 3},
        {"fit of period zero", fit(2, 0, {head_entry(1, 0, 0, 1), head_entry(1, 1, 0, 1)}), call_seawrd,
         "ERROR. BOUNDARY     1: THE PERIOD OF THE FIT IS ZERO", 4},
        {"fit of one observation at hour 0", fit(1, 12, {head_entry(1, 0, 0, 1)}), call_seawrd,
         "ERROR. BOUNDARY     1: NORMAL EQUATIONS HAVE A ZERO DIAGONAL TERM IN ROW    2", 0},
        {"wind table too long", {"WIND", Card().i(5, 101)}, call_wind,
         "ERROR. NUMBER OF WIND DATA POINTS EXCEEDS MODEL CAPACITY", 2},
        {"wind times not increasing", wind_group({wind_entry(1, 6, 0, 1, 0), wind_entry(1, 3, 0, 1, 0)}), call_wind,
         "ERROR. WIND TABLE TIMES DO NOT INCREASE AT ENTRY    2", 3},
        {"wind times not increasing on the second of two cards",
         wind_group({wind_entry(1, 0, 0, 1, 0), wind_entry(1, 3, 0, 1, 0), wind_entry(1, 6, 0, 1, 0),
                     wind_entry(1, 9, 0, 1, 0), wind_entry(1, 8, 0, 1, 0)}),
         call_wind, "ERROR. WIND TABLE TIMES DO NOT INCREASE AT ENTRY    5", 4},
        {"wind starts late", wind_group({wind_entry(1, 1, 0, 1, 0), wind_entry(1, 3, 0, 1, 0)}), call_wind,
         sp(20) + "SPECIFY WIND DATA PRIOR TO TZERO AND TRY AGAIN", 3},
        {"wind ends at the start", wind_group({wind_entry(0, 12, 0, 1, 0), wind_entry(1, 0, 0, 1, 0)}), call_wind,
         "ERROR. WIND TABLE ENDS AT ENTRY    2, AT OR BEFORE THE START OF THE RUN", 3},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Group g = run_group(c.deck, c.call, one_channel(0));
        // A deck that is accepted ends the whole test here, because the checks below need a
        // refusal line. SCOPED_TRACE puts the name of the case into the failure.
        ASSERT_TRUE(g.stopped);
        ASSERT_FALSE(g.listing.empty());
        std::vector<std::string> lines = g.listing;
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        ASSERT_FALSE(lines.empty());
        // The refusal must be the last non-blank line, so nothing else may be listed after it.
        EXPECT_EQ(lines.back(), c.line);
        // Line 0: a refusal of the whole group, which names the file only.
        const std::string place =
            c.deck_line > 0 ? "GROUP.DAT, line " + std::to_string(c.deck_line) + ": " : "GROUP.DAT: ";
        EXPECT_NE(g.message.find(place), std::string::npos) << g.message;
        // The text after the first ": " of the message must repeat the listing line. The first one
        // is used because the refusal itself may contain another, as in "BOUNDARY     2: OPTION".
        // The two SPECIFY lines begin with blanks, so their wording is checked in the listing
        // alone.
        if (c.line.rfind("ERROR.", 0) == 0) { EXPECT_EQ(g.message.substr(g.message.find(": ") + 2), c.line); }
    }
}

// The accepting side of the capacity limits: 100 entries pass here, while 101 are refused in the
// test above.
TEST(BoundaryRefusal, LimitsAccepted) {
    // A table of 100 entries whose first lies exactly at the start, and a
    // wind table of 100 entries.
    std::vector<std::string> table, wind;
    for (int k = 0; k < 100; ++k) {
        // Entries are one hour apart, with k split into day and hour: k = 99 gives 1 + 4 = day 5,
        // hour 3. The times therefore increase across midnight, and the table ends well after the
        // start of the run.
        table.push_back(head_entry(1 + k / 24, k % 24, 0, (k % 2) ? -1.0 : 1.0));
        wind.push_back(wind_entry(1 + k / 24, k % 24, 0, 5, 90));
    }
    Group sea = run_group(sea_group(1, {table_boundary(table)}), call_seawrd);
    EXPECT_FALSE(sea.stopped) << sea.message;
    EXPECT_EQ(sea.s().PTRB[1], 1);
    Group w = run_group(wind_group(wind), call_wind, one_channel(0));
    EXPECT_FALSE(w.stopped) << w.message;
    EXPECT_EQ(w.s().IWIND, 1);
}

}  // namespace
}  // namespace rivnet

namespace rivnet::test {
namespace {

// The one placement in a repeating table that the tabulated boundary and
// the wind table share: where a run starts in it, and where a time falls
// (interval, pass, time into the interval), also after whole passes, for
// a time that is not finite and once the pass count no longer grows.
TEST(TimedTable, PlacementOfBoundaryAndWindTables) {
    const real times[] = {0, 0, 10, 30};   // entries 1..3, one pass spans 30 s
    const real span = 30;
    EXPECT_EQ(forcing::start_entry(times, 3, -1), 0);
    EXPECT_EQ(forcing::start_entry(times, 3, 0), 1);
    EXPECT_EQ(forcing::start_entry(times, 3, 10), 2);
    EXPECT_EQ(forcing::start_entry(times, 3, 29), 2);
    EXPECT_EQ(forcing::start_entry(times, 3, 30), 3);
    struct Case {
        real t;
        int k0;
        real passes0;
        bool moved;
        int k;
        real passes;
        real elapsed;
    } cases[] = {
        {5, 1, 0, false, 1, 0, 5},
        {10, 1, 0, true, 2, 0, 0},
        {35, 1, 0, true, 1, 1, 5},
        {70, 1, 0, true, 2, 2, 0},
        {95, 2, 1, true, 1, 3, 5},
        {5, 2, 0, false, 2, 0, -5},   // never back
        {std::numeric_limits<real>::quiet_NaN(), 1, 0, false, 1, 0, std::numeric_limits<real>::quiet_NaN()},
        {std::numeric_limits<real>::infinity(), 2, 0, false, 2, 0, std::numeric_limits<real>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        int k = c.k0;
        real passes = c.passes0;
        const forcing::TablePlace at = forcing::place_in_table(c.t, times, 3, span, k, passes);
        EXPECT_EQ(at.moved, c.moved);
        EXPECT_EQ(k, c.k);
        EXPECT_EQ(passes, c.passes);
        if (std::isnan(c.elapsed)) EXPECT_TRUE(std::isnan(at.elapsed));
        else EXPECT_EQ(at.elapsed, c.elapsed);
    }
    // 2^24 passes: one more is the same real, so the place stays in the
    // last interval instead of looping for ever.
    int k = 1;
    real passes = 16777216.0f;
    const forcing::TablePlace at = forcing::place_in_table(1e30f, times, 3, span, k, passes);
    EXPECT_TRUE(at.moved);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(passes, 16777216.0f);
}

}  // namespace
}  // namespace rivnet::test

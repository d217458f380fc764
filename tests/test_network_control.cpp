// Run control: the time frame, the print and summary schedules, the restart
// head, and the control reports on the listing.
#include "test_network_support.h"

namespace rivnet::test::net {
namespace {

// A row holds the three card texts a case puts into its deck and the state expected after
// read_run_control. Units differ: tzero and tend are hours, while iprint, intrvl, isumb and nspan
// are cycles.
struct ControlCase {
    const char* what;
    std::string ctl, out, sum;
    int ncyc;
    float tzero, tend;
    int iprint, intrvl, isumb, nspan, nskip, nrecq;
};

TEST(NetworkControl, TimeFrameAndSchedules) {
    // An hour figure on a card becomes cycles by 3600 / DELT. A run of 24 h at 60 s gives 1440
    // cycles, a print start of 1.5 h at 300 s gives 18, and a summary period of 25 h gives 300.
    // NCYC is then raised to a multiple of NODYN: 100 with NODYN 12 becomes 108, and 12 with NODYN
    // 5 becomes 15, as does the one-hour summary period of 12 cycles.
    const std::vector<ControlCase> cases = {
        {"cycles from the end time", control(3, 2, 0, 60, 0, 1, 0, 0, 2, 0, 0), output(0, 1, 0),
         summary(0, 1, 0, 0, 0, 1, 0), 1440, 0.0f, 24.0f, 0, 60, 0, 1, 1, 1},
        {"cycle count rounded up to NODYN", control(3, 2, 100, 300, 0, 1, 0, 0, 1, 1, 0), output(0, 1, 0),
         summary(0, 1, 0, 0, 0, 12, 0), 108, 0.0f, 1.0f, 0, 12, 0, 12, 1, 12},
        {"end day 1 00:00 follows from the cycles", control(3, 2, 720, 60, 0, 3, 6, 0, 1, 0, 0),
         output(0, 1, 0), summary(0, 1, 0, 0, 0, 1, 0), 720, 54.0f, 66.0f, 0, 60, 0, 1, 1, 1},
        {"blank end time stays negative", control(3, 2, 12, 300, 0, 1, 0, 0, 0, 0, 0), output(0, 1, 0),
         summary(0, 1, 0, 0, 0, 1, 0), 12, 0.0f, -24.0f, 0, 12, 0, 1, 1, 1},
        {"NSKIP 5 moves to a divisor of 12", control(3, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0), output(0, 1, 0),
         summary(1, 1, 0, 0, 0, 12, 5), 12, 0.0f, 1.0f, 0, 12, 0, 12, 6, 2},
        {"NSKIP above NODYN becomes NODYN", control(3, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0), output(0, 1, 0),
         summary(1, 1, 0, 0, 0, 12, 20), 12, 0.0f, 1.0f, 0, 12, 0, 12, 12, 1},
        {"summary period of 25 h", control(3, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0), output(0, 1, 0),
         summary(1, 1, 0, 0, 25, 12, 1), 12, 0.0f, 1.0f, 0, 12, 0, 300, 1, 12},
        {"summary period rounded up to NODYN", control(3, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0), output(0, 1, 0),
         summary(1, 1, 0, 0, 1, 5, 1), 15, 0.0f, 1.0f, 0, 12, 0, 15, 1, 5},
        {"summary start before the start", control(3, 2, 12, 300, 0, 2, 0, 0, 2, 1, 0), output(0, 1, 0),
         summary(1, 1, 6, 0, 1, 1, 1), 12, 24.0f, 25.0f, 0, 12, 0, 12, 1, 1},
        // 00:50 is 0.8333333 h as a real, a little under 3000 s: 9 cycles, not 10.
        {"summary start at 00:50", control(3, 2, 24, 300, 0, 1, 0, 0, 1, 2, 0), output(0, 1, 0),
         summary(2, 1, 0, 50, 1, 1, 1), 24, 0.0f, 2.0f, 0, 12, 9, 12, 1, 1},
        {"print start and interval in cycles", control(3, 2, 24, 300, 0, 1, 0, 0, 1, 2, 0),
         output(1.5, 0.25, 0), summary(0, 1, 0, 0, 0, 1, 0), 24, 0.0f, 2.0f, 18, 3, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Deck d;
        d.ctl = c.ctl;
        d.out = c.out;
        d.sum = c.sum;
        // Constructing Reading writes the deck to disk and opens its units, so the card texts must
        // be in place before this line.
        Reading in(d);
        ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
        const State& s = in.r.s;
        EXPECT_EQ(s.NCYC, c.ncyc);
        EXPECT_EQ(s.TZERO, c.tzero);
        EXPECT_EQ(s.TEND, c.tend);
        EXPECT_EQ(s.TZSEC, c.tzero * 3600.0f);
        EXPECT_EQ(s.IPRINT, c.iprint);
        EXPECT_EQ(s.INTRVL, c.intrvl);
        EXPECT_EQ(s.ISUMB, c.isumb);
        EXPECT_EQ(s.NSPAN, c.nspan);
        // The first summary point lies one full period after the summary start, for instance 9 +
        // 12 = 21 for the start at 00:50.
        EXPECT_EQ(s.NSNEXT, c.isumb + c.nspan);
        EXPECT_EQ(s.NSKIP, c.nskip);
        EXPECT_EQ(s.NRECQ, c.nrecq);
        // Zero in the restart field of the control card means a fresh start: cycle 1 comes first,
        // no earlier cycle is carried and JCUNIT becomes 5.
        EXPECT_EQ(s.ICYC1, 1);
        EXPECT_EQ(s.IRCYC, 0);
        EXPECT_EQ(s.JCUNIT, 5);
    }
}

TEST(NetworkControl, ReportsShowTheDerivedValues) {
    // The program-control lines of three decks: NCYC 108 after rounding,
    // TEND 66.00 from the cycle count, a blank end time printed as -24.00.
    struct Row {
        std::string ctl, sum, ncyc_line, tend_line;
    };
    const std::string ncyc = sp(50) + "LENGTH OF SIMULATION (NCYC) = " + sp(3);
    const std::string tend = sp(50) + "ENDING TIME (TEND)    = ";
    const std::vector<Row> rows = {
        {control(3, 2, 100, 300, 0, 1, 0, 0, 1, 1, 0), summary(0, 1, 0, 0, 0, 12, 0), ncyc + "  108 CYCLES",
         tend + "  1.00 HOURS"},
        {control(3, 2, 720, 60, 0, 3, 6, 0, 1, 0, 0), summary(0, 1, 0, 0, 0, 1, 0), ncyc + "  720 CYCLES",
         tend + " 66.00 HOURS"},
        {control(3, 2, 12, 300, 0, 1, 0, 0, 0, 0, 0), summary(0, 1, 0, 0, 0, 1, 0), ncyc + "   12 CYCLES",
         tend + "-24.00 HOURS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ctl);
        Deck d;
        d.ctl = row.ctl;
        d.sum = row.sum;
        Reading in(d);
        ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
        auto l = in.listing();
        ASSERT_GE(l.size(), 19u);
        EXPECT_EQ(l[12], row.ncyc_line);
        EXPECT_EQ(l[18], row.tend_line);
    }
}

TEST(NetworkControl, SummaryOptionLines) {
    // The second member is the whole tail expected after the output control section. Only options
    // 2 and 3 name the first cycle, and option 5 adds no record at all.
    const std::vector<std::pair<int, std::vector<std::string>>> rows = {
        {0, {"", "", "", sp(50) + "NO HYDRAULIC TAPE WILL BE CREATED (SUMRY = 0)"}},
        {1, {"", "", "", sp(50) + "A DYNAMIC STEADY-STATE TAPE", sp(50) + "WILL BE CREATED  (SUMRY = 1)"}},
        {2, {"", "", "", sp(50) + "A TRANSIENT-FLOW TAPE WILL BE", sp(50) + "CREATED BEGINNING AT CYCLE     6",
             sp(60) + "(SUMRY = 2)"}},
        {3, {"", "", "", sp(50) + "A TRANSIENT-FLOW TAPE WILL BE", sp(50) + "CREATED BEGINNING AT CYCLE     6",
             sp(60) + "(SUMRY = 3)"}},
        {5, {}},
    };
    for (const auto& [sumry, tail] : rows) {
        SCOPED_TRACE(sumry);
        Deck d;
        d.sum = summary(sumry, 1, 0, 30, 1, 1, 1);   // starts after 6 steps of 300 s
        Reading in(d);
        ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
        auto l = in.listing();
        // Banner (2), program control (17), output control (9), then the option.
        ASSERT_EQ(l.size(), 28 + tail.size());
        EXPECT_EQ(std::vector<std::string>(l.begin() + 28, l.end()), tail);
        EXPECT_EQ(l[27], sp(50) + "INTERVAL BETWEEN PRINTOUTS (INTRVL) =    12");
    }
}

TEST(NetworkControl, PrintListOverTwoCards) {
    Deck d;
    d.ctl = control(20, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    d.out = output(0, 1, 20);
    Card a, b;
    // Sixteen five-column fields fill the 80 columns of a card, which leaves four numbers for the
    // second. The falling order, 20 to 5 and then 4 to 1, makes each value differ from its
    // position, so JPRT[17] must be 4.
    for (int j = 1; j <= 16; ++j) a.i(5, 21 - j);
    for (int j = 17; j <= 20; ++j) b.i(5, 21 - j);
    d.print_list = {a, b};
    Reading in(d);
    ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
    EXPECT_EQ(in.r.s.NJPRT, 20);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(in.r.s.JPRT[i], 21 - i) << i;
    // The summary card was read from the card after the print list.
    EXPECT_EQ(in.r.s.NODYN, 1);
}

// The restart records as the restart writer leaves them.
std::vector<std::string> restart_head(const std::string& record3) {
    return {"FIRST RUN TITLE ONE", "FIRST RUN TITLE TWO", record3};
}

TEST(NetworkControl, RestartReportsByteForByte) {
    Deck d;
    // The 7 in the restart field makes this a restart and ends up in JCUNIT. The card starts at
    // 12:00 with 72 cycles of its own, which then count on from cycle 144.
    d.ctl = control(3, 2, 72, 300, 7, 1, 12, 0, 2, 0, 0);
    d.out = output(1, 0.5, 0);
    d.sum = summary(2, 1, 0, 0, 0, 1, 0);
    Reading in(d, restart_head("  16.00000  144"));
    ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
    const State& s = in.r.s;
    // The restart record's hour replaces the start given on the card, although TZSEC does not
    // follow it.
    EXPECT_EQ(s.TZERO, 16.0f);
    EXPECT_EQ(s.TZSEC, 12.0f * 3600);   // the control card's start, kept
    EXPECT_EQ(s.ICYC1, 145);
    EXPECT_EQ(s.IRCYC, 144);
    // A summary start of day 1 00:00 lies before the restart cycle, so it is moved to cycle 144. A
    // period of zero hours becomes one NODYN, here 1, which puts the next point at 145.
    EXPECT_EQ(s.ISUMB, 144);
    EXPECT_EQ(s.NSNEXT, 145);
    // NCYC becomes the absolute last cycle, 144 + 72 = 216. The listing still shows 72 as the
    // length and gives 216 in its last line.
    EXPECT_EQ(s.NCYC, 216);
    EXPECT_EQ(s.JCUNIT, 7);

    const std::string eq = sp(45) + std::string(50, '=');
    // Printing starts at 150 because the card's 1 h, or cycle 12, is already past: the start moves
    // to the restart cycle plus the interval, 144 + 6. The titles heading the listing are those of
    // the restart head too.
    const std::vector<std::string> want = {
        sp(30) + "FIRST RUN TITLE ONE",
        sp(30) + "FIRST RUN TITLE TWO",
        "", "", "",
        sp(60) + "PROGRAM CONTROL",
        eq, "",
        sp(50) + "NUMBER OF JUNCTIONS (NJ)    =     3", "",
        sp(50) + "NUMBER OF CHANNELS (NC)     =     2", "",
        sp(50) + "LENGTH OF SIMULATION (NCYC) =       72 CYCLES", "",
        sp(50) + "HYDRAULIC TIME STEP (DELT)  =    300.0 SEC", "",
        sp(50) + "STARTING TIME (TZERO)       =   16.00 HOURS", "",
        sp(50) + "ENDING TIME (TEND)    =  24.00 HOURS",
        "", "", "",
        sp(60) + "OUTPUT CONTROL",
        eq, "",
        sp(50) + "PRINTOUT BEGINS AT CYCLE (IPRINT)   =   150", "",
        sp(50) + "INTERVAL BETWEEN PRINTOUTS (INTRVL) =     6",
        "", "", "",
        sp(50) + "A TRANSIENT-FLOW TAPE WILL BE",
        sp(50) + "CREATED BEGINNING AT CYCLE   144",
        sp(60) + "(SUMRY = 2)",
        "0",
        sp(55) + "THIS IS A RESTART RUN",
        sp(33) + "INITIAL CONDITIONS SET EQUAL TO FINAL CONDITIONS FROM RUN TITLED",
        sp(25) + "FIRST RUN TITLE ONE",
        sp(25) + "FIRST RUN TITLE TWO",
        "",
        sp(42) + "INITIAL CONDITIONS REFLECT HYDRAULIC CYCLE  144",
        sp(40) + "THIS SIMULATION RUNS FROM CYCLE  145 TO CYCLE  216",
    };
    std::string bytes;
    for (const auto& l : want) bytes += l + "\r\n";
    EXPECT_EQ(in.listing_text(), bytes);
}

TEST(NetworkControl, RestartHeadForms) {
    struct Row {
        const char* what;
        std::string record3;
        int print_start_cycles;   // IPRINT from the output card (DELT 3600)
        float tzero;
        int cycle, iprint;
    };
    // The time ends five digits after its point and the cycle follows, with or without blanks
    // between, so 123456.250001234567 reads as 123456.25 and 1234567. The hours chosen are exact
    // in 32 bits, so they can be compared for equality.
    const std::vector<Row> rows = {
        {"usual form, print start moved on", "  16.00000  144", 10, 16.0f, 144, 150},
        {"print start at the restart cycle stays", "  16.00000  144", 144, 16.0f, 144, 144},
        {"print start after the restart cycle stays", "  16.00000  144", 200, 16.0f, 144, 200},
        {"six-digit cycle", "  16.00000123456", 10, 16.0f, 123456, 123462},
        {"eleven-column time", "12345.50000  144", 10, 12345.5f, 144, 150},
        {"both wide", "123456.250001234567", 10, 123456.25f, 1234567, 1234573},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Deck d;
        d.ctl = control(3, 2, 24, 3600, 3, 1, 0, 0, 2, 0, 0);
        // At DELT 3600 hours and cycles are the same number, and the interval is 6 cycles. A start
        // of 10, before cycle 144, becomes 150, while 144 itself is kept.
        d.out = output(row.print_start_cycles, 6, 0);
        Reading in(d, {"X FIRST TITLE STARTS IN COLUMN 1", "  SECOND", row.record3});
        ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
        const State& s = in.r.s;
        EXPECT_EQ(s.TZERO, row.tzero);
        EXPECT_EQ(s.IRCYC, row.cycle);
        EXPECT_EQ(s.ICYC1, row.cycle + 1);
        EXPECT_EQ(s.NCYC, 24 + row.cycle);
        EXPECT_EQ(s.IPRINT, row.iprint);
        // Titles are 80 characters padded with blanks. The length is passed so that the comparison
        // covers the padding as well: 32 characters of text and 48 blanks.
        EXPECT_EQ(std::string(s.TITLE1, 80), Card().a("X FIRST TITLE STARTS IN COLUMN 1").x(48).s);
        EXPECT_EQ(std::string(s.TITLE2, 80), Card().a("  SECOND").x(72).s);
    }
}

TEST(NetworkControl, NodynAboveCapacityWarnsAndGoesOn) {
    Deck d;
    d.ctl = control(3, 2, 101, 300, 0, 1, 0, 0, 0, 0, 0);
    d.sum = summary(0, 1, 0, 0, 0, 101, 0);
    Reading in(d);
    ASSERT_TRUE(in.attempt(read_run_control)) << in.message;
    EXPECT_EQ(in.r.s.NRECQ, 101);
    auto l = in.listing();
    ASSERT_FALSE(l.empty());
    // The message comes ahead of the banner, yet attempt() above returned true: exceeding 100 does
    // not stop the run.
    EXPECT_EQ(l[0], "Error! Number of Hydrodynamic Time Steps ( 101) Exceeds Model Dimensions ( 100).");
}

}  // namespace
}  // namespace rivnet::test::net

// The restart deck: its records as written, the wider time and cycle fields
// of long runs, the atomic replacement of the previous deck, and whole runs
// continued from a deck compared with one uninterrupted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "deck_builder.h"
#include "harness.h"
#include "tests/restart_fault.h"
#include "restart/restart.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::test;

namespace {

void set_title(char (&t)[TITLE_LEN], const std::string& text) {
    for (int i = 0; i < TITLE_LEN; ++i) t[i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
}

// A small network at the end of a run, filled by hand.
void fill_network(State& s) {
    set_title(s.TITLE1, "FIRST TITLE LINE");
    set_title(s.TITLE2, "  SECOND TITLE");
    s.NJ = 3;
    s.NC = 2;
    s.TIME = 57600.0f;   // 16 hours
    s.NCYC = 48;
    const real head[] = {0, 1.23456f, -0.5f, 0.00004f};
    const real surf[] = {0, 5000.0f, 12345.6f, 800.0f};
    const real ybase[] = {0, -3.5f, 0.0f, 2.25f};
    const real qinout[] = {0, 0.0f, 0.0f, -10.0f};
    for (int j = 1; j <= 3; ++j) {
        s.HEAD[j] = head[j];
        s.SURF[j] = surf[j];
        s.YBASE[j] = ybase[j];
        s.QINOUT[j] = qinout[j];
    }
    s.JCHAN[1][1] = 1;
    s.JCHAN[2][1] = 1;
    s.JCHAN[2][2] = 2;
    s.JCHAN[3][1] = 2;
    // Directions are held in radians, converted from degrees by the wind input.
    const real deg[] = {0, 45.0f, -90.0f};
    const real clen[] = {0, 2000.0f, 1500.4f};
    const real width[] = {0, 150.0f, 99.0f};
    const real depth[] = {0, 4.567f, 3.0f};
    const real area[] = {0, 685.05f, 297.0f};
    const real rough[] = {0, 0.025f, 0.03f};
    const real vel[] = {0, 0.123456f, -0.5f};
    for (int n = 1; n <= 2; ++n) {
        s.CLEN[n] = clen[n];
        s.WIDTH[n] = width[n];
        s.DEPTH[n] = depth[n];
        s.AREA[n] = area[n];
        s.ROUGH[n] = rough[n];
        s.VEL[n] = vel[n];
        s.CDIR[n] = store(wide(deg[n]) * 3.1416f / 180.0f);
        s.JEND[n][1] = n;
        s.JEND[n][2] = n + 1;
    }
}

struct Written {
    std::vector<std::string> deck, listing;
};

// Runs RESTRT on `s` with the deck and the listing opened in a fresh directory.
Written write_deck(const std::function<void(State&)>& adjust = {}) {
    const fs::path dir = fresh_dir("restrt");
    auto r = std::make_unique<rivnet::Run>();
    fill_network(r->s);
    if (adjust) adjust(r->s);
    r->io.open(U_RESTART, (dir / "RESTART.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
    r->io.open(U_LISTING, (dir / "LIST.OUT").string(), Status::Unknown, Form::Text);
    RESTRT(*r);
    r->io.close(U_RESTART);
    r->io.close_all(true);
    return {records(read_file(dir / "RESTART.OUT")), records(read_file(dir / "LIST.OUT"))};
}

}  // namespace

TEST(RestartDeck, RecordsInTheColumnsOfTheCards) {
    const Written w = write_deck();
    const std::vector<std::string> want = {
        "FIRST TITLE LINE",
        "  SECOND TITLE",
        "  16.00000   48",
        "    1    1.2346     5000.     -3.50    1    0    0    0    0    0    0    0    0    0",
        "    2   -0.5000    12346.      0.00    1    2    0    0    0    0    0    0    0    0",
        "    3    0.0000      800.      2.25    2    0    0    0    0    0    0    0    0    0",
        "    1     2000.      150.      4.57       45.     0.025   0.12346    1    2",
        "    2     1500.       99.      3.00      -90.     0.030  -0.50000    2    3",
    };
    EXPECT_EQ(w.deck, want);
}

TEST(RestartDeck, EchoOnTheListing) {
    const Written w = write_deck();
    const auto& l = w.listing;
    auto at = [&](const std::string& line) {
        auto it = std::find(l.begin(), l.end(), line);
        EXPECT_NE(it, l.end()) << "missing: '" << line << "'\n" << join_lines(l);
        return it - l.begin();
    };
    const auto jhead = at(std::string(31, ' ') + " JUNCTION DATA FOR RESTART DECK");
    const auto jcols = at(" JUNCTION   INITIAL HEAD   SURFACE AREA   INPUT-OUTPUT        CHANNELS ENTERING JUNCTION");
    std::string zeros9;
    for (int i = 0; i < 9; ++i) zeros9 += "     0";
    const auto j1 = at("      1         1.2346            5000.       0.00           1" + zeros9);
    const auto j3 = at("      3         0.0000             800.     -10.00           2" + zeros9);
    const auto chead = at(std::string(31, ' ') + " CHANNEL DATA FOR RESTART DECK");
    const auto ccols = at(" CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           JUNCTIONS AT ENDS");
    const auto c1 = at("     1      2000.    150.      685.    0.025   0.12346         4.57                 1     2");
    const auto c2 = at("     2      1500.     99.      297.    0.030  -0.50000         3.00                 2     3");
    EXPECT_LT(jhead, jcols);
    EXPECT_LT(jcols, j1);
    EXPECT_EQ(j3, j1 + 2);
    EXPECT_LT(j3, chead);
    EXPECT_LT(chead, ccols);
    EXPECT_EQ(c1, ccols + 2);   // one blank line after the heading, then a line per channel
    EXPECT_EQ(c2, c1 + 1);
}

TEST(RestartDeck, TimeAndCycleTooWideForTheirFieldsGetWiderFields) {
    struct Case {
        real time;   // s
        int ncyc;
        std::string record3;
    };
    const std::vector<Case> cases = {
        {57600.0f, 48, "  16.00000   48"},
        {1800.0f, 0, "   0.50000    0"},
        {57600.0f, 99999, "  16.0000099999"},
        {57600.0f, 123456, "  16.00000123456"},
        {12345.5f * 3600.0f, 48, "12345.50000   48"},
        {360000000.0f, 100000, "100000.00000100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record3);
        const Written w = write_deck([&](State& s) {
            s.TIME = c.time;
            s.NCYC = c.ncyc;
        });
        ASSERT_GE(w.deck.size(), 3u);
        EXPECT_EQ(w.deck[2], c.record3);
        EXPECT_EQ(w.deck[0], "FIRST TITLE LINE");
        EXPECT_EQ(w.deck.size(), 3u + 3u + 2u);
    }
}

// A final head, depth or velocity too wide for its field keeps the field's
// ten columns with fewer decimals (exponent form when none can go), so the
// card layouts read every value back; values that fit are unchanged.
TEST(RestartDeck, FinalStateTooWideForItsFieldStillReadsBack) {
    struct Case {
        real head, depth, vel;
        std::string junction1, channel1;   // the start of the records, to the field
    };
    const std::vector<Case> cases = {
        {1.23456f, 4.567f, 0.123456f, "    1    1.2346", "    1     2000.      150.      4.57       45.     0.025   0.12346"},
        {123456.7f, 12345678.0f, -25.5f, "    1123456.703", "    1     2000.      150.12345678.0       45.     0.025 -25.50000"},
        // A whole number without its point, or the exponent form with as
        // many significant digits as fit: the 32-bit values come back exactly.
        {-12345.67f, 1.0e9f, 1.0e10f, "    1-12345.670", "    1     2000.      150.1000000000       45.     0.025"
                                                                  "    1.0E10"},
        {2.5e9f, 0.25f, -3.0e10f, "    12500000000", "    1     2000.      150.      0.25       45.     0.025"
                                                         "   -3.0E10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.junction1);
        const fs::path dir = fresh_dir("widefield");
        auto r = std::make_unique<rivnet::Run>();
        fill_network(r->s);
        r->s.HEAD[1] = c.head;
        r->s.DEPTH[1] = c.depth;
        r->s.VEL[1] = c.vel;
        r->io.open(U_RESTART, (dir / "RESTART.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
        r->io.open(U_LISTING, (dir / "LIST.OUT").string(), Status::Unknown, Form::Text);
        RESTRT(*r);
        r->io.close_all(true);
        const auto deck = records(read_file(dir / "RESTART.OUT"));
        ASSERT_EQ(deck.size(), 8u);
        EXPECT_EQ(deck[3].substr(0, c.junction1.size()), c.junction1);
        EXPECT_EQ(deck[6].substr(0, c.channel1.size()), c.channel1);
        EXPECT_EQ(deck[3].size(), 85u);
        EXPECT_EQ(deck[6].size(), 75u);
        // Read back with the layouts of the junction and channel cards.
        Units io;
        io.open(20, (dir / "RESTART.OUT").string(), Status::Old, Form::Text);
        static const Layout L_SKIP("(A1/A1/A1)"), L_J("(I5,3F10.0,10I5)"), L_C("(I5,6F10.0,2I5)");
        char skip[3];
        { Reader rd = io.read(20, L_SKIP); rd >> std::span<char>(skip, 1) >> std::span<char>(skip + 1, 1) >> std::span<char>(skip + 2, 1); rd.done(); }
        int num = 0;
        real head = 0, surf = 0, ybase = 0, clen = 0, width = 0, depth = 0, dir_deg = 0, rough = 0, vel = 0;
        { Reader rd = io.read(20, L_J); rd >> num >> head >> surf >> ybase; rd.done(); }
        for (int k = 0; k < 2; ++k) { Reader rd = io.read(20, L_J); rd.done(); }
        { Reader rd = io.read(20, L_C); rd >> num >> clen >> width >> depth >> dir_deg >> rough >> vel; rd.done(); }
        EXPECT_NEAR(head, c.head, std::fabs(c.head) * 5e-4 + 5e-5);
        EXPECT_NEAR(depth, c.depth, std::fabs(c.depth) * 5e-4 + 5e-3);
        EXPECT_NEAR(vel, c.vel, std::fabs(c.vel) * 5e-4 + 5e-6);
        EXPECT_EQ(clen, 2000.0f);
        EXPECT_EQ(dir_deg, 45.0f);
    }
}

TEST(RestartDeck, WriterKilledHalfwayKeepsThePreviousDeck) {
    const fs::path dir = fresh_dir("killed");
    write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
    auto r = std::make_unique<rivnet::Run>();
    fill_network(r->s);
    const RestartFault fault([] { stop_run(Exit::FileError, "writer killed by the test"); });
    r->io.open(U_RESTART, (dir / "RESTART.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
    EXPECT_THROW(RESTRT(*r), RunStop);
    r->io.close_all(false);
    EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"RESTART.OUT"});
}

// ---- Whole runs continued from a deck ------------------------------------

namespace {

const std::string TITLE1 = "RESTART ROUND TRIP";
const std::string TITLE2 = "  FOUR JUNCTIONS IN A ROW, TIDE AT JUNCTION 1";
constexpr int N = 48;   // cycles of 300 s: four hours

// Four junctions in a row, a tide of 1 m at junction 1, a river inflow at
// junction 4 and a constant wind; start at day 1, 12:00.
// In a restart run (jcunit not 0) the junction and channel cards come from
// the restart input; their header cards stay in the deck.
std::vector<std::string> river_deck(int ncyc, int jcunit) {
    Deck d;
    d.title1 = TITLE1;
    d.title2 = TITLE2;
    d.ctl = control(4, 3, ncyc, 300, jcunit, 1, 12, 0, 0, 0, 0);
    d.out = output(0, 1, 4);
    d.print_list = {Card().i(5, 1).i(5, 2).i(5, 3).i(5, 4)};
    d.sum = summary(0, 1, 12, 0, 1, 4, 1);
    d.junctions.clear();
    d.channels.clear();
    if (jcunit == 0) {
        d.junctions = {junction(1, 0, 2000000, 0, {1}), junction(2, 0, 1000000, 0, {1, 2}),
                       junction(3, 0, 1000000, 0, {2, 3}), junction(4, 0, 500000, 0, {3})};
        d.channels = {channel(1, 5000, 200, 5, 45, 0.025, 0, 1, 2), channel(2, 4000, 150, 4, 90, 0.030, 0, 2, 3),
                      channel(3, 3000, 100, 3, -30, 0.030, 0, 3, 4)};
    }
    d.constant = {Card().i(5, 1), Card().i(10, 4).t(10, "-20.")};
    d.forcing = tide_and_wind();
    return d.lines();
}

// The fields of a restart deck that the next run starts from.
struct DeckState {
    std::vector<std::string> head_records;    // records 1-3
    std::vector<double> head, vel, depth;
    std::vector<std::string> fixed;           // the junction and channel fields that never change
};

DeckState parse(const std::string& text) {
    const auto recs = records(text);
    DeckState d;
    EXPECT_EQ(recs.size(), 3u + 4u + 3u) << text;
    if (recs.size() != 10u) return d;
    d.head_records.assign(recs.begin(), recs.begin() + 3);
    auto col = [](const std::string& r, int from, int to) {
        return r.size() >= static_cast<std::size_t>(from) ? r.substr(from - 1, to - from + 1) : std::string();
    };
    for (int j = 0; j < 4; ++j) {
        const std::string& r = recs[3 + j];
        d.head.push_back(std::stod(col(r, 6, 15)));
        d.fixed.push_back(col(r, 1, 5) + col(r, 16, 85));
    }
    for (int n = 0; n < 3; ++n) {
        const std::string& r = recs[7 + n];
        d.depth.push_back(std::stod(col(r, 26, 35)));
        d.vel.push_back(std::stod(col(r, 56, 65)));
        d.fixed.push_back(col(r, 1, 25) + col(r, 36, 55) + col(r, 66, 75));
    }
    return d;
}

// A continued run ends where the uninterrupted run ends, to within what the
// deck's rounding allows: it starts from heads rounded to 0.0001 m,
// velocities to 0.00001 m/s and depths (hydraulic radii) to 0.01 m. The
// depth rounding dominates: up to 0.005 m on depths of 3-5 m changes the
// friction and the areas by about 0.1 %; over four hours of tide this moves
// heads and velocities by a few tenths of a millimetre (per second). The
// bounds allow several times that, and a depth may differ by one unit of
// its last written digit.
void expect_same_end(const DeckState& continued, const DeckState& whole) {
    EXPECT_EQ(continued.head_records, whole.head_records);
    EXPECT_EQ(continued.fixed, whole.fixed);
    ASSERT_EQ(continued.head.size(), whole.head.size());
    ASSERT_EQ(continued.vel.size(), whole.vel.size());
    for (std::size_t j = 0; j < whole.head.size(); ++j)
        EXPECT_NEAR(continued.head[j], whole.head[j], 2e-3) << "head of junction " << j + 1;
    for (std::size_t n = 0; n < whole.vel.size(); ++n) {
        EXPECT_NEAR(continued.vel[n], whole.vel[n], 2e-3) << "velocity of channel " << n + 1;
        EXPECT_NEAR(continued.depth[n], whole.depth[n], 0.015) << "depth of channel " << n + 1;
    }
}

// Runs the deck of `ncyc` cycles in `dir`; a restart run when `from` names a
// deck, which is copied to RESTART.INP first.
DeckRun run_river(const fs::path& dir, int ncyc, const std::string& from = {}) {
    if (!from.empty()) write_file(dir / "RESTART.INP", from);
    DeckRun d = run_deck(river_deck(ncyc, from.empty() ? 0 : 11), dir);
    EXPECT_EQ(d.status, 0) << d.err;
    return d;
}

}  // namespace

TEST(RestartRoundTrip, FirstDeckOfARunStartingAtNoon) {
    const DeckRun d = run_river(fresh_dir("rt1"), N);
    const auto recs = records(d.file("RESTART.OUT"));
    ASSERT_EQ(recs.size(), 10u) << d.file("RESTART.OUT");
    EXPECT_EQ(recs[0], TITLE1);
    EXPECT_EQ(recs[1], TITLE2);
    EXPECT_EQ(recs[2], "  16.00000   48");
    EXPECT_EQ(recs[7].substr(35, 10), "       45.");
    EXPECT_EQ(recs[3].substr(35), "    1    0    0    0    0    0    0    0    0    0");
}

TEST(RestartRoundTrip, ContinuedRunsMatchOneLongRun) {
    const fs::path whole = fresh_dir("rtwhole");
    const fs::path parts = fresh_dir("rtparts");
    const DeckRun two_n = run_river(whole, 2 * N);
    const std::string deck_2n = two_n.file("RESTART.OUT");
    const DeckRun three_n = run_river(fresh_dir("rtwhole3"), 3 * N);

    run_river(parts, N);
    const std::string deck_n = read_file(parts / "RESTART.OUT");
    const DeckRun second = run_river(parts, N, deck_n);
    EXPECT_NE(second.listing.find("THIS SIMULATION RUNS FROM CYCLE   49 TO CYCLE   96"), std::string::npos);
    const std::string deck_second = read_file(parts / "RESTART.OUT");
    expect_same_end(parse(deck_second), parse(deck_2n));
    EXPECT_EQ(records(deck_second)[2], "  20.00000   96");

    const DeckRun third = run_river(parts, N, deck_second);
    EXPECT_NE(third.listing.find("THIS SIMULATION RUNS FROM CYCLE   97 TO CYCLE  144"), std::string::npos);
    expect_same_end(parse(read_file(parts / "RESTART.OUT")), parse(three_n.file("RESTART.OUT")));
}

TEST(RestartRoundTrip, RestartInputNamedOnTheCommandLine) {
    const fs::path dir = fresh_dir("rtfrom");
    run_river(dir, N);
    fs::rename(dir / "RESTART.OUT", dir / "FIRST.DEK");
    Options opt;
    opt.restart_from = (dir / "FIRST.DEK").string();
    const DeckRun d = run_deck(river_deck(N, 11), dir, opt);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_FALSE(fs::exists(dir / "RESTART.INP"));
    EXPECT_EQ(records(d.file("RESTART.OUT"))[2], "  20.00000   96");
}

TEST(RestartRoundTrip, WideTimeAndCycleFieldsReadBack) {
    // A deck from a very long run carries its time or its cycle in a wider
    // field, the cycle right after the time's five decimals; a restart run
    // continues from it.
    const fs::path dir = fresh_dir("rtwide");
    run_river(dir, N);
    const auto first = records(read_file(dir / "RESTART.OUT"));
    ASSERT_EQ(first.size(), 10u);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  16.00000123456", "  20.00000123504"},
        {"12345.50000   48", "12349.50000   96"},
        {"12345.50000123456", "12349.50000123504"},
    };
    for (const auto& [given, next] : cases) {
        SCOPED_TRACE(given);
        auto recs = first;
        recs[2] = given;
        std::string text;
        for (const auto& r : recs) text += r + "\r\n";
        run_river(dir, N, text);
        EXPECT_EQ(records(read_file(dir / "RESTART.OUT"))[2], next);
    }
}

TEST(RestartRoundTrip, FailureWhileWritingKeepsThePreviousDeck) {
    const fs::path dir = fresh_dir("rtkill");
    write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
    const RestartFault fault([] { stop_run(Exit::FileError, "writer killed by the test"); });
    const DeckRun d = run_deck(river_deck(N, 0), dir);
    EXPECT_EQ(d.status, 4);
    EXPECT_EQ(d.err, "writer killed by the test\n");
    EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"DECK.DAT", "DECK.OUT", "DECK.DMP", "DECK.BAL", "SCRATCH.TMP",
                                            "RESTART.OUT"}));
}

TEST(RestartRoundTrip, StoppedRunsLeaveThePreviousDeck) {
    auto with = [](std::size_t line, int from, const std::string& text) {
        auto deck = river_deck(N, 0);
        deck[line].replace(from - 1, text.size(), text);
        return deck;
    };
    const std::size_t control = 3, channel1 = 15;
    ASSERT_EQ(river_deck(N, 0)[channel1].substr(0, 15), "    1    5000.0");
    struct Case {
        const char* what;
        std::vector<std::string> deck;
        int status;
        bool message_on_listing;   // the stop message is also the listing's last line
        bool balance;              // the run reached its cycles: the balance file is written
    };
    const std::vector<Case> cases = {
        {"empty deck", {}, 2, true, false},
        {"unreadable number of channels", with(control, 6, "    X"), 2, true, false},
        {"velocity limit", with(channel1, 56, "       30."), 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("stopped");
        write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
        const DeckRun d = run_deck(c.deck, dir);
        EXPECT_EQ(d.status, c.status) << d.err;
        EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        std::set<std::string> expected{"DECK.DAT", "DECK.OUT", "DECK.DMP", "SCRATCH.TMP", "RESTART.OUT"};
        if (c.balance) expected.insert("DECK.BAL");
        EXPECT_EQ(names, expected);
        ASSERT_FALSE(d.err.empty());
        EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << d.err;
        const auto listing = d.listing_lines();
        ASSERT_FALSE(listing.empty());
        EXPECT_EQ(listing.back() + "\n" == d.err, c.message_on_listing) << listing.back() << " / " << d.err;
    }
}

TEST(RestartRoundTrip, RestartDeckThatCannotBeOpenedIsAFileError) {
    const fs::path dir = fresh_dir("rtblocked");
    fs::create_directories(dir / "RESTART.OUT");
    const DeckRun d = run_deck(river_deck(N, 0), dir);
    EXPECT_EQ(d.status, 4) << d.err;
    EXPECT_NE(d.err.find("RESTART.OUT"), std::string::npos) << d.err;
}

TEST(RestartRoundTrip, TimeBeyondAnyDeckStartIsRefused) {
    // A restart input whose time no control card could give (beyond 99999
    // days either way) would start the run at a time that cannot be written
    // as a date: refused, naming the record, before anything runs.
    const fs::path dir = fresh_dir("rtfar");
    run_river(dir, N);
    const auto first = records(read_file(dir / "RESTART.OUT"));
    ASSERT_EQ(first.size(), 10u);
    const std::vector<std::pair<std::string, int>> cases = {
        {"   9.9E30   48", 2},
        {"-2399977.0   48", 2},
        {"99999999999.50000   48", 2},
        {"2399976.00000   48", 0},   // the last starting time a control card gives
    };
    for (const auto& [given, status] : cases) {
        SCOPED_TRACE(given);
        auto recs = first;
        recs[2] = given;
        std::string text;
        for (const auto& r : recs) text += r + "\r\n";
        write_file(dir / "RESTART.INP", text);
        const DeckRun d = run_deck(river_deck(N, 11), dir);
        EXPECT_EQ(d.status, status) << d.err;
        if (status == 0) continue;
        EXPECT_NE(d.err.find("ERROR. THE RESTART INPUT REFLECTS A TIME BEYOND 2399976 HOURS FROM DAY 1 00:00"),
                  std::string::npos) << d.err;
        EXPECT_NE(d.err.find("RESTART.INP"), std::string::npos) << d.err;
        EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << d.err;
    }
}

// Boundary and wind groups refused: one clear line and a stop; the limits
// accepted.
#include <gtest/gtest.h>

#include <functional>

#include "boundary/boundary.h"
#include "harness.h"
#include "test_boundary_support.h"

namespace rivnet {
namespace {

using namespace test::bnd;

// ---- Refused decks ----------------------------------------------------------

struct Refusal {
    const char* name;
    // One string is one record, counted from 1: the group's name, then the count, then the first
    // boundary's or the wind table's cards.
    std::vector<std::string> deck;
    // Usually the plain group reader; a case that needs a special run state sets it here, just
    // before the read.
    std::function<void(Run&)> call;
    std::string line;   // last listing line
    // 0 stands for a refusal that belongs to no single record.
    int deck_line;      // the record named on stderr
};

TEST(BoundaryRefusal, OneClearLineAndAStop) {
    // The count on the card is passed apart from the observations, so a case can state a count
    // that is itself at fault, such as 0 with no observations at all.
    auto fit = [](int ndata, double period, const std::vector<std::string>& obs) {
        std::vector<std::string> b{boundary_card(2, ndata, 10), Card().f(10, period, 1).f(10, 0.0, 1)};
        for (const auto& c : four_per_card(obs)) b.push_back(c);
        return sea_group(1, {b});
    };
    std::vector<std::string> hundred_and_one(101, head_entry(1, 0, 0, 0));
    // The record shows how far reading got. A bad count stops at the card that holds it, so the
    // table of 101 needs no entries in its deck. Entries go four to a card: the wind table's fifth
    // entry is on its second card, record 4, while the seaward table's fault at entry 2 must name
    // record 4 even though a further card follows. The single observation at hour 0 makes every
    // sine zero, so the diagonal term of row 2 is zero; that shows only when the equations are
    // solved, hence record 0.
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
    // The fatal checks in this loop leave the whole test, so cases after the first such failure
    // are not run.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Group g = run_group(c.deck, c.call, one_channel(0));
        ASSERT_TRUE(g.stopped);
        ASSERT_FALSE(g.listing.empty());
        // Trailing blank lines are dropped from a copy, so that the last line with text is the one
        // compared. The check for emptiness after that guards back(), which is undefined on an
        // empty vector.
        std::vector<std::string> lines = g.listing;
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        // Line 0: a refusal of the whole group, which names the file only.
        const std::string place =
            c.deck_line > 0 ? "GROUP.DAT, line " + std::to_string(c.deck_line) + ": " : "GROUP.DAT: ";
        EXPECT_NE(g.message.find(place), std::string::npos) << g.message;
        // The message repeats the listing line after its place. The first ": " ends the place;
        // later ones can belong to the line itself, as in "BOUNDARY     1: OPTION". The two
        // SPECIFY lines begin with blanks, not "ERROR.", so for them only the place is checked.
        if (c.line.rfind("ERROR.", 0) == 0) { EXPECT_EQ(g.message.substr(g.message.find(": ") + 2), c.line); }
    }
}

// These are the near sides of the refusals above: 100 entries pass where 101 are refused, and a
// first entry exactly at the start passes where one a minute later is refused.
TEST(BoundaryRefusal, LimitsAccepted) {
    // A table of 100 entries whose first lies exactly at the start, and a
    // wind table of 100 entries.
    std::vector<std::string> table, wind;
    // Hourly entries that roll over at midnight: k = 23 is day 1, 23:00, k = 24 is day 2, 00:00,
    // and k = 99 is day 5, 03:00. The times therefore increase at each entry, and the only thing
    // tested is the limit.
    for (int k = 0; k < 100; ++k) {
        table.push_back(head_entry(1 + k / 24, k % 24, 0, (k % 2) ? -1.0 : 1.0));
        wind.push_back(wind_entry(1 + k / 24, k % 24, 0, 5, 90));
    }
    Group sea = run_group(sea_group(1, {table_boundary(table)}), call_seawrd);
    EXPECT_FALSE(sea.stopped) << sea.message;
    // The start of the run coincides with entry 1, so it belongs to the interval which that entry
    // opens.
    EXPECT_EQ(sea.s().PTRB[1], 1);
    Group w = run_group(wind_group(wind), call_wind, one_channel(0));
    EXPECT_FALSE(w.stopped) << w.message;
    EXPECT_EQ(w.s().IWIND, 1);
}

}  // namespace
}  // namespace rivnet

// Bad decks: each is refused with one line on the listing (or, for a card
// out of sequence, with its echo as the last line), a message on stderr that
// names the file and the line, a non-zero exit, and no restart deck.
#include <functional>

#include "test_network_support.h"
#include "tests/test_check_support.h"

namespace rivnet::test::net {
namespace {

struct BadDeck {
    const char* what;
    std::function<void(Deck&)> change;
    std::string last_line;   // the listing's last line ("" = the record reader's own message)
    std::string err_has;     // text stderr must hold
    std::vector<std::string> restart = {};   // RESTART.INP, when the deck is a restart run
    std::size_t keep_lines = 0;              // when not 0, the deck ends after this many lines
    bool whole = false;                      // the boundary and wind groups follow (set-up checks)
};

// A seaward boundary (a still sea at junction 1) and a wind table: with
// them the deck is read to its end and the set-up checks it.
const std::vector<std::string> kBoundaryAndWind = {
    "SEAWARD BOUNDARIES", "    1", "    1", "     12.42      0.00",
    "    1.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000",
    "WIND", "    2", "   1.  0 0  4.0 200.   2.  0 0  8.0 230."};

std::string jecho(int n, std::string chans) {
    for (int k = 0; k < 9; ++k) chans += "     0";
    return sp(27) + "  " + std::to_string(n) + sp(9) + "  1.0000" + sp(9) + "    10000." + sp(7) + chans;
}

std::string cecho(int n, int e1, int e2) {
    return sp(12) + "  " + std::to_string(n) + sp(8) + "  1000." + sp(3) + "    40." + sp(6) + " 2.5" + sp(5) +
           "     100." + sp(8) + " 90." + sp(8) + "  0.25E-01" + sp(7) + " 0.00000" + sp(5) + "  " +
           std::to_string(e1) + sp(5) + "  " + std::to_string(e2);
}

std::vector<std::string> one_variable_flow(int junction, int npts, std::vector<std::string> cards) {
    std::vector<std::string> v = {Card().i(5, 1), Card().i(10, junction).i(10, npts)};
    v.insert(v.end(), cards.begin(), cards.end());
    return v;
}

std::string point(int day, int hour, int minute, double q) {
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(10, q, 2);
}

const std::string kUnit =
    "ERROR. JUNCTION AND CHANNEL UNIT (JCUNIT) IN COLUMNS 21-25 OF THE PROGRAM CONTROL CARD IS ";
const std::string kUnitTail =
    "; IT MUST BE 0 OR 5 (THIS DECK) OR A UNIT NOT USED BY THE PROGRAM (NOT 2, 4, 6, 8, 9, 10 OR 19)";
const std::string kDelt =
    "ERROR. HYDRAULIC TIME STEP (DELT) IN COLUMNS 16-20 OF THE PROGRAM CONTROL CARD MUST BE A POSITIVE "
    "NUMBER OF SECONDS";

TEST(NetworkBadDecks, EachIsRefusedWithItsLine) {
    const std::vector<BadDeck> rows = {
        {"DELT 0", [](Deck& d) { d.ctl = control(3, 2, 12, 0, 0, 1, 0, 0, 1, 1, 0); }, kDelt, "DECK.DAT, line 4: "},
        {"DELT negative", [](Deck& d) { d.ctl = control(3, 2, 12, -300, 0, 1, 0, 0, 1, 1, 0); }, kDelt,
         "DECK.DAT, line 4: "},
        {"JCUNIT negative", [](Deck& d) { d.ctl = control(3, 2, 12, 300, -1, 1, 0, 0, 1, 1, 0); },
         kUnit + "   -1" + kUnitTail, "DECK.DAT, line 4: "},
        {"JCUNIT the scratch unit", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 2, 1, 0, 0, 1, 1, 0); },
         kUnit + "    2" + kUnitTail, "line 4"},
        {"JCUNIT the screen", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 6, 1, 0, 0, 1, 1, 0); },
         kUnit + "    6" + kUnitTail, "line 4"},
        {"JCUNIT the listing", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 10, 1, 0, 0, 1, 1, 0); },
         kUnit + "   10" + kUnitTail, "line 4"},
        {"JCUNIT the message file", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 19, 1, 0, 0, 1, 1, 0); },
         kUnit + "   19" + kUnitTail, "line 4"},
        {"cycle count beyond range", [](Deck& d) { d.ctl = Card().i(5, 3).i(5, 2).i(5, 0).t(5, "1E-6").i(5, 0)
                                                         .i(5, 1).x(5).i(5, 9999).s; },
         "ERROR. LENGTH OF SIMULATION (NCYC) EXCEEDS 1000000000 CYCLES", "DECK.DAT, line 4: "},
        {"end before the start with NCYC 0", [](Deck& d) { d.ctl = control(3, 2, 0, 300, 0, 2, 0, 0, 1, 6, 0); },
         "ERROR. LENGTH OF SIMULATION (NCYC) FROM THE ENDING TIME IS       -216 CYCLES: THE END LIES BEFORE "
         "THE START",
         "DECK.DAT, line 4: "},
        {"NJPRT above 200", [](Deck& d) { d.out = output(0, 1, 201); },
         "ERROR. NUMBER OF JUNCTIONS IN THE PRINT LIST (NJPRT) IS   201; THE LIST HOLDS AT MOST   200",
         "DECK.DAT, line 6: "},
        {"print list names junction 0", [](Deck& d) { d.out = output(0, 1, 2); d.print_list = {Card().i(5, 1).i(5, 0)}; },
         "ERROR. PRINT LIST ENTRY     2 NAMES JUNCTION     0; THE NETWORK HAS     3 JUNCTIONS", "DECK.DAT, line 7: "},
        {"print list entry 17 on the second card",
         [](Deck& d) {
             d.out = output(0, 1, 17);
             Card a;
             for (int i = 0; i < 16; ++i) a.i(5, 1 + i % 3);
             d.print_list = {a, Card().i(5, 4)};
         },
         "ERROR. PRINT LIST ENTRY    17 NAMES JUNCTION     4; THE NETWORK HAS     3 JUNCTIONS", "DECK.DAT, line 8: "},
        {"NODYN blank", [](Deck& d) { d.sum = Card().i(5, 0).i(5, 1).x(1).i(2, 0).i(2, 0).i(5, 1); },
         "ERROR. HYDRAULIC STEPS PER QUALITY STEP (NODYN) IN COLUMNS 21-25 OF THE SUMMARY CARD IS     0; IT MUST BE AT "
         "LEAST 1",
         "DECK.DAT, line 9: "},
        {"NODYN negative", [](Deck& d) { d.sum = summary(0, 1, 0, 0, 1, -4, 1); },
         "ERROR. HYDRAULIC STEPS PER QUALITY STEP (NODYN) IN COLUMNS 21-25 OF THE SUMMARY CARD IS    -4; IT MUST BE AT "
         "LEAST 1",
         "DECK.DAT, line 9: "},
        {"NSKIP negative", [](Deck& d) { d.sum = summary(0, 1, 0, 0, 1, 4, -1); },
         "ERROR. CYCLES BETWEEN SCRATCH RECORDS (NSKIP) IN COLUMNS 26-30 OF THE SUMMARY CARD IS    -1; IT MUST NOT BE "
         "NEGATIVE",
         "DECK.DAT, line 9: "},
        {"too many junctions", [](Deck& d) { d.ctl = control(201, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0); },
         "ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY", "DECK.DAT, line 4: ERROR. NUMBER OF JUNCTIONS EXCEEDS"},
        {"too many channels", [](Deck& d) { d.ctl = control(3, 201, 12, 300, 0, 1, 0, 0, 1, 1, 0); },
         "ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY", "DECK.DAT, line 4: ERROR. NUMBER OF CHANNELS EXCEEDS"},
        {"junction card out of sequence", [](Deck& d) { d.junctions[2] = junction(4, 1, 10000, 0, {2}); },
         jecho(4, "     2"), "DECK.DAT, line 13: junction card numbered 4 where junction 3 was expected"},
        {"channel card out of sequence",
         [](Deck& d) { d.channels[1] = channel(5, 1000, 40, 2.5, 90, 0.025, 0, 2, 3); }, cecho(5, 2, 3),
         "DECK.DAT, line 16: channel card numbered 5 where channel 2 was expected"},
        {"junction names a channel beyond NC", [](Deck& d) { d.junctions[1] = junction(2, 1, 10000, 0, {1, 3}); },
         "ERROR. JUNCTION     2 NAMES CHANNEL     3 ENTERING IT; THE NETWORK HAS     2 CHANNELS",
         "DECK.DAT, line 12: "},
        {"junction names a negative channel", [](Deck& d) { d.junctions[0] = junction(1, 1, 10000, 0, {1, 0, -2}); },
         "ERROR. JUNCTION     1 NAMES CHANNEL    -2 ENTERING IT; THE NETWORK HAS     2 CHANNELS",
         "DECK.DAT, line 11: "},
        {"channel names junction beyond NJ",
         [](Deck& d) { d.channels[1] = channel(2, 1000, 40, 2.5, 90, 0.025, 0, 2, 240); },
         "ERROR. CHANNEL     2 NAMES JUNCTION   240 AT ONE END; THE NETWORK HAS     3 JUNCTIONS",
         "DECK.DAT, line 16: "},
        {"channel with a blank end", [](Deck& d) { d.channels[0] = channel(1, 1000, 40, 2.5, 45, 0.025, 0, 1, 0); },
         "ERROR. CHANNEL     1 NAMES JUNCTION     0 AT ONE END; THE NETWORK HAS     3 JUNCTIONS",
         "DECK.DAT, line 15: "},
        {"the same network, consistent, is read to its end and runs",
         [](Deck& d) { d.ctl = control(3, 2, 12, 30, 0, 1, 0, 0, 1, 1, 0); }, "", "", {}, 0, true},
        {"too many constant flows",
         [](Deck& d) { d.constant = {Card().i(5, 11)}; },
         "ERROR.  NUMBER OF CONSTANT FLOWS EXCEEDS MODELCAPACITY", "DECK.DAT, line 18: ERROR.  NUMBER OF CONSTANT"},
        {"constant flow at junction 0",
         [](Deck& d) { d.constant = {Card().i(5, 2), Card().i(10, 1).f(10, 1, 1), Card().i(10, 0).f(10, 1, 1)}; },
         "ERROR. CONSTANT FLOW     2 NAMES JUNCTION     0; THE NETWORK HAS     3 JUNCTIONS", "DECK.DAT, line 20: "},
        {"constant flow beyond NJ", [](Deck& d) { d.constant = {Card().i(5, 1), Card().i(10, 4).f(10, 1, 1)}; },
         "ERROR. CONSTANT FLOW     1 NAMES JUNCTION     4; THE NETWORK HAS     3 JUNCTIONS", "DECK.DAT, line 19: "},
        {"too many variable flows", [](Deck& d) { d.variable = {Card().i(5, 6)}; },
         "ERROR. NUMBER OF VAR FLOWS EXCEEDS MODEL CAPACITY", "DECK.DAT, line 20: ERROR. NUMBER OF VAR FLOWS"},
        {"too many points", [](Deck& d) { d.variable = one_variable_flow(2, 101, {}); },
         "ERROR. NUMBER OF DATA POINTS EXCEEDS MODEL CAPACITY", "DECK.DAT, line 21: ERROR. NUMBER OF DATA POINTS"},
        {"variable flow beyond NJ", [](Deck& d) { d.variable = one_variable_flow(7, 2, {point(1, 0, 0, 1) + point(1, 1, 0, 1)}); },
         "ERROR. VARIABLE FLOW     1 NAMES JUNCTION     7; THE NETWORK HAS     3 JUNCTIONS", "DECK.DAT, line 21: "},
        {"variable flow of one point", [](Deck& d) { d.variable = one_variable_flow(2, 1, {point(1, 0, 0, 1)}); },
         "ERROR. VARIABLE FLOW     1 HAS     1 DATA POINTS; AT LEAST 2 ARE NEEDED", "DECK.DAT, line 21: "},
        {"variable flow of no points", [](Deck& d) { d.variable = one_variable_flow(2, 0, {""}); },
         "ERROR. VARIABLE FLOW     1 HAS     0 DATA POINTS; AT LEAST 2 ARE NEEDED", "DECK.DAT, line 21: "},
        {"two points in the same step",
         [](Deck& d) { d.variable = one_variable_flow(2, 2, {point(1, 0, 0, 1) + point(1, 0, 4, 2)}); },
         "ERROR. VARIABLE FLOW     1 POINT     2 FALLS AT CYCLE          0, NOT AFTER CYCLE          0 OF THE POINT "
         "BEFORE IT",
         "DECK.DAT, line 22: "},
        {"a point going back in time on the second card",
         [](Deck& d) {
             d.variable = one_variable_flow(2, 5, {point(1, 1, 0, 1) + point(1, 2, 0, 1) + point(1, 3, 0, 1) +
                                                       point(1, 4, 0, 1),
                                                   point(1, 3, 30, 1)});
         },
         "ERROR. VARIABLE FLOW     1 POINT     5 FALLS AT CYCLE         42, NOT AFTER CYCLE         48 OF THE POINT "
         "BEFORE IT",
         "DECK.DAT, line 23: "},
        // Faults the record reader reports in its own words.
        {"unreadable NJ", [](Deck& d) { d.ctl = Card().t(5, "ABC").i(5, 2).s; }, "", "line 4"},
        {"deck ends inside the channel cards", [](Deck&) {}, "", "DECK.DAT", {}, 15},
        {"restart input missing", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 7, 1, 0, 0, 1, 1, 0); }, "",
         "RESTART.INP"},
        {"restart time unreadable", [](Deck& d) { d.ctl = control(3, 2, 12, 300, 7, 1, 0, 0, 1, 1, 0); }, "",
         "RESTART.INP", {"T1", "T2", "  16.0x000  144"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Deck d;
        row.change(d);
        auto dir = fresh_dir("bad");
        if (!row.restart.empty()) {
            std::string text;
            for (const auto& l : row.restart) text += l + "\r\n";
            write_file(dir / "RESTART.INP", text);
        }
        auto lines = d.lines();
        if (row.keep_lines) lines.resize(row.keep_lines);
        if (row.whole) lines.insert(lines.end(), kBoundaryAndWind.begin(), kBoundaryAndWind.end());
        DeckRun out = run_deck(lines, dir);
        if (row.whole && row.last_line.empty()) {   // the control row: nothing is wrong with it
            EXPECT_EQ(out.status, 0) << out.err << out.listing.substr(out.listing.size() > 600 ? out.listing.size() - 600 : 0);
            continue;
        }
        EXPECT_NE(out.status, 0);
        EXPECT_NE(out.err.find(row.err_has), std::string::npos) << out.err;
        expect_check_agrees(out);   // `rivnet check` names the same first problem
        if (!row.last_line.empty()) {
            auto l = out.listing_lines();
            ASSERT_FALSE(l.empty());
            EXPECT_EQ(l.back(), row.last_line);
            if (row.last_line.rfind("ERROR.", 0) == 0) {
                EXPECT_NE(out.err.find(row.last_line), std::string::npos) << out.err;
            }
        }
        EXPECT_FALSE(out.has("RESTART.OUT"));
    }
}

}  // namespace
}  // namespace rivnet::test::net

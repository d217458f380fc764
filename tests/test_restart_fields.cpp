// Input values that do not fit their field of the restart deck: the run
// goes on, the deck holds each in another form that the card reader reads
// back from the same columns, and a restart run from it starts from the
// values the deck holds. A value even that form cannot hold exactly is
// written as the closest that fits, with one note on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/front_end.h"
#include "restart/field_form.h"
#include "rivnet/simulation.h"
#include "run/run.h"
#include "tests/deck_builder.h"
#include "tests/harness.h"

namespace rivnet::test {
namespace {

// Junction 1 (a lake) drains through channel 1 into junction 2; junctions 3
// and 4, level, are joined by channel 2 and stay at rest.
Deck edge_deck(const std::string& surf1, const std::string& ybase2, const std::string& len2,
               const std::string& rough2, int jcunit = 0) {
    Deck d;
    d.title1 = "RESTART FIELDS AT THEIR EDGES";
    d.ctl = control(4, 2, 20, 60, jcunit, 1, 0, 0, 0, 0, 0);
    d.junctions = {Card().i(5, 1).f(10, 1.0, 4).t(10, surf1).f(10, 0, 2).i(5, 1),
                   Card().i(5, 2).f(10, 0.9, 4).f(10, 10000, 1).t(10, ybase2).i(5, 1),
                   junction(3, 0.5, 10000, 0, {2}), junction(4, 0.5, 10000, 0, {2})};
    d.channels = {channel(1, 1000, 40, 2.5, 0, 0.025, 0, 1, 2),
                  Card().i(5, 2).t(10, len2).f(10, 40, 1).f(10, 2.5, 2).f(10, 0, 1).t(10, rough2).f(10, 0, 5)
                      .i(5, 3).i(5, 4)};
    if (jcunit != 0) d.junctions.clear(), d.channels.clear();
    d.forcing = {"SEAWARD BOUNDARIES", Card().i(5, 0), "WIND", Card().i(5, 0)};
    return d;
}

TEST(RestartFields, ValuesBeyondTheirFieldsRoundTripThroughARestartRun) {
    struct Case {
        const char* what;
        std::string surf1, ybase2, len2, rough2;
        // Columns of RESTART.OUT: junction 1 surface, junction 2 base
        // elevation, channel 2 length and roughness.
        std::string surf_cols, ybase_cols, len_cols, rough_cols;
        bool note;   // a value lost digits
    };
    const Case cases[] = {
        {"each field at its edge", "1.0E9", "-1.0E7", "1.0E10", "1.0E5",
         "1000000000", "-10000000.", "    1.0E10", "100000.000", false},
        {"just inside the usual fields", "999999999.", "-99999.99", "999999999.", "99999.999",
         "1000000000", " -99999.99", "1000000000", "100000.000", false},
        {"digits beyond every form", "12345678E3", "-12345678.", "1.5E10", "1.5E6",
         "1.23457E10", "-12345678.", "    1.5E10", "1500000.00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = fresh_dir("rstfields");
        DeckRun first = run_deck(edge_deck(c.surf1, c.ybase2, c.len2, c.rough2).lines(), dir);
        ASSERT_EQ(first.status, 0) << first.err;
        const auto deck = records(first.file("RESTART.OUT"));
        ASSERT_EQ(deck.size(), 3u + 4u + 2u);
        EXPECT_EQ(deck[3].substr(15, 10), c.surf_cols) << deck[3];
        EXPECT_EQ(deck[4].substr(25, 10), c.ybase_cols) << deck[4];
        const std::string len_cols = deck[8].substr(5, 10), rough_cols = deck[8].substr(45, 10);
        EXPECT_EQ(len_cols, c.len_cols) << deck[8];
        EXPECT_EQ(rough_cols, c.rough_cols) << deck[8];
        EXPECT_EQ(first.err.find("does not fit") != std::string::npos, c.note) << first.err;

        // The restart run reads the deck back and starts from its values.
        std::filesystem::copy_file(dir / "RESTART.OUT", dir / "RESTART.INP");
        const Deck again = edge_deck("", "", "", "", 11);
        std::string text;
        for (const auto& l : again.lines()) text += l + "\r\n";
        write_file(dir / "AGAIN.DAT", text);
        SimulationOptions so;
        so.work_dir = dir.string();
        Simulation sim = Simulation::open((dir / "AGAIN.DAT").string(), so);
        ASSERT_EQ(sim.status(), RunStatus::Running) << sim.result().message;
        const State& s = FrontEnd::run(sim).s;
        EXPECT_EQ(s.SURF[1], read_back(c.surf_cols));
        EXPECT_EQ(s.YBASE[2], read_back(c.ybase_cols));
        EXPECT_EQ(s.CLEN[2], read_back(len_cols));
        EXPECT_EQ(s.ROUGH[2], read_back(c.rough_cols));
        EXPECT_EQ(s.HEAD[1], read_back(deck[3].substr(5, 10)));
        EXPECT_EQ(s.HEAD[3], 0.5f);
        sim.run();
        EXPECT_EQ(sim.result().exit_code, 0) << sim.result().message;
        // The second deck holds the same columns for the values from the input.
        const auto deck2 = records(read_file(dir / "RESTART.OUT"));
        EXPECT_EQ(deck2[3].substr(15, 10), c.surf_cols);
        EXPECT_EQ(deck2[8].substr(5, 10), len_cols);
    }
}

// Strict: the values are refused as before; a junction of 1e9 m2 in a deck
// that reaches the velocity limit stops there, with its line.
TEST(RestartFields, ALakeAtTheVelocityLimitStopsThereAndStrictRefusesIt) {
    std::vector<std::string> deck = one_channel_deck();
    deck[10] = Card().i(5, 1).t(10, "2.0").t(10, "1.0E9").t(10, "0.0").i(5, 1);
    DeckRun out = run_deck(deck);
    EXPECT_EQ(out.status, 3) << out.err;
    EXPECT_EQ(out.listing_lines().back(),
              "          VELOCITY IN CHANNEL   1 EXCEEDS 20 FPS DURING CYCLE      1 .  EXECUTION TERMINATED.");
    Options strict;
    strict.strict = true;
    DeckRun refused = run_deck(deck, {}, strict);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.listing_lines().back(),
              "ERROR. JUNCTION     1: THE SURFACE AREA DOES NOT FIT COLUMNS 16-25 (F10.0) OF THE RESTART DECK");
}

// The forms, one by one: the first that gives the 32-bit value back wins.
TEST(RestartFields, OtherFormsKeepTheMostDigits) {
    struct Row {
        float v;
        int d;
        const char* text;
        bool exact;
    };
    const Row rows[] = {
        {1.0e9f, 0, "1000000000", true},       {-1.0e9f, 0, "    -1.0E9", true},
        {1.0e10f, 0, "    1.0E10", true},      {1.2345678e10f, 0, "1.23457E10", false},
        {123456.7f, 4, "123456.703", true},    {-1.0e7f, 2, "-10000000.", true},
        {2.5e9f, 4, "2500000000", true},       {-3.0e10f, 5, "   -3.0E10", true},
        {1.5e6f, 3, "1500000.00", true},       {3.0e38f, 0, "    3.0E38", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const FieldForm f = other_field_form(r.v, 10, r.d);
        EXPECT_EQ(f.text, r.text);
        EXPECT_EQ(f.exact, r.exact);
        EXPECT_EQ(read_back(f.text) == r.v, r.exact);
    }
}

}  // namespace
}  // namespace rivnet::test

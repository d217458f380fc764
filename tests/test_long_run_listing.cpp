// Long runs: a number of the listing too wide for its field takes the
// blanks before it instead of printing asterisks, and the line keeps its
// length; runs whose numbers fit keep their lines as they always were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/deck_builder.h"
#include "tests/harness.h"

namespace rivnet::test {
namespace {

// Two level junctions joined by one channel, at rest; printed at the end.
std::vector<std::string> still_run(double delt, int end_day, int end_hour, double print_every_h) {
    Deck d;
    d.title1 = "A LONG RUN";
    d.ctl = control(2, 1, 0, delt, 0, 1, 0, 0, end_day, end_hour, 0);
    d.out = output(0, print_every_h, 1);
    d.print_list = {Card().i(5, 1)};
    d.junctions = {junction(1, 1.0, 10000, 0, {1}), junction(2, 1.0, 10000, 0, {1})};
    d.channels = {channel(1, 1000, 40, 2.5, 0, 0.025, 0, 1, 2)};
    d.forcing = {"SEAWARD BOUNDARIES", Card().i(5, 0), "WIND", Card().i(5, 0)};
    return d.lines();
}

bool has_line(const std::vector<std::string>& lines, const std::string& l) {
    for (const auto& x : lines)
        if (x == l) return true;
    return false;
}

TEST(LongRunListing, WideNumbersTakeTheBlanksBeforeThem) {
    struct Case {
        const char* what;
        std::vector<std::string> deck;
        std::vector<std::string> lines;   // lines the listing must hold
    };
    const Case cases[] = {
        {"60 days of hourly steps", still_run(3600, 61, 0, 720),
         {sp(50) + "LENGTH OF SIMULATION (NCYC) =     1440 CYCLES", sp(50) + "ENDING TIME (TEND)   = 1440.00 HOURS",
          sp(20) + "END OF  1440 CYCLE SIMULATION"}},
        {"150,000 cycles of a minute", still_run(60, 105, 4, 2500),
         {sp(50) + "LENGTH OF SIMULATION (NCYC) =   150000 CYCLES", sp(50) + "ENDING TIME (TEND)   = 2500.00 HOURS",
          sp(39) + "HYDRAULIC CONDITIONS AT CYCLE 150000      TIME = 2500.00 HOURS",
          sp(19) + "END OF 150000 CYCLE SIMULATION"}},
        {"a short run keeps its lines", still_run(60, 1, 1, 1),
         {sp(50) + "LENGTH OF SIMULATION (NCYC) =       60 CYCLES", sp(50) + "ENDING TIME (TEND)    =   1.00 HOURS",
          sp(40) + "HYDRAULIC CONDITIONS AT CYCLE    60      TIME =    1.00 HOURS",
          sp(20) + "END OF    60 CYCLE SIMULATION"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeckRun out = run_deck(c.deck);
        ASSERT_EQ(out.status, 0) << out.err;
        const auto lines = out.listing_lines();
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(lines, l)) << "missing: [" << l << "]";
        for (const std::string& l : lines) {
            if (l.find("CYCLE") == std::string::npos && l.find("TEND") == std::string::npos) continue;
            EXPECT_EQ(l.find('*'), std::string::npos) << l;
        }
    }
}

}  // namespace
}  // namespace rivnet::test

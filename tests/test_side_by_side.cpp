// Runs own all their state: two decks run at the same time on two threads
// in one process write exactly what each writes when it runs alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace rivnet::test {
namespace {

std::vector<std::string> example(const std::string& rel) {
    return records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/" + rel));
}

TEST(SideBySide, TwoRunsOnTwoThreadsMatchTheirRunsAlone) {
    const auto tide = example("tide-table/TIDETAB.DAT");
    const auto fit = example("fitted-tide/FITTED.DAT");
    ASSERT_FALSE(tide.empty());
    ASSERT_FALSE(fit.empty());

    const DeckRun tide_alone = run_deck(tide);
    const DeckRun fit_alone = run_deck(fit);
    ASSERT_EQ(tide_alone.status, 0) << tide_alone.err;
    ASSERT_EQ(fit_alone.status, 0) << fit_alone.err;

    DeckRun tide_together, fit_together;
    std::thread a([&] { tide_together = run_deck(tide); });
    std::thread b([&] { fit_together = run_deck(fit); });
    a.join();
    b.join();

    EXPECT_EQ(tide_together.status, 0) << tide_together.err;
    EXPECT_EQ(fit_together.status, 0) << fit_together.err;
    EXPECT_EQ(tide_together.listing, tide_alone.listing);
    EXPECT_EQ(tide_together.dump, tide_alone.dump);
    EXPECT_EQ(tide_together.file("SUMRY2.OUT"), tide_alone.file("SUMRY2.OUT"));
    EXPECT_EQ(tide_together.file("RESTART.OUT"), tide_alone.file("RESTART.OUT"));
    EXPECT_EQ(fit_together.listing, fit_alone.listing);
    EXPECT_EQ(fit_together.dump, fit_alone.dump);
    EXPECT_EQ(fit_together.file("RESTART.OUT"), fit_alone.file("RESTART.OUT"));
}

}  // namespace
}  // namespace rivnet::test

// Whole runs of the golden example decks (tests/golden/DECKS) compared byte for byte with their
// stored outputs: the listing, the dump, the restart deck and the summary
// file. Any change to what the program writes shows here first; when the
// change is intended, tests/golden/update.sh rewrites the stored files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace rivnet::test {
namespace {

const std::string SRC = RIVNET_SOURCE_DIR;

// The first record where two files differ, for the failure message.
std::string first_difference(const std::string& got, const std::string& want) {
    const auto a = records(got), b = records(want);
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "<end of file>";
        const std::string y = i < b.size() ? b[i] : "<end of file>";
        if (x != y) return "record " + std::to_string(i + 1) + ":\n  got  [" + x + "]\n  want [" + y + "]";
    }
    return "same records, different bytes (line ends?)";
}

void expect_same(const std::string& what, const std::string& got, const std::string& golden_file) {
    const std::string want = read_file(SRC + "/tests/golden/" + golden_file);
    ASSERT_FALSE(want.empty()) << "missing " << golden_file;
    EXPECT_TRUE(got == want) << what << " differs from tests/golden/" << golden_file << ", "
                             << first_difference(got, want);
}

struct Golden {
    std::string deck;   // under examples/
    std::string name;   // stem of the stored outputs
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.deck; }

// The golden decks, as tests/golden/DECKS lists them (update.sh reads the
// same list).
std::vector<Golden> golden_decks() {
    std::vector<Golden> out;
    std::istringstream list(read_file(SRC + "/tests/golden/DECKS"));
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Golden g;
        if (fields >> g.deck >> g.name) out.push_back(g);
    }
    return out;
}

class GoldenRun : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenRun, WritesExactlyTheStoredFiles) {
    const Golden g = GetParam();
    const DeckRun run = run_deck(records(read_file(SRC + "/examples/" + g.deck)));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string n = g.name;
    expect_same("listing", run.listing, n + ".OUT");
    expect_same("dump", run.dump, n + ".DMP");
    expect_same("restart deck", run.file("RESTART.OUT"), n + ".RST");
    if (std::filesystem::exists(SRC + "/tests/golden/" + n + ".SUM"))
        expect_same("summary file", run.file("SUMRY2.OUT"), n + ".SUM");
    else
        EXPECT_FALSE(run.has("SUMRY2.OUT"));
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenRun,
                         ::testing::ValuesIn(golden_decks()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rivnet::test

// Every refusal of a deck names its file and, where one card is at fault,
// that card's line, also when the cards come from the restart input; and a
// run that completes never leaves a restart deck that no run can read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

const std::string SRC = RIVNET_SOURCE_DIR;

std::vector<std::string> example(const char* name) {
    return records(read_file(SRC + "/examples/restart/" + name));
}

// Deck line `line` (1-based) with `text` written from column `col` on.
struct Edit {
    int line;
    int col;
    std::string text;
};

std::vector<std::string> edited(std::vector<std::string> deck, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        std::string& l = deck[static_cast<std::size_t>(e.line - 1)];
        if (l.size() < static_cast<std::size_t>(e.col - 1 + e.text.size()))
            l.resize(static_cast<std::size_t>(e.col - 1 + e.text.size()), ' ');
        l.replace(static_cast<std::size_t>(e.col - 1), e.text.size(), e.text);
    }
    return deck;
}

struct Place {
    const char* what;
    std::vector<Edit> edits;
    std::string message;   // stderr, after the file name
    bool strict = false;   // refused only by a strict run (otherwise it runs)
};

Options strict_if(bool strict) {
    Options o;
    o.strict = strict;
    return o;
}

void expect_refused(const DeckRun& d, const std::string& file, const std::string& message) {
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, file + message + "\n");
    const std::string words = message.substr(message.find(": ") + 2);
    ASSERT_FALSE(d.listing_lines().empty());
    EXPECT_EQ(d.listing_lines().back(), words);
    EXPECT_FALSE(d.has("RESTART.OUT"));
}

// The first day of the restart example: junction J on line 10 + J, channel
// N on line 23 + N, the variable flow's points on line 43.
TEST(RefusalPlaces, EachNamesTheFileAndTheCardAtFault) {
    const std::vector<Place> cases = {
        {"a junction no channel enters", {{15, 36, std::string(10, ' ')}},
         ", line 15: ERROR. JUNCTION     5 HAS NO CHANNEL ENTERING IT"},
        {"a surface area of zero", {{17, 16, "        0."}},
         ", line 17: ERROR. JUNCTION     7 HAS A SURFACE AREA OF ZERO OR LESS"},
        {"a channel of no length", {{32, 6, "        0."}},
         ", line 32: ERROR. CHANNEL     9 HAS A LENGTH OF ZERO OR LESS"},
        {"a negative width", {{26, 16, "       -1."}},
         ", line 26: ERROR. CHANNEL     3 HAS A WIDTH OF ZERO OR LESS"},
        {"a depth of zero", {{34, 26, "        0."}},
         ", line 34: ERROR. CHANNEL    11 HAS A DEPTH OF ZERO OR LESS"},
        {"a variable flow ending at the start", {{43, 1, "   0.  0 0     -5.00   1.  0 0    -35.00"}},
         ", line 43: ERROR. VARIABLE FLOW     1 ENDS AT CYCLE 0 OR BEFORE; ITS TABLE CANNOT REPEAT"},
        {"more junctions than the capacity", {{4, 1, "  201"}},
         ", line 4: ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY"},
        // Values the restart deck holds only in another form than its card's:
        // refused when strict.
        {"a surface area of 1e10", {{12, 16, "   1.0E10 "}},
         ", line 12: ERROR. JUNCTION     2: THE SURFACE AREA DOES NOT FIT COLUMNS 16-25 (F10.0) OF THE RESTART "
         "DECK", true},
        {"a base elevation of 1e10", {{14, 26, "   1.0E10 "}},
         ", line 14: ERROR. JUNCTION     4: THE BASE ELEVATION DOES NOT FIT COLUMNS 26-35 (F10.2) OF THE RESTART "
         "DECK", true},
        {"a channel length of 9999999999 m", {{24, 6, "9999999999"}},
         ", line 24: ERROR. CHANNEL     1: THE LENGTH DOES NOT FIT COLUMNS 6-15 (F10.0) OF THE RESTART DECK", true},
        {"a width of 1e10", {{25, 16, "   1.0E+10"}},
         ", line 25: ERROR. CHANNEL     2: THE WIDTH DOES NOT FIT COLUMNS 16-25 (F10.0) OF THE RESTART DECK", true},
        {"a direction of 1e10", {{28, 36, "     1E+10"}},
         ", line 28: ERROR. CHANNEL     5: THE DIRECTION DOES NOT FIT COLUMNS 36-45 (F10.0) OF THE RESTART DECK", true},
        {"a roughness of 1e7", {{29, 46, "  1.0E+07 "}},
         ", line 29: ERROR. CHANNEL     6: THE ROUGHNESS DOES NOT FIT COLUMNS 46-55 (F10.3) OF THE RESTART DECK", true},
    };
    for (const Place& c : cases) {
        SCOPED_TRACE(c.what);
        const DeckRun d = run_deck(edited(example("RUN1.DAT"), c.edits), {}, strict_if(c.strict));
        expect_refused(d, (d.dir / "DECK.DAT").string(), c.message);
    }
}

TEST(RefusalPlaces, CardsFromTheRestartInputNameIt) {
    const DeckRun first = run_deck(example("RUN1.DAT"));
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> restart = records(first.file("RESTART.OUT"));
    ASSERT_EQ(restart.size(), 27u);
    struct Case {
        const char* what;
        Edit edit;   // on the restart input: junction J on record 3 + J, channel N on 15 + N
        std::string message;
        bool strict = false;
    };
    const std::vector<Case> cases = {
        {"a surface area of zero", {6, 16, "        0."},
         ", line 6: ERROR. JUNCTION     3 HAS A SURFACE AREA OF ZERO OR LESS"},
        {"a channel of no length", {20, 6, "       -5."},
         ", line 20: ERROR. CHANNEL     5 HAS A LENGTH OF ZERO OR LESS"},
        {"a width of 1e10", {21, 16, "   1.0E+10"},
         ", line 21: ERROR. CHANNEL     6: THE WIDTH DOES NOT FIT COLUMNS 16-25 (F10.0) OF THE RESTART DECK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("rtplace");
        std::string text;
        for (const auto& l : edited(restart, {c.edit})) text += l + "\r\n";
        write_file(dir / "RESTART.INP", text);
        const DeckRun d = run_deck(example("RUN2.DAT"), dir, strict_if(c.strict));
        expect_refused(d, (dir / "RESTART.INP").string(), c.message);
    }
}

}  // namespace
}  // namespace rivnet::test

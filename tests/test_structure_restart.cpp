// The restart deck of a model run with structures: its channel records hold
// the structures' stubs, which a card deck would run as channels. The deck
// is marked in its third record, and a card deck that restarts from it is
// refused with the file, the line and the columns; a model without links
// writes the deck as a card deck does (columns 16-80 of the third record
// blank), and the model continues from the marked deck through [initial].
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "deck_builder.h"
#include "harness.h"
#include "restart/restart.h"
#include "rivnet/simulation.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::test;

namespace {

const std::string SRC = RIVNET_SOURCE_DIR;

SimulationOptions model_options(const fs::path& dir) {
    SimulationOptions o;
    o.work_dir = dir.string();
    o.quiet = true;
    o.message_file = SRC + "/engine/RIVMES.DAT";
    return o;
}

std::string model(const std::string& link, const std::string& initial = "", const std::string& channel = "") {
    return "title = \"restart of links\"\n[run]\nstep = 60\ncycles = 60\nstart = [1, 0, 0]\n"
           "[output]\nprint_start = 100000\nprint_interval = 100000\n" + initial +
           "[network]\njunctions = [ { id = \"sea\", head = 1.0 }, { id = \"A\", head = 1.0, surface = 50000 },"
           " { id = \"B\", head = 0.2, surface = 50000 } ]\n"
           "channels = [ { id = \"SA\", from = \"sea\", to = \"A\", length = 2000, width = 100, bed = -3, manning = 0.03 }" + channel + " ]\n"
           "[[boundaries]]\ntype = \"level\"\njunction = \"sea\"\nlevel = 1.0\n" + link;
}

const std::string WEIR = "[[structures]]\nid = \"W\"\nfrom = \"A\"\nto = \"B\"\ntype = \"weir\"\ncrest = 0.0\nwidth = 10\n";
const std::string CHANNEL = ", { id = \"AB\", from = \"A\", to = \"B\", length = 1000, width = 10, bed = -1, manning = 0.03 }";

std::string third_record(const fs::path& deck) {
    std::ifstream in(deck);
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

TEST(StructureRestart, ADeckRestartFromARunWithStructuresIsRefused) {
    const fs::path d = fresh_dir("structure-restart");
    write_file(d / "m.toml", model(WEIR));
    Simulation sim = Simulation::open((d / "m.toml").string(), model_options(d));
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    const std::string rec = third_record(d / "RESTART.OUT");
    ASSERT_GE(rec.size(), 40 + RESTART_LINKS_MARK.size()) << rec;
    EXPECT_EQ(rec.substr(0, 15), "   1.00000   60");
    EXPECT_EQ(rec.substr(15, 25), std::string(25, ' '));
    EXPECT_EQ(rec.substr(40), RESTART_LINKS_MARK);

    // A card deck restarting from it.
    Deck deck;
    deck.ctl = control(3, 2, 12, 60, 11, 1, 0, 0, 1, 1, 0);
    deck.junctions.clear();
    deck.channels.clear();
    deck.forcing = tide_and_wind();
    Options opt;
    opt.restart_from = (d / "RESTART.OUT").string();
    const DeckRun r = run_deck(deck.lines(), fresh_dir("structure-restart-deck"), opt);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the restart input " + opt.restart_from + ", line 3, columns 41-73: this restart deck was "
                         "written by a model run with structures"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') <= 1, true) << r.err;

    // The model itself continues from it: its heads, to the deck's four decimals.
    const fs::path d2 = fresh_dir("structure-restart-model");
    fs::copy_file(d / "RESTART.OUT", d2 / "FIRST.DEK");
    write_file(d2 / "m.toml", model(WEIR, "[initial]\nfrom = \"FIRST.DEK\"\n"));
    Simulation next = Simulation::open((d2 / "m.toml").string(), model_options(d2));
    ASSERT_NE(next.status(), RunStatus::Stopped) << next.result().message;
    for (std::size_t j = 0; j < sim.heads().size(); ++j) EXPECT_NEAR(next.heads()[j], sim.heads()[j], 1e-4) << j;
}

TEST(StructureRestart, AModelWithoutLinksWritesTheDeckAsACardDeckDoes) {
    const fs::path d = fresh_dir("structure-restart-none");
    write_file(d / "m.toml", model("", "", CHANNEL));
    Simulation sim = Simulation::open((d / "m.toml").string(), model_options(d));
    sim.run();
    ASSERT_EQ(sim.result().status, RunStatus::Completed) << sim.result().message;
    const std::string rec = third_record(d / "RESTART.OUT");
    EXPECT_EQ(rec.find_last_not_of(' ') + 1, 15u) << rec;
}

}  // namespace

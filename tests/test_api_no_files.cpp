// A simulation that writes none of its own files (write_files = false, what
// an ensemble's members do) computes exactly what one that writes them
// computes: every cycle's state bit for bit, the balance, the result, and a
// stop's message; and it leaves none of the listing, the dump, SCRATCH.TMP,
// SUMRY2.OUT, NAME.BAL and RESTART.OUT behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "rivnet/simulation.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLES = fs::path(RIVNET_SOURCE_DIR) / "examples";

// The bits of every state table after every cycle, folded into one digest
// a cycle (FNV-1a), and the end's tables whole.
struct Trace {
    std::vector<std::uint64_t> cycles;
    std::vector<std::vector<float>> final_state;
    std::vector<double> balance;
    RunResult result;
};

std::uint64_t fold(std::uint64_t h, const std::vector<float>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (std::size_t i = 0; i < v.size() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<std::vector<float>> state_of(const Simulation& s) {
    return {s.heads(), s.volumes(), s.velocities(), s.flows(), s.areas(), s.depths()};
}

Trace run_traced(const fs::path& deck, const fs::path& dir, bool files, long stop_after = -1) {
    fs::copy_file(deck, dir / deck.filename(), fs::copy_options::overwrite_existing);
    SimulationOptions opt;
    opt.work_dir = dir.string();
    opt.write_files = files;
    Simulation sim = Simulation::open((dir / deck.filename()).string(), opt);
    Trace t;
    sim.on_cycle([&t](const Simulation& s) {
        std::uint64_t h = 1469598103934665603ull;
        for (const auto& table : state_of(s)) h = fold(h, table);
        t.cycles.push_back(h);
    });
    if (stop_after >= 0) {
        sim.step(stop_after);
        sim.interrupt(15);
    }
    sim.run();
    t.result = sim.result();
    t.final_state = state_of(sim);
    const Balance b = sim.balance();
    t.balance = {b.initial_storage, b.final_storage, b.constant_inflow, b.variable_inflow, b.volume_moved, b.error};
    return t;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<std::string> own_files(const fs::path& dir, const std::string& stem) {
    std::vector<std::string> found;
    for (const std::string name : {stem + ".OUT", stem + ".DMP", stem + ".BAL", std::string("SCRATCH.TMP"),
                                   std::string("SUMRY2.OUT"), std::string("RESTART.OUT")})
        if (fs::exists(dir / name)) found.push_back(name);
    return found;
}

struct Case {
    const char* deck;        // under examples/
    const char* restart_in;  // a restart input written by this deck first ("" = none)
    long stop_after;         // interrupted after this many cycles (-1 = runs to its end)
};

// The decks print, write binary (TIDETAB) and text (ESTUARY, RUN1) summary
// files and a restart run (RUN2 from RUN1's deck); one is stopped mid-run.
const Case CASES[] = {
    {"tide-table/TIDETAB.DAT", "", -1},
    {"fitted-tide/FITTED.DAT", "", -1},
    {"estuary/ESTUARY.DAT", "", -1},
    {"restart/RUN1.DAT", "", -1},
    {"restart/RUN2.DAT", "restart/RUN1.DAT", -1},
    {"estuary/ESTUARY.DAT", "", 1234},
};

TEST(RunWithoutFiles, EveryCycleBitForBitAsWithItsFiles) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.deck) + (c.stop_after >= 0 ? " (interrupted)" : ""));
        const fs::path deck = EXAMPLES / c.deck;
        const std::string stem = deck.stem().string();
        const fs::path with = fresh_dir("nofiles-with"), without = fresh_dir("nofiles-without");
        if (*c.restart_in) {
            const fs::path first = fresh_dir("nofiles-first");
            const Trace t = run_traced(EXAMPLES / c.restart_in, first, true);
            ASSERT_EQ(t.result.status, RunStatus::Completed) << t.result.message;
            fs::copy_file(first / "RESTART.OUT", with / "RESTART.INP");
            fs::copy_file(first / "RESTART.OUT", without / "RESTART.INP");
        }
        const Trace a = run_traced(deck, with, true, c.stop_after);
        const Trace b = run_traced(deck, without, false, c.stop_after);
        ASSERT_EQ(a.result.status, c.stop_after >= 0 ? RunStatus::Stopped : RunStatus::Completed)
            << a.result.message;
        EXPECT_EQ(b.result.status, a.result.status);
        EXPECT_EQ(b.result.exit_code, a.result.exit_code);
        EXPECT_EQ(b.result.message, a.result.message);
        EXPECT_EQ(b.result.cycle, a.result.cycle);
        ASSERT_GT(a.cycles.size(), 100u);
        EXPECT_EQ(b.cycles, a.cycles);   // the state after every cycle
        for (std::size_t k = 0; k < a.final_state.size(); ++k)
            EXPECT_EQ(std::memcmp(a.final_state[k].data(), b.final_state[k].data(),
                                  a.final_state[k].size() * sizeof(float)), 0) << "table " << k;
        EXPECT_TRUE(same_bits(a.balance, b.balance));

        const std::vector<std::string> written = own_files(with, stem);
        EXPECT_GE(written.size(), 4u);   // listing, dump, balance, scratch (and what the deck asks for)
        EXPECT_EQ(own_files(without, stem), std::vector<std::string>{});
    }
}

// A snapshot of a run without files restores and runs on to the same end.
TEST(RunWithoutFiles, SnapshotAndRestore) {
    const fs::path deck = EXAMPLES / "estuary" / "ESTUARY.DAT";
    const fs::path dir = fresh_dir("nofiles-snapshot");
    const Trace straight = run_traced(deck, fresh_dir("nofiles-straight"), false);
    fs::copy_file(deck, dir / "ESTUARY.DAT");
    SimulationOptions opt;
    opt.work_dir = dir.string();
    opt.write_files = false;
    Simulation sim = Simulation::open((dir / "ESTUARY.DAT").string(), opt);
    sim.step(1234);   // past printouts and summary points
    const auto snap = sim.snapshot();
    sim.step(1500);
    sim.restore(*snap);
    EXPECT_EQ(sim.cycle(), 1234);
    sim.run();
    ASSERT_EQ(sim.status(), RunStatus::Completed) << sim.result().message;
    EXPECT_EQ(state_of(sim), straight.final_state);
    EXPECT_EQ(own_files(dir, "ESTUARY"), std::vector<std::string>{});
}

}  // namespace
}  // namespace rivnet::test

// The engine API: stepping, snapshots, observers and side-by-side runs must
// give exactly what one straight run gives, bit for bit and byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "harness.h"
#include "rivnet/simulation.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

const fs::path ESTUARY_DECK = fs::path(RIVNET_SOURCE_DIR) / "examples" / "estuary" / "ESTUARY.DAT";

// The files a run leaves in its folder, by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
    return out;
}

Simulation open_estuary(const fs::path& dir) {
    fs::copy_file(ESTUARY_DECK, dir / "ESTUARY.DAT", fs::copy_options::overwrite_existing);
    SimulationOptions opt;
    opt.work_dir = dir.string();
    return Simulation::open((dir / "ESTUARY.DAT").string(), opt);
}

// Every real of the state tables compared as bits.
void expect_same_state(const Simulation& a, const Simulation& b) {
    auto same = [](std::span<const float> x, std::span<const float> y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size_bytes()) == 0;
    };
    EXPECT_EQ(a.cycle(), b.cycle());
    EXPECT_EQ(std::memcmp(&a.state().TIME, &b.state().TIME, sizeof(float)), 0);
    EXPECT_TRUE(same(a.heads(), b.heads()));
    EXPECT_TRUE(same(a.volumes(), b.volumes()));
    EXPECT_TRUE(same(a.velocities(), b.velocities()));
    EXPECT_TRUE(same(a.flows(), b.flows()));
    EXPECT_TRUE(same(a.areas(), b.areas()));
    EXPECT_TRUE(same(a.depths(), b.depths()));
}

TEST(EngineApi, SteppingInPiecesEqualsOneRun) {
    const fs::path d1 = fresh_dir("api-whole"), d2 = fresh_dir("api-steps");
    Simulation whole = open_estuary(d1);
    Simulation steps = open_estuary(d2);
    ASSERT_EQ(whole.status(), RunStatus::Running) << whole.result().message;
    const int n = (whole.last_cycle() - whole.first_cycle() + 1) / 10;
    ASSERT_GT(n, 0);
    whole.step(10L * n);
    for (int i = 0; i < 10; ++i) {
        steps.step(n);
        EXPECT_EQ(steps.cycle(), whole.first_cycle() - 1 + (i + 1) * n);
    }
    expect_same_state(whole, steps);
    whole.run();
    steps.run();
    EXPECT_EQ(whole.status(), RunStatus::Completed);
    EXPECT_EQ(steps.status(), RunStatus::Completed);
    auto f1 = files_of(d1), f2 = files_of(d2);
    EXPECT_EQ(f1, f2);
    EXPECT_TRUE(f1.count("RESTART.OUT"));
}

TEST(EngineApi, RestoredSnapshotRunsToTheSameFiles) {
    const fs::path d1 = fresh_dir("api-straight"), d2 = fresh_dir("api-restored");
    Simulation straight = open_estuary(d1);
    straight.run();
    ASSERT_EQ(straight.status(), RunStatus::Completed) << straight.result().message;

    Simulation sim = open_estuary(d2);
    sim.step(1234);   // past printouts and summary points
    const auto snap = sim.snapshot();
    const State at_snapshot = sim.state();
    sim.step(1500);   // run on, writing more of every file
    sim.restore(*snap);
    EXPECT_EQ(sim.cycle(), 1234);
    EXPECT_EQ(std::memcmp(sim.heads().data(), at_snapshot.HEAD + 1, sim.heads().size_bytes()), 0);
    sim.run();
    ASSERT_EQ(sim.status(), RunStatus::Completed) << sim.result().message;
    EXPECT_EQ(files_of(d1), files_of(d2));
}

TEST(EngineApi, TwoSimulationsInTwoThreadsGiveWhatEachGivesAlone) {
    const fs::path alone = fresh_dir("api-alone"), t1 = fresh_dir("api-t1"), t2 = fresh_dir("api-t2");
    {
        Simulation sim = open_estuary(alone);
        sim.run();
        ASSERT_EQ(sim.status(), RunStatus::Completed);
    }
    std::thread a([&] { Simulation s = open_estuary(t1); s.run(); });
    std::thread b([&] { Simulation s = open_estuary(t2); s.run(); });
    a.join();
    b.join();
    const auto want = files_of(alone);
    EXPECT_EQ(files_of(t1), want);
    EXPECT_EQ(files_of(t2), want);
}

TEST(EngineApi, ObserversSeeEveryCycleAndTheEnd) {
    Simulation sim = open_estuary(fresh_dir("api-obs"));
    std::vector<int> cycles;
    int ends = 0;
    const int id = sim.on_cycle([&](const Simulation& s) { cycles.push_back(s.cycle()); });
    sim.on_end([&](const Simulation&, const RunResult& r) {
        ++ends;
        EXPECT_EQ(r.status, RunStatus::Completed);
    });
    sim.step(5);
    EXPECT_EQ(cycles, (std::vector<int>{1, 2, 3, 4, 5}));
    sim.remove_observer(id);
    sim.run();
    EXPECT_EQ(cycles.size(), 5u);
    EXPECT_EQ(ends, 1);
}

TEST(EngineApi, AStopIsAResultNotAnExit) {
    const fs::path dir = fresh_dir("api-stop");
    SimulationOptions opt;
    opt.work_dir = dir.string();
    Simulation missing = Simulation::open((dir / "NOSUCH.DAT").string(), opt);
    EXPECT_EQ(missing.status(), RunStatus::Stopped);
    EXPECT_EQ(missing.result().exit_code, 2);
    EXPECT_NE(missing.result().message.find("NOSUCH.DAT"), std::string::npos);

    // A step far too long for the channels reaches the velocity limit.
    std::string deck = read_file(ESTUARY_DECK);
    const std::string card = "   40   44 4800  90.";
    ASSERT_NE(deck.find(card), std::string::npos);
    deck.replace(deck.find(card), card.size(), "   40   44 4800 900.");
    Simulation fast = Simulation::from_text(deck, "FAST.DAT", opt);
    ASSERT_EQ(fast.status(), RunStatus::Running) << fast.result().message;
    fast.run();
    EXPECT_EQ(fast.status(), RunStatus::Stopped);
    EXPECT_EQ(fast.result().exit_code, 3);
    EXPECT_GT(fast.result().cycle, 0);
    EXPECT_FALSE(fs::exists(dir / "RESTART.OUT"));
}

// interrupt(), from an observer as from another thread, stops the run at
// the end of the cycle: the system's line on the listing, no restart deck.
TEST(EngineApi, InterruptStopsAtTheEndOfTheCycle) {
    const fs::path dir = fresh_dir("api-interrupt");
    Simulation sim = open_estuary(dir);
    sim.on_cycle([](const Simulation& s) {
        if (s.cycle() == 130) const_cast<Simulation&>(s).interrupt(15);
    });
    sim.run();
    EXPECT_EQ(sim.status(), RunStatus::Stopped);
    EXPECT_EQ(sim.result().exit_code, 143);
    EXPECT_EQ(sim.result().cycle, 130);
    EXPECT_EQ(sim.result().message, "RUN INTERRUPTED BY SIGNAL 15 AFTER CYCLE    130 .  EXECUTION TERMINATED.");
    const auto lines = records(read_file(dir / "ESTUARY.OUT"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "          RUN INTERRUPTED BY SIGNAL 15 AFTER CYCLE    130 .  EXECUTION TERMINATED.");
    EXPECT_FALSE(fs::exists(dir / "RESTART.OUT"));
}

TEST(EngineApi, SettersChangeTheRunAndRefuseBadValues) {
    Simulation base = open_estuary(fresh_dir("api-base"));
    Simulation rough = open_estuary(fresh_dir("api-rough"));
    for (int n = 1; n <= rough.channels(); ++n) rough.set_roughness(n, rough.roughness()[n - 1] * 1.5f);
    base.step(500);
    rough.step(500);
    EXPECT_NE(std::memcmp(base.heads().data(), rough.heads().data(), base.heads().size_bytes()), 0);

    EXPECT_THROW(rough.set_roughness(0, 0.03f), std::invalid_argument);
    EXPECT_THROW(rough.set_roughness(1, -0.03f), std::invalid_argument);
    EXPECT_THROW(rough.set_constant_flow(99, 1.0f), std::invalid_argument);
    EXPECT_THROW(rough.set_boundary_harmonic(1, 4, 1.0f, 0.0f), std::invalid_argument);
}

TEST(EngineApi, RestartDeckAtAnyCycleHoldsThatCycle) {
    const fs::path dir = fresh_dir("api-rst");
    Simulation sim = open_estuary(dir);
    sim.step(2400);
    sim.write_restart((dir / "MID.RST").string());
    const auto lines = records(read_file(dir / "MID.RST"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(10), " 2400");   // record 3: hours, then the cycle
    EXPECT_EQ(lines.size(), 3u + static_cast<std::size_t>(sim.junctions() + sim.channels()));
}

// A temporary that a killed writer left beside a restart deck (no writer
// holds it) goes when the deck is next written there; one that a live
// writer holds stays.
TEST(EngineApi, RestartDeckWrittenAgainRemovesWhatAKilledWriterLeft) {
    const fs::path dir = fresh_dir("api-rst-stale");
    Simulation sim = open_estuary(dir);
    sim.step(10);
    const fs::path stale = dir / "MID.RST.Ab3dE6gH.tmp", live = dir / "MID.RST.Zz9yX8wV.tmp";
    write_file(stale, "  title\r\n");
    write_file(live, "  title\r\n");
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    sim.write_restart((dir / "MID.RST").string());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    ::close(held);
    EXPECT_EQ(records(read_file(dir / "MID.RST"))[2].substr(10), "   10");
}

}  // namespace
}  // namespace rivnet::test

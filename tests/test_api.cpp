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
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "run/run.h"
#include "engine/work_lock.h"
#include "frontend/batch.h"
#include "harness.h"
#include "rivnet/simulation.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

// The deck is read in place from the source tree. Tests copy it or edit its text in memory, so no
// run writes beside the original.
const fs::path ESTUARY_DECK = fs::path(RIVNET_SOURCE_DIR) / "examples" / "estuary" / "ESTUARY.DAT";

// The files a run leaves in its folder, by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    // Comparing two of these maps checks names and bytes together, so a missing or extra file
    // fails just as a changed one does. Subfolders are not entered.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
    return out;
}

// Each simulation gets its own copy under the same deck name, so the output of two runs can be
// compared file by file. The folder must exist already, as fresh_dir() ensures.
Simulation open_estuary(const fs::path& dir) {
    fs::copy_file(ESTUARY_DECK, dir / "ESTUARY.DAT", fs::copy_options::overwrite_existing);
    SimulationOptions opt;
    opt.work_dir = dir.string();
    return Simulation::open((dir / "ESTUARY.DAT").string(), opt);
}

// Every real of the state tables compared as bits.
void expect_same_state(const Simulation& a, const Simulation& b) {
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    EXPECT_EQ(a.cycle(), b.cycle());
    const float ta = a.time(), tb = b.time();
    EXPECT_EQ(std::memcmp(&ta, &tb, sizeof(float)), 0);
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
    // Integer division: 4800 cycles give pieces of 480, and up to 9 cycles can be left over for
    // run() below.
    const int n = (whole.last_cycle() - whole.first_cycle() + 1) / 10;
    ASSERT_GT(n, 0);
    whole.step(10L * n);
    for (int i = 0; i < 10; ++i) {
        steps.step(n);
        // The cycle number is that of the last cycle done: with a first cycle of 1 and n = 480,
        // the pieces end at 480, 960 and so on.
        EXPECT_EQ(steps.cycle(), whole.first_cycle() - 1 + (i + 1) * n);
    }
    // Compared before the runs are finished, so a difference in the state shows up here and not
    // only in the files.
    expect_same_state(whole, steps);
    whole.run();
    steps.run();
    EXPECT_EQ(whole.status(), RunStatus::Completed);
    EXPECT_EQ(steps.status(), RunStatus::Completed);
    auto f1 = files_of(d1), f2 = files_of(d2);
    EXPECT_EQ(f1, f2);
    // The maps are equal by now, but that would also hold if neither run had written a restart
    // deck.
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
    const std::vector<float> at_snapshot = sim.heads();
    sim.step(1500);   // run on, writing more of every file
    sim.restore(*snap);
    EXPECT_EQ(sim.cycle(), 1234);
    EXPECT_EQ(sim.heads(), at_snapshot);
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
    // Opening happens inside the threads too, so set-up as well as stepping may overlap. How each
    // run went is judged afterwards from its files.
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
    // The observer is called after a cycle is done, so the starting state, cycle 0, is not
    // reported.
    EXPECT_EQ(cycles, (std::vector<int>{1, 2, 3, 4, 5}));
    sim.remove_observer(id);
    sim.run();
    // Still the five from before: the removed observer saw nothing of run(), while the end
    // observer stayed registered.
    EXPECT_EQ(cycles.size(), 5u);
    EXPECT_EQ(ends, 1);
}

// Observers may change the list they are called from: one removes itself at
// cycle 5, another adds a third at cycle 3 (first called at cycle 4) and
// removes it at cycle 7; every other observer goes on being called.
TEST(EngineApi, ObserversAddAndRemoveThemselvesFromTheirCalls) {
    Simulation sim = open_estuary(fresh_dir("api-self"));
    std::vector<int> self_seen, added_seen, steady_seen;
    int self_id = 0, added_id = 0;
    self_id = sim.on_cycle([&](const Simulation& s) {
        self_seen.push_back(s.cycle());
        if (s.cycle() == 5) sim.remove_observer(self_id);
    });
    sim.on_cycle([&](const Simulation& s) {
        if (s.cycle() == 3)
            added_id = sim.on_cycle([&](const Simulation& x) { added_seen.push_back(x.cycle()); });
        if (s.cycle() == 7) sim.remove_observer(added_id);
    });
    sim.on_cycle([&](const Simulation& s) { steady_seen.push_back(s.cycle()); });
    sim.step(10);
    EXPECT_EQ(self_seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(added_seen, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(steady_seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(sim.status(), RunStatus::Running);
    // Stepping from inside an observer is refused; the run goes on.
    std::string refused;
    int inner = 0;
    inner = sim.on_cycle([&](const Simulation&) {
        try {
            sim.step(1);
        } catch (const std::logic_error& e) {
            refused = e.what();
        }
        sim.remove_observer(inner);
    });
    sim.step(1);
    EXPECT_NE(refused.find("inside an observer"), std::string::npos) << refused;
    EXPECT_EQ(sim.cycle(), 11);
    // An end observer that removes itself is called once.
    int ends = 0, end_id = 0;
    end_id = sim.on_end([&](const Simulation&, const RunResult&) {
        ++ends;
        sim.remove_observer(end_id);
    });
    EXPECT_EQ(sim.run().status, RunStatus::Completed);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(steady_seen.size(), static_cast<std::size_t>(sim.last_cycle()));
}

// A snapshot restores only into the simulation it was taken of: another
// simulation, of another deck or of the same deck elsewhere, refuses it and
// goes on untouched.
TEST(EngineApi, ASnapshotOfAnotherSimulationIsRefused) {
    Simulation a = open_estuary(fresh_dir("api-snap-a"));
    Simulation b = open_estuary(fresh_dir("api-snap-b"));
    const fs::path fitted_dir = fresh_dir("api-snap-c");
    fs::copy_file(fs::path(RIVNET_SOURCE_DIR) / "examples" / "fitted-tide" / "FITTED.DAT", fitted_dir / "FITTED.DAT");
    SimulationOptions opt;
    opt.work_dir = fitted_dir.string();
    Simulation c = Simulation::open((fitted_dir / "FITTED.DAT").string(), opt);
    ASSERT_EQ(c.status(), RunStatus::Running) << c.result().message;
    a.step(100);
    b.step(50);
    c.step(20);
    const auto snap = a.snapshot();
    const std::vector<float> b_heads = b.heads(), c_heads = c.heads();
    for (Simulation* other : {&b, &c}) {
        try {
            other->restore(*snap);
            ADD_FAILURE() << "a snapshot of another simulation was restored";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("another simulation"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(b.cycle(), 50);
    EXPECT_EQ(b.heads(), b_heads);
    EXPECT_EQ(c.cycle(), 20);
    EXPECT_EQ(c.heads(), c_heads);
    b.run();
    c.run();
    EXPECT_EQ(b.status(), RunStatus::Completed) << b.result().message;
    EXPECT_EQ(c.status(), RunStatus::Completed) << c.result().message;
}

// A second thread's call while the first steps is refused, and the run
// goes on as if it had not come: its files are a straight run's.
TEST(EngineApi, ASecondThreadsCallIsRefusedWhileTheFirstSteps) {
    const fs::path alone = fresh_dir("api-busy-alone"), dir = fresh_dir("api-busy");
    Simulation straight = open_estuary(alone);
    straight.run();
    Simulation sim = open_estuary(dir);
    std::atomic<bool> inside{false}, tried{false};
    sim.on_cycle([&](const Simulation& s) {
        if (s.cycle() != 100) return;
        inside = true;
        while (!tried) std::this_thread::yield();   // the other thread has made its calls
    });
    std::vector<std::string> refusals;
    std::thread other([&] {
        while (!inside) std::this_thread::yield();
        auto refused = [&](auto call) {
            try {
                call();
            } catch (const std::logic_error& e) {
                refusals.push_back(e.what());
            }
        };
        refused([&] { sim.step(10); });
        refused([&] { (void)sim.heads(); });
        refused([&] { sim.set_roughness(1, 0.05f); });
        refused([&] { (void)sim.snapshot(); });
        tried = true;
    });
    sim.run();
    other.join();
    ASSERT_EQ(refusals.size(), 4u);
    for (const auto& r : refusals) EXPECT_NE(r.find("in use by another thread"), std::string::npos) << r;
    ASSERT_EQ(sim.status(), RunStatus::Completed) << sim.result().message;
    EXPECT_EQ(files_of(dir), files_of(alone));
}

// The working folder takes one run at a time, for the API as for the
// command line: a second simulation in a folder that is taken stops at once
// with the command line's status and words; in two folders both complete,
// each with its own files; once a run has ended its folder is free.
TEST(EngineApi, OneSimulationPerWorkingFolder) {
    const fs::path shared = fresh_dir("api-lock");
    Simulation first = open_estuary(shared);
    ASSERT_EQ(first.status(), RunStatus::Running) << first.result().message;
    Simulation second = open_estuary(shared);
    EXPECT_EQ(second.status(), RunStatus::Stopped);
    EXPECT_EQ(second.result().exit_code, static_cast<int>(Exit::Busy));
    // The command line in the same folder says the same.
    Options opt;
    opt.quiet = true;
    opt.deck = (shared / "ESTUARY.DAT").string();
    opt.work_dir = shared.string();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_batch(opt, nullptr, nullptr, err), static_cast<int>(Exit::Busy));
    std::fflush(err);
    std::rewind(err);
    char line[1024] = {};
    ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
    std::fclose(err);
    EXPECT_EQ(second.result().message + "\n", std::string(line));
    EXPECT_NE(second.result().message.find("is in use by another run"), std::string::npos) << second.result().message;
    EXPECT_FALSE(fs::exists(shared / "SUMRY2.OUT.tmp"));
    first.run();
    ASSERT_EQ(first.status(), RunStatus::Completed) << first.result().message;
    EXPECT_FALSE(fs::exists(shared / WorkLock::FILE_NAME));
    Simulation third = open_estuary(shared);
    EXPECT_EQ(third.run().status, RunStatus::Completed) << third.result().message;

    const fs::path a = fresh_dir("api-lock-a"), b = fresh_dir("api-lock-b");
    Simulation sa = open_estuary(a), sb = open_estuary(b);
    sa.step(1000);
    sb.run();
    sa.run();
    ASSERT_EQ(sa.status(), RunStatus::Completed) << sa.result().message;
    ASSERT_EQ(sb.status(), RunStatus::Completed) << sb.result().message;
    EXPECT_EQ(files_of(a), files_of(b));
    EXPECT_EQ(files_of(a), files_of(shared));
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
    // The first four fields, five columns each: 40 junctions, 44 channels, 4800 cycles and a 90 s
    // step. The replacement has the same width, so the fields after it keep their columns.
    const std::string card = "   40   44 4800  90.";
    ASSERT_NE(deck.find(card), std::string::npos);
    deck.replace(deck.find(card), card.size(), "   40   44 4800 900.");
    Simulation fast = Simulation::from_text(deck, "FAST.DAT", opt);
    ASSERT_EQ(fast.status(), RunStatus::Running) << fast.result().message;
    fast.run();
    EXPECT_EQ(fast.status(), RunStatus::Stopped);
    EXPECT_EQ(fast.result().exit_code, 3);
    // A cycle above 0 shows that the stop came during the stepping and not in the set-up.
    EXPECT_GT(fast.result().cycle, 0);
    EXPECT_FALSE(fs::exists(dir / "RESTART.OUT"));
}

// interrupt(), from an observer as from another thread, stops the run at
// the end of the cycle: the system's line on the listing, no restart deck.
TEST(EngineApi, InterruptStopsAtTheEndOfTheCycle) {
    const fs::path dir = fresh_dir("api-interrupt");
    Simulation sim = open_estuary(dir);
    sim.on_cycle([](const Simulation& s) {
        // Observers get a const reference; the cast is legal because sim itself is not const.
        if (s.cycle() == 130) const_cast<Simulation&>(s).interrupt(15);
    });
    sim.run();
    EXPECT_EQ(sim.status(), RunStatus::Stopped);
    // 128 plus the signal number: 128 + 15 = 143.
    EXPECT_EQ(sim.result().exit_code, 143);
    EXPECT_EQ(sim.result().cycle, 130);
    EXPECT_EQ(sim.result().message, "RUN INTERRUPTED BY SIGNAL 15 AFTER CYCLE    130 .  EXECUTION TERMINATED.");
    const auto lines = records(read_file(dir / "ESTUARY.OUT"));
    ASSERT_FALSE(lines.empty());
    // The listing carries the same message behind ten blanks, as its last record.
    EXPECT_EQ(lines.back(), "          RUN INTERRUPTED BY SIGNAL 15 AFTER CYCLE    130 .  EXECUTION TERMINATED.");
    EXPECT_FALSE(fs::exists(dir / "RESTART.OUT"));
}

TEST(EngineApi, SettersChangeTheRunAndRefuseBadValues) {
    Simulation base = open_estuary(fresh_dir("api-base"));
    Simulation rough = open_estuary(fresh_dir("api-rough"));
    for (int n = 1; n <= rough.channels(); ++n) rough.set_roughness(n, rough.roughness()[n - 1] * 1.5f);
    base.step(500);
    rough.step(500);
    EXPECT_NE(base.heads(), rough.heads());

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
    // Three leading records, then one for each junction and channel: 3 + 40 + 44 = 87 for this
    // deck.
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

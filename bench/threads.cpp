// Many runs at once: N threads, each running the same deck through the
// C++ API in a work folder of its own, for N = 1, 2, 4, 8 (or the counts
// given). Prints, for each N, the wall time from the common start to the
// last run's end, the aggregate channel-steps per second, and the
// efficiency against N times the one-thread rate.
//
//     threads [--capacity C] DECK BASEDIR [N ...]
//
// --capacity C runs each with room for C junctions and C channels (as the
// program's --max-junctions C --max-channels C), for a deck above the
// default capacity of 200.
//
// Output, one line per N: N seconds channel-steps/s efficiency.
// Every run must complete; a run that does not is reported and the program
// exits with status 1.
#include <rivnet/simulation.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    bool ok = false;
    double steps = 0;   // cycles x channels
};

// One run, after every thread of its group has been released together.
Outcome one_run(const std::string& deck, const std::string& dir, int capacity, const std::atomic<bool>& go) {
    rivnet::SimulationOptions opt;
    opt.max_junctions = capacity;
    opt.max_channels = capacity;
    opt.work_dir = dir;
    opt.out_dir = dir;
    opt.quiet = true;
    rivnet::Simulation sim = rivnet::Simulation::open(deck, opt);
    while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    const int first = sim.cycle();
    const rivnet::RunResult& res = sim.run();
    Outcome o;
    o.ok = res.status == rivnet::RunStatus::Completed;
    o.steps = static_cast<double>(sim.cycle() - first) * sim.channels();
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    int capacity = 0;   // the program's own
    int a = 1;
    if (argc > 2 && std::string(argv[1]) == "--capacity") {
        char* end = nullptr;
        const long c = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || c < 1 || c > 99999) {
            std::fprintf(stderr, "threads: --capacity takes a number of 1 to 99999, not '%s'\n", argv[2]);
            return 2;
        }
        capacity = static_cast<int>(c);
        a = 3;
    }
    if (argc - a < 2) {
        std::fprintf(stderr, "usage: threads [--capacity C] DECK BASEDIR [N ...]\n");
        return 2;
    }
    const std::string deck = std::filesystem::absolute(argv[a]).string();
    const std::filesystem::path base = argv[a + 1];
    std::vector<int> counts;
    for (int i = a + 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 2, 4, 8};

    double one_rate = 0;
    int status = 0;
    for (int n : counts) {
        std::vector<Outcome> out(static_cast<std::size_t>(n));
        std::vector<std::thread> pool;
        std::atomic<bool> go{false};
        std::atomic<int> ready{0};
        for (int t = 0; t < n; ++t) {
            const std::string dir = (base / ("t" + std::to_string(n) + "_" + std::to_string(t))).string();
            std::filesystem::create_directories(dir);
            pool.emplace_back([&, t, dir] {
                ready.fetch_add(1);
                out[static_cast<std::size_t>(t)] = one_run(deck, dir, capacity, go);
            });
        }
        while (ready.load() < n) std::this_thread::yield();
        // Each thread opens its deck before the start; give them a moment
        // to finish their set-up, so that the clock times the cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto t0 = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (auto& th : pool) th.join();
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double steps = 0;
        for (const Outcome& o : out) {
            if (!o.ok) {
                std::fprintf(stderr, "threads: a run of %s with %d threads did not complete\n", deck.c_str(), n);
                status = 1;
            }
            steps += o.steps;
        }
        const double rate = steps / sec;
        if (n == 1) one_rate = rate;
        const double eff = one_rate > 0 ? rate / (n * one_rate) : 0;
        std::printf("%d %.3f %.4g %.3f\n", n, sec, rate, eff);
        std::fflush(stdout);
        for (int t = 0; t < n; ++t)
            std::filesystem::remove_all(base / ("t" + std::to_string(n) + "_" + std::to_string(t)));
    }
    return status;
}

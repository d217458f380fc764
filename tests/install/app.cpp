// A program of a user of the installed C++ API: runs a deck to its end and
// prints its version, network, last cycle and the head at junction 1.
#include <cstdio>

#include <rivnet/simulation.h>
#include <rivnet/version.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app DECK\n");
        return 64;
    }
    rivnet::Simulation sim = rivnet::Simulation::open(argv[1]);
    while (sim.status() == rivnet::RunStatus::Running) sim.step(1000);
    const rivnet::RunResult& r = sim.result();
    if (r.status != rivnet::RunStatus::Completed) std::fprintf(stderr, "%s\n", r.message.c_str());
    std::printf("rivnet %s: %zu junctions, cycle %d, head at junction 1 %.4f m\n", rivnet::version(),
                sim.heads().size(), sim.cycle(), static_cast<double>(sim.heads()[0]));
    return r.exit_code;
}

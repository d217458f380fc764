// Test tool: runs a deck exactly as the command line does (run_batch, the
// program's own batch path) and writes the final state the engine holds,
// as raw 32-bit reals, for the Python tests to compare bit for bit:
//
//     cli_final_state DECK OUT     (fixed files in the current directory)
//
// OUT: NJ, NC (int32), then HEAD(1..NJ), VOL(1..NJ), VEL(1..NC), FLOW(1..NC)
// as float32. The exit status is the program's.
#include <cstdio>
#include <span>
#include <string>

#include "frontend/batch.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: cli_final_state DECK OUT\n", stderr);
        return 64;
    }
    rivnet::Options opt;
    opt.quiet = true;
    opt.deck = argv[1];
    const std::string out = argv[2];
    auto prepare = [&](rivnet::Simulation& sim) {
        sim.on_end([out](const rivnet::Simulation& s, const rivnet::RunResult&) {
            std::FILE* f = std::fopen(out.c_str(), "wb");
            if (!f) return;
            const int n[2] = {s.junctions(), s.channels()};
            std::fwrite(n, sizeof(int), 2, f);
            for (const std::vector<float>& v : {s.heads(), s.volumes(), s.velocities(), s.flows()})
                std::fwrite(v.data(), sizeof(float), v.size(), f);
            std::fclose(f);
        });
    };
    return rivnet::run_batch(std::move(opt), stdin, stdout, stderr, prepare);
}

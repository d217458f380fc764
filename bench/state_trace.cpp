// A batch run of one deck, as the command line makes it, that folds the
// bits of every table the step writes into one digest after every cycle and
// prints it on standard error at the end (bench/bits.sh compares two builds
// by it).
//
//     state_trace DECK.DAT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "api/front_end.h"
#include "frontend/batch.h"

namespace {

void fold_state(std::uint64_t& h, const rivnet::State& s) {
    auto fold = [&h](const rivnet::real* t, int n) {
        for (int i = 1; i <= n; ++i) {
            std::uint32_t b;
            std::memcpy(&b, &t[i], 4);
            h = (h ^ b) * 0x100000001b3ULL;
        }
    };
    for (const rivnet::real* t : {s.HEAD.data(), s.HHALF.data(), s.VOL.data(), s.QINOUT.data()}) fold(t, s.NJ);
    for (const rivnet::real* t : {s.VEL.data(), s.VHALF.data(), s.AREA.data(), s.AHALF.data(), s.DEPTH.data(),
                                  s.FLOW.data(), s.WINDT.data(), s.ACMOM.data(), s.ACFRIC.data(), s.ACGRAV.data(),
                                  s.ACWIND.data()})
        fold(t, s.NC);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: state_trace DECK.DAT\n");
        return 64;
    }
    rivnet::Options opt;
    opt.quiet = true;
    opt.deck = argv[1];
    opt.max_junctions = opt.max_channels = 99999;   // every deck the bit comparison runs
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    int last = 0;
    const int status = rivnet::run_batch(opt, stdin, stdout, stderr, [&](rivnet::Simulation& sim) {
        sim.on_cycle([&](const rivnet::Simulation& s) {
            fold_state(digest, rivnet::FrontEnd::run(s).s);
            last = s.cycle();
        });
    });
    std::fprintf(stderr, "state digest %016llx after cycle %d\n", static_cast<unsigned long long>(digest), last);
    return status;
}

// balance_bench DECK [CYCLES]: the cost of the continuity account beside the
// cycle it accounts. Sets DECK up in-process (its listing and dump go to
// /dev/null), then times the cycle loop over CYCLES cycles (the account
// included) and, on the state it left, the account's step alone as many
// times. Prints: cycles, loop seconds, account seconds, account / loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hydraulics/hydraulics.h"
#include "hydraulics/continuity.h"
#include "balance/balance.h"

int main(int argc, char** argv) {
    using namespace rivnet;
    if (argc < 2) {
        std::fprintf(stderr, "usage: balance_bench DECK [CYCLES]\n");
        return 64;
    }
    const long cycles = argc > 2 ? std::atol(argv[2]) : 20000;
    auto run = std::make_unique<Run>();
    Run& r = *run;
    try {
        r.opt.quiet = true;
        r.io.set_quiet(true);
        int status = 0;
        r.io.open(U_DECK, argv[1], Status::Old, Form::Text, &status);
        if (status > 0) {
            std::fprintf(stderr, "balance_bench: cannot read %s\n", argv[1]);
            return 2;
        }
        r.io.open(U_LISTING, "/dev/null", Status::Unknown, Form::Text);
        r.io.open(U_DUMP, "/dev/null", Status::Unknown, Form::Text);
        r.io.open(U_SCRATCH, "/dev/null", Status::Unknown, Form::Text);
        set_up(r);
        State& s = r.s;
        s.NCYC = static_cast<int>(std::min<long>(s.NCYC, s.ICYC1 - 1 + cycles));
        s.ISUMB = s.NSNEXT = 1 << 30;   // no summary: the loop is the step and the account
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        cycle_loop(r);
        const auto t1 = clock::now();
        const long done = s.NCYC - s.ICYC1 + 1;
        for (long k = 0; k < done; ++k) balance_after_step(s);
        const auto t2 = clock::now();
        const double loop = std::chrono::duration<double>(t1 - t0).count();
        const double account = std::chrono::duration<double>(t2 - t1).count();
        std::printf("%ld %.6f %.6f %.5f\n", done, loop, account, account / loop);
        return 0;
    } catch (const RunStop& e) {
        std::fprintf(stderr, "balance_bench: %s\n", e.what());
        return static_cast<int>(e.code);
    }
}

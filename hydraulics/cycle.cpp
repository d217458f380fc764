// The cycle loop: cycles ICYC1 .. NCYC, each advancing the model time by one
// step, forming the net junction flows, evaluating the wind, taking the
// Runge-Kutta step, adding the step's volumes to the continuity account,
// feeding the scratch and summary files and, on the print schedule, writing
// the conditions page and a dump record. The end line closes the run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <initializer_list>

#include "model/model.h"
#include "boundary/boundary.h"
#include "run/stop_line.h"
#include "hydraulics/hydraulics.h"
#include "quality/quality.h"
#include "hydraulics/continuity.h"

namespace rivnet {

namespace {

// Variable flow K at cycle ICYC, linear in the cycle number.
//
// A table repeats after its last point: in pass p (KVFPASS) point P stands at
// cycle ITVF(K,P) + p * ITVF(K,NPVF), and the last point of one pass never
// begins an interval (on its cycle the pointer returns to point 1 of the next
// pass). Before interpolating, the pointer is carried past every point that
// lies before the current cycle (a restart run, or points before the start,
// finds its interval); then, on the exact cycle of the next point, it moves
// on while this cycle still uses the interval that ends there.
real variable_flow(State& s, int k) {
    const int np = s.NPVF[k];
    const long long period = s.ITVF[k][np];
    const int* t = s.ITVF[k];
    long long offset = static_cast<long long>(s.KVFPASS[k]) * period;
    const long long icyc = s.ICYC;

    // Whole passes that end before this cycle.
    if (t[np] + offset < icyc) {
        const long long passes = (icyc - (t[np] + offset) + period - 1) / period;
        s.KVFPASS[k] += static_cast<int>(passes);
        s.KVF[k] = 1;
        offset = static_cast<long long>(s.KVFPASS[k]) * period;
    }
    // Points of this pass that lie before this cycle.
    while (t[s.KVF[k] + 1] + offset < icyc) ++s.KVF[k];

    const int p = s.KVF[k];
    if (t[p + 1] + offset == icyc) {
        if (p + 1 == np) {
            s.KVF[k] = 1;
            ++s.KVFPASS[k];
        } else {
            s.KVF[k] = p + 1;
        }
    }
    const real el = static_cast<real>(icyc - (t[p] + offset));
    const real dc = static_cast<real>(t[p + 1] - t[p]);
    const real dq = store(wide(s.QVF[k][p + 1]) - s.QVF[k][p]);
    return store(wide(el) * dq / dc + s.QVF[k][p]);
}

// Net flow drawn from every junction: constant plus variable flows.
void junction_flows(State& s) {
    if (s.NVF > 0) {
        for (int k = 1; k <= s.NVF; ++k) {
            const int j = s.JVF[k];
            s.QVFSUM[j] = 0.0f;
            s.QVFJ[k][j] = variable_flow(s, k);
        }
        // QVFJ(K,J) is zero away from J = JVF(K), and a running sum that
        // starts at +0 is unchanged by adding +0 or -0, so summing only the
        // credited entries, in K order, gives the full sum over every K and J.
        for (int k = 1; k <= s.NVF; ++k) {
            const int j = s.JVF[k];
            s.QVFSUM[j] = store(wide(s.QVFSUM[j]) + s.QVFJ[k][j]);
        }
    }
    for (int j = 1; j <= s.NJ; ++j) s.QINOUT[j] = store(wide(s.QJC[j]) + s.QVFSUM[j]);
}

// The print cycle: conditions page, segment values, dump record. A run
// without files of its own keeps the schedule and the values, and writes
// neither the page nor the dump record.
void printout(Run& r) {
    State& s = r.s;
    s.IPRINT += s.INTRVL;
    s.TIMEH = store(wide(s.TIME) / 3600.0f);
    if (r.opt.write_files) print_conditions(r);
    for (int n = 1; n <= s.NC; ++n) {
        s.QAVG[n] = s.FLOW[n];
        s.DAVG[n] = s.DEPTH[n];
        s.VAVG[n] = s.VEL[n];
    }
    AVGSG(r);
    s.SEGTYP = 1;
    RIVDUM(r);
    s.LSTCYC = s.ICYC;
    flush_printout(r);
}


}  // namespace

void begin_cycles(Run& r) {
    r.s.ICYC = r.s.ICYC1;
    prepare_step(r.s);
}

bool cycles_left(const Run& r) { return r.s.ICYC <= r.s.NCYC; }

long run_cycles(Run& r, long n) {
    State& s = r.s;
    long done = 0;
    for (; (n < 0 || done < n) && s.ICYC <= s.NCYC; ++s.ICYC, ++done) {
        s.THALF = store(wide(s.TIME) + s.HDELT);
        s.TIME = store(wide(s.TIME) + s.DT);
        junction_flows(s);
        if (r.model) add_model_flows(r);
        if (s.ICYC == s.ICYC1) {
            scratch_initial_entry(r);
            balance_start(s);
            if (r.model) balance_model_flows(r);
        }
        WIND(r);
        RUNKUT(r);
        balance_after_step(s);
        scratch_after_step(r);
        if (s.ICYC >= s.IPRINT) printout(r);
        if (!r.on_cycle.empty()) r.on_cycle(r);
        stop_if_interrupted(r);
    }
    return done;
}

void cycle_loop(Run& r) {
    begin_cycles(r);
    run_cycles(r, -1);
    write_end_line(r);
}

}  // namespace rivnet

// RUNKUT: one two-stage (midpoint) Runge-Kutta step of the whole network.
//
// Every channel carries a momentum equation for its velocity, every junction
// beyond the seaward boundaries a continuity equation for its head; the
// boundary heads are imposed. Stage 1 takes the rates at the start of the
// step over half a step; stage 2 takes the rates at the half-step state over
// the full step. Areas, hydraulic radii and volumes then follow the heads.
//
// Each named quantity (CF, DH, DHDT, SLOPE, DVDX, the four accelerations and
// their sum, the running junction balance S) is rounded to a 32-bit real when
// it is formed; within one formula the intermediates are extended. The step
// computes each formula in real or double precision where that gives the
// same real (hydraulics/step_numbers.h), and in extended where it might not.
//
// The step allocates nothing, searches nothing and does no I/O: each channel
// is visited once per stage and each junction walks only its own channel list.
#include <bit>
#include <cmath>
#include <cstdint>

#include "boundary/boundary.h"
#include "hydraulics/hydraulics.h"
#include "hydraulics/stability.h"
#include "hydraulics/step_numbers.h"
#include "run/stop_line.h"
#include "model/model.h"
#include "structures/links.h"
#include "records/widen.h"

namespace rivnet {

namespace {

constexpr real VELOCITY_LIMIT = 20.0f;           // m/s

}  // namespace

namespace {

// The four acceleration terms of one channel and the rate of change of its
// velocity (their sum, added in the order momentum, friction, gravity, wind).
struct Rates {
    real mom, fric, grav, wind, sum;
};

// The channel tables a channel stage reads and writes, as plain pointers
// that overlap nothing else (so that the compiler can keep a loop over
// channels in vector registers), and the step's constants.
struct Channels {
    real* __restrict AREA;
    real* __restrict AHALF;
    real* __restrict WIDTH;
    real* __restrict CLEN;
    real* __restrict GNSQ;
    real* __restrict DEPTH;
    real* __restrict VEL;
    real* __restrict VHALF;
    real* __restrict FLOW;
    real* __restrict WINDT;
    real* __restrict ACMOM;
    real* __restrict ACFRIC;
    real* __restrict ACGRAV;
    real* __restrict ACWIND;
    real G, HDELT, DT;
};

Channels channel_tables(State& s) {
    return {&s.AREA[0], &s.AHALF[0], &s.WIDTH[0], &s.CLEN[0],  &s.GNSQ[0],   &s.DEPTH[0],  &s.VEL[0],
            &s.VHALF[0], &s.FLOW[0], &s.WINDT[0], &s.ACMOM[0], &s.ACFRIC[0], &s.ACGRAV[0], &s.ACWIND[0],
            s.G,         s.HDELT,    s.DT};
}

// The formulas of several operations, in two sets. `Lanes` takes the fast
// forms, which never branch and clear `ok` where they give up; `Exact`
// takes the fast form or, where it gives up, the extended one. A loop over
// every channel runs a stage with Lanes, marks the channels where any form
// gave up, and runs the stage again with Exact for those alone.
struct Lanes {
    static real cf(real gnsq, real r, bool& ok) { return friction_factor_fast(gnsq, r, ok); }
    static real mean_change(real a, real b, real c, real d, bool& ok) {
        return step_numbers::mean_change_fast(a, b, c, d, ok);
    }
    static real slope(real a, real b, real c, bool& ok) { return step_numbers::slope_fast(a, b, c, ok); }
    static real velocity_gradient(real a, real b, real c, real d, bool& ok) {
        return step_numbers::velocity_gradient_fast(a, b, c, d, ok);
    }
    static real friction_term(real a, real b, bool& ok) { return step_numbers::friction_term_fast(a, b, ok); }
    static real rate_sum(real a, real b, real c, real d, bool& ok) {
        return step_numbers::rate_sum_fast(a, b, c, d, ok);
    }
    static real plus_product(real a, real b, real c, bool& ok) {
        return step_numbers::plus_product_fast(a, b, c, ok);
    }
};
struct Exact {
    static real cf(real gnsq, real r, bool&) { return friction_factor(gnsq, r); }
    static real mean_change(real a, real b, real c, real d, bool&) {
        return step_numbers::mean_change(a, b, c, d);
    }
    static real slope(real a, real b, real c, bool&) { return step_numbers::slope(a, b, c); }
    static real velocity_gradient(real a, real b, real c, real d, bool&) {
        return step_numbers::velocity_gradient(a, b, c, d);
    }
    static real friction_term(real a, real b, bool&) { return step_numbers::friction_term(a, b); }
    static real rate_sum(real a, real b, real c, real d, bool&) { return step_numbers::rate_sum(a, b, c, d); }
    static real plus_product(real a, real b, real c, bool&) { return step_numbers::plus_product(a, b, c); }
};

// U velocity, R hydraulic radius, YL / YH heads at the low / high end, DH
// head change over the span TS. The one-operation formulas are plain real
// arithmetic (the same real in every precision).
template <class F>
[[gnu::always_inline]] inline Rates channel_rates(const Channels& s, int n, real u, real rad, real yl, real yh, real dh, real ts,
                           bool& ok) {
    const real cf = F::cf(s.GNSQ[n], rad, ok);
    const real dhdt = dh / ts;
    const real slp = F::slope(yh, yl, s.CLEN[n], ok);
    const real dvdx = F::velocity_gradient(slp, u, dhdt, rad, ok);
    Rates a;
    a.mom = -dvdx * u;
    a.fric = F::friction_term(u, cf, ok);
    a.grav = -slp * s.G;
    a.wind = s.WINDT[n];
    a.sum = F::rate_sum(a.mom, a.fric, a.grav, a.wind, ok);
    return a;
}

// The heads at the two ends of channel N, read from two junction tables:
// TO and FROM at the low end L = JEND(N,1) and the high end H = JEND(N,2).
struct Ends {
    const int* __restrict low;
    const int* __restrict high;
    const real* __restrict to;
    const real* __restrict from;
    real to_l(int n) const { return to[low[n]]; }
    real to_h(int n) const { return to[high[n]]; }
    real from_l(int n) const { return from[low[n]]; }
    real from_h(int n) const { return from[high[n]]; }
};

// The same heads for a block of at most BLOCK channels from `first` on,
// gathered into small tables that stay in the first-level cache; a loop
// over the block's channels reads them in order (as vector loads) through
// a view whose first channel is a constant of the loop.
constexpr int BLOCK = 512;
struct BlockEnds {
    real tl[BLOCK], th[BLOCK], fl[BLOCK], fh[BLOCK];
    [[gnu::always_inline]] void gather(const Ends& e, int first, int count) {
        for (int i = 0; i < count; ++i) {
            const int L = e.low[first + i], H = e.high[first + i];
            tl[i] = e.to[L];
            th[i] = e.to[H];
            fl[i] = e.from[L];
            fh[i] = e.from[H];
        }
    }
};
struct BlockView {
    const real* __restrict tl;
    const real* __restrict th;
    const real* __restrict fl;
    const real* __restrict fh;
    int base;
    real to_l(int n) const { return tl[n - base]; }
    real to_h(int n) const { return th[n - base]; }
    real from_l(int n) const { return fl[n - base]; }
    real from_h(int n) const { return fh[n - base]; }
};

// Mean change of a channel's two end heads from FROM to TO.
template <class F, class E>
[[gnu::always_inline]] inline real end_head_change(const E& e, int n, bool& ok) {
    return F::mean_change(e.to_h(n), e.from_h(n), e.to_l(n), e.from_l(n), ok);
}

// Stage 1, channel N (TO the heads at the start of the step, FROM those at
// the previous half step): velocity and flow at the half step. Reads only
// what no channel of this stage writes, so a channel can be taken again.
template <class F, class E>
[[gnu::always_inline]] inline bool stage_one_channel(const Channels& s, const E& e, int n) {
    bool ok = true;
    s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    // Rate of rise over the previous cycle's second half step.
    const real dh = end_head_change<F>(e, n, ok);
    const Rates a = channel_rates<F>(s, n, s.VEL[n], s.DEPTH[n], e.to_l(n), e.to_h(n), dh, s.HDELT, ok);
    s.VHALF[n] = F::plus_product(s.VEL[n], a.sum, s.HDELT, ok);
    s.FLOW[n] = s.AREA[n] * s.VHALF[n];
    return ok;
}

// Stage 2, channel N (TO the heads at the half step, FROM those at the
// start): velocity and flow at the end of the step, rates taken at the
// half-step state; the accelerations are kept for the report. The velocity
// is replaced only when every form settled, so that a channel can be taken
// again.
template <class F, class E>
[[gnu::always_inline]] inline bool stage_two_channel(const Channels& s, const E& e, int n) {
    bool ok = true;
    const real dh = end_head_change<F>(e, n, ok);
    s.AHALF[n] = F::plus_product(s.AREA[n], dh, s.WIDTH[n], ok);
    s.DEPTH[n] = s.AHALF[n] / s.WIDTH[n];
    const Rates a = channel_rates<F>(s, n, s.VHALF[n], s.DEPTH[n], e.to_l(n), e.to_h(n), dh, s.HDELT, ok);
    const real vel = F::plus_product(s.VEL[n], a.sum, s.DT, ok);
    s.VEL[n] = ok ? vel : s.VEL[n];
    s.FLOW[n] = s.AHALF[n] * vel;
    s.ACMOM[n] = a.mom;
    s.ACFRIC[n] = a.fric;
    s.ACGRAV[n] = a.grav;
    s.ACWIND[n] = a.wind;
    return ok;
}

// Channel N's area and hydraulic radius follow the mean of its end heads
// (TO those at the end of the step, FROM those at the half step).
template <class F, class E>
[[gnu::always_inline]] inline bool follow_area(const Channels& s, const E& e, int n) {
    bool ok = true;
    const real dh = end_head_change<F>(e, n, ok);
    s.AREA[n] = F::plus_product(s.AHALF[n], dh, s.WIDTH[n], ok);
    s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    return ok;
}

// A channel stage over the whole network: every channel through its body
// with the fast forms (block by block, the end heads gathered first; a
// loop without branches, built for AVX2 where the processor has it), then
// the channels where a form gave up again with the exact ones (the list of
// them is read only when there are any). The bodies
// are inlined into the loops whatever the optimisation level, so that the
// loops stay vector loops.
#define RIVNET_CHANNEL_STAGE(name, body, to, from)                                          \
    __attribute__((target_clones("avx2", "default"))) bool name##_lanes(                    \
        const Channels c, int nc, const Ends e, unsigned char* __restrict redo) {           \
        BlockEnds b;                                                                        \
        unsigned char any = 0;                                                              \
        for (int n0 = 1; n0 <= nc; n0 += BLOCK) {                                           \
            const int m = nc - n0 + 1 < BLOCK ? nc - n0 + 1 : BLOCK;                        \
            b.gather(e, n0, m);                                                             \
            const BlockView v{b.tl, b.th, b.fl, b.fh, n0};                                  \
            for (int i = 0; i < m; ++i) {                                                   \
                const unsigned char again = !body<Lanes>(c, v, n0 + i);                     \
                redo[n0 + i] = again;                                                       \
                any |= again;                                                               \
            }                                                                               \
        }                                                                                   \
        return any != 0;                                                                    \
    }                                                                                       \
    void name(State& s) {                                                                   \
        const Ends e{s.lanes.end_low.data(), s.lanes.end_high.data(), &s.to[0], &s.from[0]}; \
        const Channels c = channel_tables(s);                                               \
        unsigned char* redo = s.lanes.redo.data();                                          \
        if (!name##_lanes(c, s.NC, e, redo)) return;                                        \
        for (int n = 1; n <= s.NC; ++n)                                                     \
            if (redo[n]) body<Exact>(c, e, n);                                              \
    }

RIVNET_CHANNEL_STAGE(stage_one_channels, stage_one_channel, HEAD, HHALF)
RIVNET_CHANNEL_STAGE(stage_two_channels, stage_two_channel, HHALF, HEAD)
RIVNET_CHANNEL_STAGE(follow_areas, follow_area, HEAD, HHALF)

// The tables the junctions' continuity reads, and the step's span.
struct Balance {
    const real* __restrict QINOUT;
    const real* __restrict FLOW;
    const real* __restrict SURF;
    const int* __restrict first;
    const int* __restrict terms;
    real* __restrict VOL;
};

Balance balance_tables(State& s) {
    return {&s.QINOUT[0], &s.FLOW[0], &s.SURF[0], s.lanes.first.data(), s.lanes.terms.data(), &s.VOL[0]};
}

// Net outflow S of junction J: QINOUT(J), plus the flow of each listed
// channel whose low end is J, minus that of each whose high end is J,
// accumulated in list order (the packed terms of state/step_lanes.h).
// Each step is one rounded sum.
[[gnu::always_inline]] inline real junction_outflow(const Balance& b, int j) {
    real S = b.QINOUT[j];
    for (int k = b.first[j], e = b.first[j + 1]; k < e; ++k) {
        const int t = b.terms[k];
        S = t > 0 ? S + b.FLOW[t] : S - b.FLOW[-t];
    }
    return S;
}

// Continuity for junctions J0 .. J1, block by block: the net outflows and
// the heads at the start of the span gathered first (a junction's balance
// walks its own list), then the new heads NEW(J) = HEAD(J) - S * SPAN /
// SURF(J) and the volumes VOL(J) + (NEW(J) - HOLD(J)) * SURF(J) as a loop
// without branches, with the fast forms; a volume is replaced only when
// both forms settled, and the junctions where either gave up are then taken
// again with the exact ones. HOLD is the head at the start of the span in
// stage 1 and the half-step head in stage 2 (where NEW is HEAD itself).
template <bool kStageTwo>
[[gnu::always_inline]] inline void continuity_blocks(const Balance& b, const real* __restrict head,
                                                     real* __restrict out, const real* __restrict hhalf,
                                                     int j0, int j1, real span) {
    real S[BLOCK], h0[BLOCK];
    unsigned char redo[BLOCK];
    for (int first = j0; first <= j1; first += BLOCK) {
        const int m = j1 - first + 1 < BLOCK ? j1 - first + 1 : BLOCK;
        for (int i = 0; i < m; ++i) {
            S[i] = junction_outflow(b, first + i);
            h0[i] = kStageTwo ? out[first + i] : head[first + i];
        }
        for (int i = 0; i < m; ++i) {
            const int j = first + i;
            bool ok = true;
            const real h = step_numbers::head_after_fast(h0[i], S[i], span, b.SURF[j], ok);
            const real v = step_numbers::volume_after_fast(b.VOL[j], h, kStageTwo ? hhalf[j] : h0[i], b.SURF[j], ok);
            out[j] = h;
            b.VOL[j] = ok ? v : b.VOL[j];
            redo[i] = !ok;
        }
        for (int i = 0; i < m; ++i) {
            if (!redo[i]) continue;
            const int j = first + i;
            const real h = step_numbers::head_after(h0[i], S[i], span, b.SURF[j]);
            out[j] = h;
            b.VOL[j] = step_numbers::volume_after(b.VOL[j], h, kStageTwo ? hhalf[j] : h0[i], b.SURF[j]);
        }
    }
}

// Stage 1: HHALF from HEAD over the half step.
__attribute__((target_clones("avx2", "default"))) void continuity_one(const Balance b, const real* __restrict head,
                                                                     real* __restrict hhalf, int j0, int j1,
                                                                     real span) {
    continuity_blocks<false>(b, head, hhalf, nullptr, j0, j1, span);
}

// Stage 2: HEAD from HEAD over the full step, volumes from HHALF.
__attribute__((target_clones("avx2", "default"))) void continuity_two(const Balance b, real* __restrict head,
                                                                     const real* __restrict hhalf, int j0, int j1,
                                                                     real span) {
    continuity_blocks<true>(b, nullptr, head, hhalf, j0, j1, span);
}

// Stage 1: heads at the half step (boundaries imposed at THALF), volumes.
// A junction's volume depends on its own heads alone, so each follows its
// head in the same loop.
void stage_one_junctions(Run& r) {
    State& s = r.s;
    for (int i = 1; i <= s.NSEA; ++i) {
        s.HHALF[i] = boundary_head(r, i, s.THALF);
        s.VOL[i] = step_numbers::volume_after(s.VOL[i], s.HHALF[i], s.HEAD[i], s.SURF[i]);
    }
    continuity_one(balance_tables(s), &s.HEAD[0], &s.HHALF[0], s.JFIRST, s.NJ, s.HDELT);
}

// Stage 2: heads at the end of the step (boundaries imposed at TIME), volumes.
void stage_two_junctions(Run& r) {
    State& s = r.s;
    for (int i = 1; i <= s.NSEA; ++i) {
        s.HEAD[i] = boundary_head(r, i, s.TIME);
        s.VOL[i] = step_numbers::volume_after(s.VOL[i], s.HEAD[i], s.HHALF[i], s.SURF[i]);
    }
    continuity_two(balance_tables(s), &s.HEAD[0], &s.HHALF[0], s.JFIRST, s.NJ, s.DT);
}

// The first channel whose speed has reached the limit (either direction) or
// is not a number stops the run; failing that, the first channel whose
// hydraulic radius has fallen to zero or below.
void check_channels(Run& r) {
    static const WideningLayout VELOCITY(
        "(1H1///10X,'VELOCITY IN CHANNEL ',I3,' EXCEEDS 20 FPS DURING CYCLE ',I6,' .  EXECUTION TERMINATED.')");
    static const WideningLayout DRY(
        "(1H1///10X,'DEPTH IN CHANNEL ',I3,' FALLS TO ZERO DURING CYCLE ',I6,' .  EXECUTION TERMINATED.')");
    const State& s = r.s;
    for (int n = 1; n <= s.NC; ++n)
        if (!(std::fabs(s.VEL[n]) < VELOCITY_LIMIT)) velocity_limit_stop(r, VELOCITY.fitting({n}), n);
    for (int n = 1; n <= s.NC; ++n)
        if (s.DEPTH[n] <= 0.0f) stop_with_line(r, Exit::VelocityLimit, "", DRY.fitting({n}), n, s.ICYC);
}

}  // namespace

void prepare_step(State& s) {
    s.lanes.size_for(s.NC);
    s.lanes.take_incidence(
        s.NJ, s.NC, MAXJC, [&s](int j, int k) { return s.JCHAN[j][k]; },
        [&s](int n, int e) { return s.JEND[n][e]; });
}

// A model's structures, tabulated sections and storage junctions
// (structures/links.h) take one call after each channel stage and after the
// areas; a run without them passes a null pointer.
void RUNKUT(Run& r) {
    State& s = r.s;
    if (!s.lanes.incidence_for(s.NJ, s.NC)) prepare_step(s);
    LinkSet* links = r.model ? r.model->links.get() : nullptr;
    stage_one_channels(s);
    if (links) step_links(r, *links, LinkPoint::StageOne);
    stage_one_junctions(r);
    stage_two_channels(s);
    if (links) step_links(r, *links, LinkPoint::StageTwo);
    stage_two_junctions(r);
    follow_areas(s);
    if (links) step_links(r, *links, LinkPoint::EndOfStep);
    check_channels(r);
}

}  // namespace rivnet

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
#include "engine/stop_line.h"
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
inline Rates channel_rates(const Channels& s, int n, real u, real rad, real yl, real yh, real dh, real ts,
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

// Net outflow S of junction J: QINOUT(J), plus the flow of each listed
// channel whose low end is J, minus that of each whose high end is J (both
// tests for every listed channel), accumulated in list order. Each step is
// one rounded sum.
inline real junction_outflow(const State& s, int j) {
    real S = s.QINOUT[j];
    for (int l = 1; l <= MAXJC; ++l) {
        const int n = s.JCHAN[j][l];
        if (n == 0) break;
        if (s.JEND[n][1] == j) S = S + s.FLOW[n];
        if (s.JEND[n][2] == j) S = S - s.FLOW[n];
    }
    return S;
}

// The heads at the two ends of every channel, gathered from two junction
// tables into four channel tables (so that the loops over channels read
// every table in order): TO and FROM at the low end L = JEND(N,1) and the
// high end H = JEND(N,2).
struct Ends {
    const real* to_l;
    const real* to_h;
    const real* from_l;
    const real* from_h;
};

Ends gather_ends(State& s, const real* to, const real* from) {
    StepLanes& w = s.lanes;
    for (int n = 1; n <= s.NC; ++n) {
        const int L = s.JEND[n][1], H = s.JEND[n][2];
        w.to_l[n] = to[L];
        w.to_h[n] = to[H];
        w.from_l[n] = from[L];
        w.from_h[n] = from[H];
    }
    return {w.to_l.data(), w.to_h.data(), w.from_l.data(), w.from_h.data()};
}

// Mean change of a channel's two end heads from FROM to TO.
template <class F>
inline real end_head_change(const Ends& e, int n, bool& ok) {
    return F::mean_change(e.to_h[n], e.from_h[n], e.to_l[n], e.from_l[n], ok);
}

// Stage 1, channel N (TO the heads at the start of the step, FROM those at
// the previous half step): velocity and flow at the half step. Reads only
// what no channel of this stage writes, so a channel can be taken again.
template <class F>
inline bool stage_one_channel(const Channels& s, const Ends& e, int n) {
    bool ok = true;
    s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    // Rate of rise over the previous cycle's second half step.
    const real dh = end_head_change<F>(e, n, ok);
    const Rates a = channel_rates<F>(s, n, s.VEL[n], s.DEPTH[n], e.to_l[n], e.to_h[n], dh, s.HDELT, ok);
    s.VHALF[n] = F::plus_product(s.VEL[n], a.sum, s.HDELT, ok);
    s.FLOW[n] = s.AREA[n] * s.VHALF[n];
    return ok;
}

// Stage 2, channel N (TO the heads at the half step, FROM those at the
// start): velocity and flow at the end of the step, rates taken at the
// half-step state; the accelerations are kept for the report. The velocity
// is replaced only when every form settled, so that a channel can be taken
// again.
template <class F>
inline bool stage_two_channel(const Channels& s, const Ends& e, int n) {
    bool ok = true;
    const real dh = end_head_change<F>(e, n, ok);
    s.AHALF[n] = F::plus_product(s.AREA[n], dh, s.WIDTH[n], ok);
    s.DEPTH[n] = s.AHALF[n] / s.WIDTH[n];
    const Rates a = channel_rates<F>(s, n, s.VHALF[n], s.DEPTH[n], e.to_l[n], e.to_h[n], dh, s.HDELT, ok);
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
template <class F>
inline bool follow_area(const Channels& s, const Ends& e, int n) {
    bool ok = true;
    const real dh = end_head_change<F>(e, n, ok);
    s.AREA[n] = F::plus_product(s.AHALF[n], dh, s.WIDTH[n], ok);
    s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    return ok;
}

// A channel stage over the whole network: every channel through its body
// with the fast forms (a loop without branches, built for AVX2 where the
// processor has it), then the channels where a form gave up again with the
// exact ones.
#define RIVNET_CHANNEL_STAGE(name, body, to, from)                                          \
    __attribute__((target_clones("avx2", "default"))) void name##_lanes(                    \
        const Channels c, int nc, const real* __restrict to_l, const real* __restrict to_h, \
        const real* __restrict from_l, const real* __restrict from_h,                       \
        unsigned char* __restrict redo) {                                                   \
        const Ends e{to_l, to_h, from_l, from_h};                                           \
        for (int n = 1; n <= nc; ++n) redo[n] = !body<Lanes>(c, e, n);                      \
    }                                                                                       \
    void name(State& s) {                                                                   \
        s.lanes.size_for(s.NC);                                                             \
        const Ends e = gather_ends(s, &s.to[0], &s.from[0]);                                \
        const Channels c = channel_tables(s);                                               \
        unsigned char* redo = s.lanes.redo.data();                                          \
        name##_lanes(c, s.NC, e.to_l, e.to_h, e.from_l, e.from_h, redo);                    \
        for (int n = 1; n <= s.NC; ++n)                                                     \
            if (redo[n]) body<Exact>(c, e, n);                                              \
    }

RIVNET_CHANNEL_STAGE(stage_one_channels, stage_one_channel, HEAD, HHALF)
RIVNET_CHANNEL_STAGE(stage_two_channels, stage_two_channel, HHALF, HEAD)
RIVNET_CHANNEL_STAGE(follow_areas, follow_area, HEAD, HHALF)

// Stage 1: heads at the half step (boundaries imposed at THALF), volumes.
void stage_one_junctions(Run& r) {
    State& s = r.s;
    for (int i = 1; i <= s.NSEA; ++i) s.HHALF[i] = boundary_head(r, i, s.THALF);
    for (int j = s.JFIRST; j <= s.NJ; ++j) {
        const real S = junction_outflow(s, j);
        s.HHALF[j] = step_numbers::head_after(s.HEAD[j], S, s.HDELT, s.SURF[j]);
    }
    for (int j = 1; j <= s.NJ; ++j)
        s.VOL[j] = step_numbers::volume_after(s.VOL[j], s.HHALF[j], s.HEAD[j], s.SURF[j]);
}

// Stage 2: heads at the end of the step (boundaries imposed at TIME), volumes.
void stage_two_junctions(Run& r) {
    State& s = r.s;
    for (int i = 1; i <= s.NSEA; ++i) s.HEAD[i] = boundary_head(r, i, s.TIME);
    for (int j = s.JFIRST; j <= s.NJ; ++j) {
        const real S = junction_outflow(s, j);
        s.HEAD[j] = step_numbers::head_after(s.HEAD[j], S, s.DT, s.SURF[j]);
    }
    for (int j = 1; j <= s.NJ; ++j)
        s.VOL[j] = step_numbers::volume_after(s.VOL[j], s.HEAD[j], s.HHALF[j], s.SURF[j]);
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

// A model's structures, tabulated sections and storage junctions
// (structures/links.h) take one call after each channel stage and after the
// areas; a run without them passes a null pointer.
void RUNKUT(Run& r) {
    State& s = r.s;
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

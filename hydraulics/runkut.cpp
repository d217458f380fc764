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

namespace rivnet {

namespace {

constexpr real FRICTION_EXPONENT = 1.3333334f;   // 4/3 as a 32-bit real
constexpr real VELOCITY_LIMIT = 20.0f;           // m/s

// The reference form: extended-precision power and quotient, one rounding.
real friction_factor_reference(real gnsq, real r) {
    return store(wide(gnsq) / std::pow(wide(r), wide(FRICTION_EXPONENT)));
}

}  // namespace

// CF = GNSQ / R^1.3333334, rounded once to a real.
//
// The extended power costs far more than the rest of the step, so the
// quotient is formed in double precision (error a few units of its last
// place, 29 bits below a real's) and rounded to a real. That rounding can
// differ from the extended one only when the double result lies within a few
// units of a point halfway between two reals; then, and for results that are
// not normal finite reals, the extended form is taken. The result is the
// same real as the extended form's for every argument.
real friction_factor(real gnsq, real r) {
    const double rd = r;
    if (!FAST_FORMS) return friction_factor_reference(gnsq, r);
    if (!(rd >= 1.0e-3 && rd <= 1.0e3)) return friction_factor_reference(gnsq, r);
    // R^-e as exp(-e ln R): the error of the argument, |e ln R| (below 9.3
    // for R between 1e-3 and 1e3 m) times a unit of its last place, carries
    // into the result, so the quotient stays within about 15 units of the
    // double's last place, well inside the margin below.
    const double q = static_cast<double>(gnsq) *
                     std::exp(-static_cast<double>(FRICTION_EXPONENT) * std::log(rd));
    const double mag = std::fabs(q);
    if (!(mag >= 2.0e-38 && mag <= 3.0e38)) return friction_factor_reference(gnsq, r);
    // The 29 low bits of the double's fraction are what rounding to a real
    // discards; the halfway point is 1 << 28.
    constexpr std::uint64_t low_mask = (std::uint64_t{1} << 29) - 1;
    constexpr std::int64_t half = std::int64_t{1} << 28;
    constexpr std::int64_t margin = 64;
    const std::int64_t low = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(q) & low_mask);
    const std::int64_t off = low - half;
    if (off > -margin && off < margin) return friction_factor_reference(gnsq, r);
    return static_cast<real>(q);
}

namespace {

// The four acceleration terms of one channel and the rate of change of its
// velocity (their sum, added in the order momentum, friction, gravity, wind).
struct Rates {
    real mom, fric, grav, wind, sum;
};

// U velocity, R hydraulic radius, YL / YH heads at the low / high end, DH
// head change over the span TS. The one-operation formulas are plain real
// arithmetic, the others the double forms of step_numbers.h: the same reals
// as the extended forms.
inline Rates channel_rates(const State& s, int n, real u, real rad, real yl, real yh, real dh,
                           real ts) {
    using namespace step_numbers;
    const real cf = friction_factor(s.GNSQ[n], rad);
    const real dhdt = dh / ts;
    const real slp = slope(yh, yl, s.CLEN[n]);
    const real dvdx = velocity_gradient(slp, u, dhdt, rad);
    Rates a;
    a.mom = -dvdx * u;
    a.fric = friction_term(u, cf);
    a.grav = -slp * s.G;
    a.wind = s.WINDT[n];
    a.sum = rate_sum(a.mom, a.fric, a.grav, a.wind);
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

// Mean change of a channel's two end heads from `from` to `to`.
inline real end_head_change(const State& s, int n, const real* to, const real* from) {
    const int L = s.JEND[n][1], H = s.JEND[n][2];
    return step_numbers::mean_change(to[H], from[H], to[L], from[L]);
}

// Stage 1: velocities and flows at the half step, from the state at the
// start of the step.
void stage_one_channels(State& s) {
    for (int n = 1; n <= s.NC; ++n) {
        const int L = s.JEND[n][1], H = s.JEND[n][2];
        s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
        // Rate of rise over the previous cycle's second half step.
        const real dh = end_head_change(s, n, s.HEAD, s.HHALF);
        const Rates a = channel_rates(s, n, s.VEL[n], s.DEPTH[n], s.HEAD[L], s.HEAD[H], dh, s.HDELT);
        s.VHALF[n] = step_numbers::plus_product(s.VEL[n], a.sum, s.HDELT);
        s.FLOW[n] = s.AREA[n] * s.VHALF[n];
    }
}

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

// Stage 2: velocities and flows at the end of the step, rates taken at the
// half-step state; the accelerations are kept for the report.
void stage_two_channels(State& s) {
    for (int n = 1; n <= s.NC; ++n) {
        const int L = s.JEND[n][1], H = s.JEND[n][2];
        const real dh = end_head_change(s, n, s.HHALF, s.HEAD);
        s.AHALF[n] = step_numbers::plus_product(s.AREA[n], dh, s.WIDTH[n]);
        s.DEPTH[n] = s.AHALF[n] / s.WIDTH[n];
        const Rates a =
            channel_rates(s, n, s.VHALF[n], s.DEPTH[n], s.HHALF[L], s.HHALF[H], dh, s.HDELT);
        s.VEL[n] = step_numbers::plus_product(s.VEL[n], a.sum, s.DT);
        s.FLOW[n] = s.AHALF[n] * s.VEL[n];
        s.ACMOM[n] = a.mom;
        s.ACFRIC[n] = a.fric;
        s.ACGRAV[n] = a.grav;
        s.ACWIND[n] = a.wind;
    }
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

// Areas and hydraulic radii follow the mean of the end heads.
void follow_areas(State& s) {
    for (int n = 1; n <= s.NC; ++n) {
        const real dh = end_head_change(s, n, s.HEAD, s.HHALF);
        s.AREA[n] = step_numbers::plus_product(s.AHALF[n], dh, s.WIDTH[n]);
        s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    }
}

// The first channel whose speed has reached the limit (either direction) or
// is not a number stops the run; failing that, the first channel whose
// hydraulic radius has fallen to zero or below.
void check_channels(Run& r) {
    static const Layout VELOCITY(
        "(1H1///10X,'VELOCITY IN CHANNEL ',I3,' EXCEEDS 20 FPS DURING CYCLE ',I6,' .  EXECUTION TERMINATED.')");
    static const Layout DRY(
        "(1H1///10X,'DEPTH IN CHANNEL ',I3,' FALLS TO ZERO DURING CYCLE ',I6,' .  EXECUTION TERMINATED.')");
    const State& s = r.s;
    for (int n = 1; n <= s.NC; ++n)
        if (!(std::fabs(s.VEL[n]) < VELOCITY_LIMIT)) velocity_limit_stop(r, VELOCITY, n);
    for (int n = 1; n <= s.NC; ++n)
        if (s.DEPTH[n] <= 0.0f) stop_with_line(r, Exit::VelocityLimit, "", DRY, n, s.ICYC);
}

}  // namespace

void RUNKUT(Run& r) {
    State& s = r.s;
    stage_one_channels(s);
    stage_one_junctions(r);
    stage_two_channels(s);
    stage_two_junctions(r);
    follow_areas(s);
    check_channels(r);
}

}  // namespace rivnet

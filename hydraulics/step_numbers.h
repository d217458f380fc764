// The formulas of the step in double precision, with the same 32-bit
// results as the extended forms.
//
// A formula of one operation on reals (a quotient such as AREA / WIDTH, a
// product such as AREA * VHALF, a sum S + FLOW) is computed in `real`
// directly: a correctly rounded operation rounded again to 24 bits from 53
// (double) or 64 (extended) bits gives the correctly rounded 24-bit result,
// because both carry at least 2 x 24 + 2 bits. So every form gives the same
// real, and the step takes the plain one.
//
// A formula of several operations can round differently in double and in
// extended. Each one below is computed in double together with a bound E on
// |double result - exact result| + |extended result - exact result| + one
// unit of the double's last place (the endpoints x - E and x + E are
// themselves rounded). When x - E and x + E round to the same real (bit for
// bit, so a zero of uncertain sign never passes), the extended result lies
// between them and rounds to that real too; otherwise the extended form
// decides. With u = 2^-53 (double) and 2^-64 (extended) the unit roundoffs,
// every bound below is at most 5.1 u times the size named with it; each
// takes 8 u = 2^-50, so a real is given up to the extended form only when
// the double result lies within 2^-50 of its size of a rounding boundary,
// about once in 2^23 evaluations.
//
// A product of two reals is exact in double and in extended (48 bits), and
// so is halving; they add no error to the bounds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "records/numeric.h"

namespace rivnet::step_numbers {

inline constexpr double BOUND = 0x1p-50;   // 8 u, the bound factor of every form
inline constexpr double MINUS_BOUND = -BOUND;

// True when every value within E of x rounds to the same real, and that
// real is not a NaN. The bound is given negated, as minus_err = -E (each
// form passes its size times -BOUND, so that no negation is computed).
//
// The endpoints are x - E, taken as x + (-E), and x + E, taken as the
// negation of -E - x: the same double as x + E (rounding to nearest is
// symmetric), but a zero x with a zero E keeps its sign there, as it does
// in x - E, where x + E would turn -0 into +0. Negation commutes with the
// rounding to a real too, so the upper endpoint's real is compared as the
// real of -E - x with its sign bit flipped. A zero bound means that every
// operation of the form was exact (each bound below is zero only when every
// term it sums is zero), so the extended form, taking the same operations
// on the same values, reaches the same zero with the same sign: a channel
// at rest (velocity 0, equal heads, no head change) settles in double like
// any other.
inline bool settles(double x, double minus_err) {
    if (!FAST_FORMS) return false;
    const real lo = static_cast<real>(x + minus_err), minus_hi = static_cast<real>(minus_err - x);
    const std::uint32_t sign = 0x80000000u;
    return (std::bit_cast<std::uint32_t>(lo) == (std::bit_cast<std::uint32_t>(minus_hi) ^ sign)) & (lo == lo);
}

// ---- The extended forms (the definition of each result) ----------------

inline real mean_change_ext(real to_h, real from_h, real to_l, real from_l) {
    return store(((wide(to_h) - from_h) + (wide(to_l) - from_l)) * 0.5f);
}
inline real slope_ext(real yh, real yl, real clen) { return store((wide(yh) - yl) / clen); }
inline real velocity_gradient_ext(real slope, real u, real dhdt, real rad) {
    return store(-(wide(slope) * u + dhdt) / rad);
}
inline real friction_term_ext(real u, real cf) { return store(-std::fabs(wide(u)) * (wide(cf) * u)); }
inline real rate_sum_ext(real mom, real fric, real grav, real wind) {
    return store(wide(mom) + fric + grav + wind);
}
inline real plus_product_ext(real a, real b, real c) { return store(wide(a) + wide(b) * c); }
inline real head_after_ext(real head, real S, real span, real surf) {
    return store(wide(head) - wide(S) * span / surf);
}
inline real volume_after_ext(real vol, real hnew, real hold, real surf) {
    return store(wide(vol) + (wide(hnew) - hold) * surf);
}

// ---- The double forms ---------------------------------------------------
//
// Each form F has two faces: F_fast(..., ok) computes the double result,
// rounds it to a real and clears `ok` when that real might differ from the
// extended form's (it has no branch, so that a loop over channels keeps it
// in vector registers and decides afterwards); F(...) takes the extended
// form when F_fast gives up.

// True when a + b, computed in double as s, was exact: the error of the
// rounded sum (Knuth's branch-free two-sum) is zero. A double result that
// is exact is the exact value, and the extended form, whose every step is
// then exact too, stores the same real: no rounding boundary can intervene.
inline bool sum_exact(double a, double b, double s) {
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb) == 0.0;
}

// DH = ((TO(H) - FROM(H)) + (TO(L) - FROM(L))) / 2. Each difference carries
// a relative error u, their sum u more: |error| <= 2.01 u (|d1| + |d2|) in
// double, far less in extended, and the endpoints' rounding adds at most
// 2 u |d1 + d2|: 4.1 u (|d1| + |d2|) in all. Halving is exact. (When the
// two ends move by equal and opposite amounts the double result is 0 and
// no bound settles it; mean_change below then tries exactness.)
inline real mean_change_fast(real to_h, real from_h, real to_l, real from_l, bool& ok) {
    const double d1 = static_cast<double>(to_h) - from_h, d2 = static_cast<double>(to_l) - from_l;
    const double x = (d1 + d2) * 0.5;
    ok &= settles(x, (std::fabs(d1) + std::fabs(d2)) * (0.5 * MINUS_BOUND));
    return static_cast<real>(x);
}

// True when DH as mean_change_fast computes it is exact: both differences
// and their sum (sum_exact). The double result is then the exact value,
// which the extended form reaches too: a zero with the same sign when the
// ends moved by equal and opposite amounts.
inline bool mean_change_exact(real to_h, real from_h, real to_l, real from_l) {
    const double th = to_h, fh = from_h, tl = to_l, fl = from_l;
    const double d1 = th - fh, d2 = tl - fl;
    return FAST_FORMS && sum_exact(th, -fh, d1) && sum_exact(tl, -fl, d2) && sum_exact(d1, d2, d1 + d2);
}

// SLOPE = (YH - YL) / CLEN: two roundings, relative error 2.01 u in double,
// plus 2 u for the endpoints: 4.1 u |SLOPE|.
inline real slope_fast(real yh, real yl, real clen, bool& ok) {
    const double x = (static_cast<double>(yh) - yl) / clen;
    ok &= settles(x, std::fabs(x) * MINUS_BOUND);
    return static_cast<real>(x);
}

// DVDX = -(SLOPE * U + DHDT) / R: the product is exact, so the sum and the
// quotient each round once relative to the exact value: 2.01 u |DVDX|,
// plus 2 u for the endpoints.
inline real velocity_gradient_fast(real slope, real u, real dhdt, real rad, bool& ok) {
    const double x = -(static_cast<double>(slope) * u + dhdt) / rad;
    ok &= settles(x, std::fabs(x) * MINUS_BOUND);
    return static_cast<real>(x);
}

// Friction = -|U| * (CF * U): CF * U is exact, the second product rounds
// once (u, and 2^-64 in extended), plus 2 u for the endpoints.
inline real friction_term_fast(real u, real cf, bool& ok) {
    const double x = -std::fabs(static_cast<double>(u)) * (static_cast<double>(cf) * u);
    ok &= settles(x, std::fabs(x) * MINUS_BOUND);
    return static_cast<real>(x);
}

// Sum of the four accelerations, in order: three roundings, each at most u
// times a partial sum, so |error| <= 3.01 u (|MOM| + |FRIC| + |GRAV| +
// |WIND|), plus 2 u |sum| for the endpoints: 5.1 u times the sum of sizes.
// The exact sum of four reals often lies on a point halfway between two
// reals, where no bound can settle it; when each of the three sums was
// exact (sum_exact), the double result is the exact one and stands.
inline real rate_sum_fast(real mom, real fric, real grav, real wind, bool& ok) {
    const double a = mom, b = fric, c = grav, d = wind;
    const double x1 = a + b, x2 = x1 + c, x = x2 + d;
    const double size = (std::fabs(a) + std::fabs(b)) + (std::fabs(c) + std::fabs(d));
    const bool exact = sum_exact(a, b, x1) & sum_exact(x1, c, x2) & sum_exact(x2, d, x);
    ok &= exact | settles(x, size * MINUS_BOUND);
    return static_cast<real>(x);
}

// A + B * C (a velocity advanced by its rate over a span, an area by its
// head change times the width): the product is exact, the sum rounds once;
// an exact sum stands as in rate_sum_fast.
inline real plus_product_fast(real a, real b, real c, bool& ok) {
    const double p = static_cast<double>(b) * c;
    const double x = a + p;
    ok &= sum_exact(a, p, x) | settles(x, std::fabs(x) * MINUS_BOUND);
    return static_cast<real>(x);
}

// HEAD - S * SPAN / SURF: S * SPAN is exact, the quotient q rounds once
// (u |q|), the difference once more (u |HEAD - q|): 2.01 u (|HEAD| + |q|),
// plus 2 u for the endpoints.
inline real head_after_fast(real head, real S, real span, real surf, bool& ok) {
    const double q = static_cast<double>(S) * span / surf;
    const double x = head - q;
    ok &= settles(x, (std::fabs(static_cast<double>(head)) + std::fabs(q)) * MINUS_BOUND);
    return static_cast<real>(x);
}

// VOL + (HNEW - HOLD) * SURF: the difference rounds (u), the product again
// (2.01 u |p| for both), the sum once more (u |VOL + p|): 3.1 u (|VOL| +
// |p|), plus 2 u for the endpoints.
inline real volume_after_fast(real vol, real hnew, real hold, real surf, bool& ok) {
    const double p = (static_cast<double>(hnew) - hold) * surf;
    const double x = vol + p;
    ok &= settles(x, (std::fabs(static_cast<double>(vol)) + std::fabs(p)) * MINUS_BOUND);
    return static_cast<real>(x);
}

// The scalar faces: the fast form, or the extended one where it gives up.
template <auto Fast, auto Exact, class... Args>
inline real fast_or_exact(Args... args) {
    bool ok = true;
    const real x = Fast(args..., ok);
    return ok ? x : Exact(args...);
}
// DH: the fast form, an exact double result (ends that moved by equal and
// opposite amounts, which no bound settles), or the extended form.
inline real mean_change(real to_h, real from_h, real to_l, real from_l) {
    bool ok = true;
    const real x = mean_change_fast(to_h, from_h, to_l, from_l, ok);
    if (ok || mean_change_exact(to_h, from_h, to_l, from_l)) return x;
    return mean_change_ext(to_h, from_h, to_l, from_l);
}
inline real slope(real yh, real yl, real clen) {
    return fast_or_exact<slope_fast, slope_ext>(yh, yl, clen);
}
inline real velocity_gradient(real slope, real u, real dhdt, real rad) {
    return fast_or_exact<velocity_gradient_fast, velocity_gradient_ext>(slope, u, dhdt, rad);
}
inline real friction_term(real u, real cf) {
    return fast_or_exact<friction_term_fast, friction_term_ext>(u, cf);
}
inline real rate_sum(real mom, real fric, real grav, real wind) {
    return fast_or_exact<rate_sum_fast, rate_sum_ext>(mom, fric, grav, wind);
}
inline real plus_product(real a, real b, real c) {
    return fast_or_exact<plus_product_fast, plus_product_ext>(a, b, c);
}
inline real head_after(real head, real S, real span, real surf) {
    return fast_or_exact<head_after_fast, head_after_ext>(head, S, span, surf);
}
inline real volume_after(real vol, real hnew, real hold, real surf) {
    return fast_or_exact<volume_after_fast, volume_after_ext>(vol, hnew, hold, surf);
}

}  // namespace rivnet::step_numbers

// CF = GNSQ / R^1.3333334, the friction factor of a channel, rounded once to
// a real.
//
// The reference form takes the extended power and quotient. The fast form
// computes the quotient in double precision by arithmetic alone (no call,
// no branch, so that a loop over channels keeps it in vector registers),
// and rounds it to a real; it gives up (clears `ok`) when that real might
// differ from the reference's.
//
// The exponent, as a 32-bit real, is 11184811 / 2^23 = 4/3 + d with
// d = 1 / (3 * 2^23) exactly, so
//
//     R^-1.3333334 = (R^-1/3)^4 * exp(-d ln R).
//
// The inverse cube root y = R^-1/3 comes from Newton's iteration
// y <- y + y (1 - R y^3) / 3, started from the classic guess on the bits of
// the real R (the bit pattern, read as a number, is nearly 2^23 (127 +
// log2 R), so 0x54a21d2a - bits / 3 is nearly the pattern of R^-1/3). Over
// every real R in [1e-3, 1e3] the guess is within 3.46 % of y (checked
// over all of them by tests/test_hydraulics.cpp). With relative error e
// the iteration gives (1 + e)(4 - (1 + e)^3) / 3 = 1 - 2e^2 - 4/3 e^3 -
// e^4/3: from 0.0346, 2.6e-3, 1.3e-5, 3.4e-10, then 2.4e-19 after the
// fourth step. Roundings of the first three steps only move the start of
// the next; in the last, R y^3 (three roundings) is within 3.01 u of a
// value within 1e-9 of 1, 1 - R y^3 is then exact (Sterbenz), so the
// correction carries 3.01 u / 3 of y and its own roundings are negligible;
// the sum rounds once: y within 2.1 u (u = 2^-53). y^4 by two squarings:
// 4 x 2.1 u + 2 u = 10.4 u.
//
// The small factor: R = 2^k m with m in [sqrt(1/2), sqrt(2)), ln m =
// 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716; the series to s^9 leaves
// at most 2 |s|^11 / 11 / (1 - s^2) < 7.1e-10, so ln R is within 1e-9 and
// t = d ln R (|t| <= 2.8e-7) within 4e-17 = 0.4 u. exp(-t) = 1 - t + t^2/2
// leaves t^3/6 < 4e-21 out; with its roundings the factor is within 1.5 u.
// The two last products round once each: in all |q - exact| <= 14 u |q|,
// and the reference's own error (extended, 2^-64 a step) adds less than
// 0.1 u. u |q| is less than one unit of q's last place, so the reference
// rounds like q unless q lies within 15 units of its last place of a point
// halfway between two reals; the fast form gives up within 64 units.
// Outside R in [1e-3, 1e3], or for a q that is not a normal finite real,
// it gives up too.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "records/numeric.h"

namespace rivnet {

inline constexpr real FRICTION_EXPONENT = 1.3333334f;   // 4/3 as a 32-bit real

inline real friction_factor_reference(real gnsq, real r) {
    return store(wide(gnsq) / std::pow(wide(r), wide(FRICTION_EXPONENT)));
}

namespace friction_detail {

// The guess of R^-1/3 from the bits of the real R (any R: the arithmetic
// stays within int range for every pattern).
inline double inverse_cube_root_guess(real r) {
    const std::int32_t b = std::bit_cast<std::int32_t>(r);
    const std::int32_t g = 0x54a21d2a - static_cast<std::int32_t>(static_cast<float>(b) * (1.0f / 3));
    return static_cast<double>(std::bit_cast<float>(g));
}

// ln R within 1e-9 for R in [1e-3, 1e3] (any positive normal R in fact).
inline double log_approx(double r) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(r);
    // The biased exponent as a double: 2^52 + e, exactly, less 2^52 + 1023.
    const double k0 = std::bit_cast<double>((b >> 52) | 0x4330000000000000ULL) - (0x1p52 + 1023.0);
    const std::uint64_t mb = (b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;   // m in [1, 2)
    const bool big = mb > 0x3ff6a09e667f3bccULL;                                   // m > sqrt(2)
    // Halving a big m by its exponent bits: a choice of integers, so that
    // the loop needs no branch (a floating-point operation on a condition
    // is not speculated).
    const double m = std::bit_cast<double>(mb - (big ? 0x0010000000000000ULL : 0));
    const double k = k0 + (big ? 1.0 : 0.0);
    const double s = (m - 1.0) / (m + 1.0), w = s * s;
    const double p = 1.0 + w * (1.0 / 3 + w * (1.0 / 5 + w * (1.0 / 7 + w * (1.0 / 9))));
    return k * 0.69314718055994530942 + 2.0 * s * p;
}

}  // namespace friction_detail

inline real friction_factor_fast(real gnsq, real r, bool& ok) {
    using namespace friction_detail;
    const double rd = r;
    double y = inverse_cube_root_guess(r);
    for (int i = 0; i < 4; ++i) y = y + y * (1.0 - rd * (y * y * y)) * (1.0 / 3);
    const double y2 = y * y;
    const double t = log_approx(rd) * (1.0 / 25165824);   // d ln R, d = 1 / (3 * 2^23)
    const double q = static_cast<double>(gnsq) * (y2 * y2) * (1.0 - t + 0.5 * t * t);
    // The 29 low bits of the double's fraction are what rounding to a real
    // discards; the halfway point is 1 << 28.
    constexpr std::uint64_t low_mask = (std::uint64_t{1} << 29) - 1;
    constexpr std::int64_t half = std::int64_t{1} << 28;
    constexpr std::int64_t margin = 64;
    const std::int64_t off = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(q) & low_mask) - half;
    const double mag = std::fabs(q);
    ok &= FAST_FORMS & (rd >= 1.0e-3) & (rd <= 1.0e3) & (mag >= 2.0e-38) & (mag <= 3.0e38) &
          ((off <= -margin) | (off >= margin));
    return static_cast<real>(q);
}

// The fast form, or the reference where it gives up.
inline real friction_factor(real gnsq, real r) {
    bool ok = true;
    const real x = friction_factor_fast(gnsq, r, ok);
    return ok ? x : friction_factor_reference(gnsq, r);
}

}  // namespace rivnet

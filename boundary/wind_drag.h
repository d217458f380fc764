// The drag-law wind acceleration of one channel.
//
//   Q = S^2 + V^2 - 2 S V cos(theta - D)             square of the relative wind
//   RY = S sin D - V sin theta,  RX = S cos D - V cos theta
//   A = atan2(RY, RX)                                 direction of the relative wind
//   WINDT = (0.0026 / DEPTH) * 0.001165 * Q * cos(A - theta)
//
// Q, RY, RX and A are stored values. `wind_drag_reference` evaluates every
// function in extended precision, as written. `wind_drag` gives the same
// 32-bit results at a fraction of the cost: the sines and cosines of the
// wind and channel directions are taken once (per evaluation, per channel),
// cos(theta - D) and cos(A - theta) are expanded from them, and every
// quantity is formed in double precision. Each is kept only when its error bound cannot straddle a
// rounding boundary of the 32-bit result; otherwise the extended form
// decides.
#pragma once

#include <cmath>

#include "records/numeric.h"

namespace rivnet {

// The wind of one evaluation: speed S (m/s), direction D (rad), the
// extended sine and cosine of D and the same rounded to double.
struct WindNow {
    real speed, dir;
    ext sin_dir, cos_dir;
    double sin_d, cos_d;
};

inline WindNow wind_now(real speed, real dir) {
    const ext s = std::sin(wide(dir)), c = std::cos(wide(dir));
    return {speed, dir, s, c, static_cast<double>(s), static_cast<double>(c)};
}

// `v_q` is the channel velocity as it enters Q; `v` the one that enters the
// components (1.0E-6 when the velocity was exactly zero).
inline real wind_drag_reference(real speed, real dir, real theta, real v_q, real v, real depth) {
    const real q = store(wide(speed) * speed + wide(v_q) * v_q -
                         2 * wide(speed) * v_q * std::cos(wide(theta) - dir));
    const real ry = store(wide(speed) * std::sin(wide(dir)) - wide(v) * std::sin(wide(theta)));
    const real rx = store(wide(speed) * std::cos(wide(dir)) - wide(v) * std::cos(wide(theta)));
    const real a = store(std::atan2(wide(ry), wide(rx)));
    return store(wide(0.0026f) / depth * 0.001165f * q * std::cos(wide(a) - theta));
}

namespace wind_detail {

// True when every value within `err` of `x` rounds to the same real.
inline bool settles(double x, double err) {
    if (!FAST_FORMS) return false;
    return static_cast<real>(x - err) == static_cast<real>(x + err);
}

// pi / 8 as a 48-bit head (so that m * head is exact for m <= 8) and the
// double nearest the rest.
inline constexpr double PI8_HEAD = 0x1.921fb54442dp-2;
inline constexpr double PI8_TAIL = 0x1.8469898cc517p-50;

}  // namespace wind_detail

// atan2(y, x) of two reals in double precision, within 2^-50 of the exact
// value (also when one is infinite); a NaN when both are zero, both
// infinite, or either is not a number.
// Inline and free of branches, so that a loop over channels can keep it in
// registers.
//
// With t = min(|x|, |y|) / max(|x|, |y|) in [0, 1], the nearest centre
// c = 0, pi/8 or pi/4 (switching at tan(pi/16) and tan(3 pi/16)) gives
// atan t = c + atan z, z = (t - tan c) / (1 + t tan c), |z| <= tan(pi/16)
// = 0.19892. Then atan2 = +-(m pi/8 +- atan z) with m in 0..8 from the
// centre and the octant. Errors, in units u = 2^-53:
// - t rounds once (u t): atan t moves by at most u t / (1 + t^2) <= 0.5 u;
//   tan(pi/8) as a double is off by 0.41 u, atan of it by 0.36 u;
// - z: t - tan c, t tan c, 1 + t tan c and the quotient round once each,
//   4.1 u |z| <= 0.82 u;
// - atan z = z - z^3/3 + ... + z^21/21: the series alternates with terms
//   falling, so the first term left out bounds the remainder, |z|^23 / 23
//   < 3.3e-18 = 0.03 u; Horner's rule in w = z^2 (<= 0.0396) rounds each
//   step to within u of a sum near 1, and the product by z once more:
//   2.5 u |z| <= 0.5 u;
// - m pi/8 is exact in its head; the tail and the last two sums round to
//   within u of results below pi: 2 u + 2 u.
// In all at most 6.3 u, below 2^-50 = 8 u.
inline double arctangent(double y, double x) {
    using namespace wind_detail;
    constexpr double TAN_PI8 = 0.41421356237309504880;    // tan(pi/8)
    constexpr double TAN_PI16 = 0.19891236737965800691;   // tan(pi/16)
    constexpr double TAN_3PI16 = 0.66817863791929891999;  // tan(3 pi/16)
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool swap = ay > ax;
    const double t = (swap ? ax : ay) / (swap ? ay : ax);
    const bool far = t > TAN_3PI16, mid = t > TAN_PI16;
    const double tc = far ? 1.0 : mid ? TAN_PI8 : 0.0;
    const double mc = far ? 2.0 : mid ? 1.0 : 0.0;
    const double z = (t - tc) / (1.0 + t * tc);
    const double w = z * z;
    double p = -1.0 / 21;
    p = p * w + 1.0 / 19;
    p = p * w - 1.0 / 17;
    p = p * w + 1.0 / 15;
    p = p * w - 1.0 / 13;
    p = p * w + 1.0 / 11;
    p = p * w - 1.0 / 9;
    p = p * w + 1.0 / 7;
    p = p * w - 1.0 / 5;
    p = p * w + 1.0 / 3;
    p = 1.0 - p * w;
    const double az = z * p;
    // The octant: swapped (|y| > |x|) gives pi/2 - atan t, x < 0 gives
    // pi - that; each reflection flips the sign of atan z.
    // Both choices are exact small whole numbers, taken by selection.
    const bool neg = std::bit_cast<std::int64_t>(x) < 0;   // the sign bit, as an integer test
    const double m1 = swap ? 4.0 - mc : mc;
    const double m = neg ? 8.0 - m1 : m1;
    const double sign = (swap != neg) ? -1.0 : 1.0;
    const double r = m * PI8_HEAD + (m * PI8_TAIL + sign * az);
    return std::copysign(r, y);
}

// The same result as wind_drag_reference, for a channel of direction theta
// whose sine and cosine (the extended ones, rounded to double) are sin_t
// and cos_t, or a cleared `ok`. Every quantity is formed in double
// precision with a bound on its error (a few units of the double's last
// place, against the sizes of its terms); where a bound straddles a
// rounding boundary of the 32-bit result the form gives up. It has no
// branch, so that a loop over channels keeps it in vector registers.
//
// Q, with cos(theta - D) = cos theta cos D + sin theta sin D; RY and RX;
// then A: the arctangent is within 2^-50 of the exact value. WINDT:
// cos(A - theta) without a cosine: the exact direction of the relative wind
// has cosine and sine rx/h, ry/h against the channel's, and the stored A
// differs from it by d, a few units of a real's last place; cos(x + d) =
// cos x (1 - d^2/2) - d sin x to well below u. The error of d is that of the
// arctangent, below 2^-50; with the roundings of cx, sx and the products
// the absolute error (argument and result) stays below 2u (1 + |A| +
// |theta|). A relative wind of zero (h = 0) gives up.
inline real wind_drag_fast(const WindNow& w, real theta, double sT, double cT, real v_q, real v, real depth,
                           bool& ok) {
    using wind_detail::settles;
    constexpr double u = 0x1p-49;   // a generous bound on relative rounding
    const double S = w.speed, V0 = v_q, V = v;
    const double sD = w.sin_d, cD = w.cos_d;

    const double c = cT * cD + sT * sD;
    const double qx = S * S + V0 * V0 - 2 * S * V0 * c;
    const real q = static_cast<real>(qx);
    ok &= settles(qx, (S * S + V0 * V0 + 2 * std::fabs(S * V0)) * u);

    const double ryx = S * sD - V * sT, rxx = S * cD - V * cT;
    const real ry = static_cast<real>(ryx), rx = static_cast<real>(rxx);
    ok &= settles(ryx, (std::fabs(S * sD) + std::fabs(V * sT)) * u);
    ok &= settles(rxx, (std::fabs(S * cD) + std::fabs(V * cT)) * u);

    const double ad = arctangent(static_cast<double>(ry), static_cast<double>(rx));
    const real a = static_cast<real>(ad);
    ok &= settles(ad, 0x1p-50 + std::fabs(ad) * 0x1p-52);

    const double k = 0.0026f / static_cast<double>(depth) * 0.001165f * q;
    const double rxd = rx, ryd = ry;
    const double h = std::sqrt(rxd * rxd + ryd * ryd);
    const double cx = (rxd * cT + ryd * sT) / h, sx = (ryd * cT - rxd * sT) / h;
    const double d = static_cast<double>(a) - ad;
    const double cd = cx * (1 - d * d / 2) - d * sx;
    const double wx = k * cd;
    ok &= (h > 0) & settles(wx, std::fabs(k) * (2 * u) *
                                        (1 + std::fabs(static_cast<double>(a)) +
                                         std::fabs(static_cast<double>(theta))) +
                                    std::fabs(wx) * u);
    return static_cast<real>(wx);
}

// The same result as wind_drag_reference, for a channel of direction theta
// whose extended sine and cosine are sin_t and cos_t: the fast form where
// it settles; otherwise each quantity in double where its bound settles it
// and in extended where it does not.
inline real wind_drag(const WindNow& w, real theta, ext sin_t, ext cos_t, real v_q, real v, real depth) {
    using wind_detail::settles;
    bool ok = true;
    const real fast = wind_drag_fast(w, theta, static_cast<double>(sin_t), static_cast<double>(cos_t), v_q,
                                     v, depth, ok);
    if (ok) [[likely]] return fast;
    constexpr double u = 0x1p-49;
    const double S = w.speed, V0 = v_q, V = v;
    const double sD = static_cast<double>(w.sin_dir), cD = static_cast<double>(w.cos_dir);
    const double sT = static_cast<double>(sin_t), cT = static_cast<double>(cos_t);

    const double c = cT * cD + sT * sD;
    const double qx = S * S + V0 * V0 - 2 * S * V0 * c;
    real q = static_cast<real>(qx);
    if (!settles(qx, (S * S + V0 * V0 + 2 * std::fabs(S * V0)) * u))
        q = store(wide(w.speed) * w.speed + wide(v_q) * v_q -
                  2 * wide(w.speed) * v_q * std::cos(wide(theta) - w.dir));

    const double ryx = S * sD - V * sT, rxx = S * cD - V * cT;
    real ry = static_cast<real>(ryx), rx = static_cast<real>(rxx);
    if (!settles(ryx, (std::fabs(S * sD) + std::fabs(V * sT)) * u))
        ry = store(wide(w.speed) * w.sin_dir - wide(v) * sin_t);
    if (!settles(rxx, (std::fabs(S * cD) + std::fabs(V * cT)) * u))
        rx = store(wide(w.speed) * w.cos_dir - wide(v) * cos_t);

    const double ad = arctangent(static_cast<double>(ry), static_cast<double>(rx));
    const real a = settles(ad, 0x1p-50 + std::fabs(ad) * 0x1p-52)
                       ? static_cast<real>(ad)
                       : store(std::atan2(wide(ry), wide(rx)));

    const double k = 0.0026f / static_cast<double>(depth) * 0.001165f * q;
    const double rxd = rx, ryd = ry;
    const double h = std::sqrt(rxd * rxd + ryd * ryd);
    double cd;
    if (h > 0) {
        const double cx = (rxd * cT + ryd * sT) / h, sx = (ryd * cT - rxd * sT) / h;
        const double d = static_cast<double>(a) - ad;
        cd = cx * (1 - d * d / 2) - d * sx;
    } else {
        cd = std::cos(static_cast<double>(a) - static_cast<double>(theta));
    }
    const double wx = k * cd;
    if (settles(wx, std::fabs(k) * (2 * u) * (1 + std::fabs(static_cast<double>(a)) + std::fabs(static_cast<double>(theta))) +
                        std::fabs(wx) * u))
        return static_cast<real>(wx);
    return store(wide(0.0026f) / depth * 0.001165f * q * std::cos(wide(a) - theta));
}

}  // namespace rivnet

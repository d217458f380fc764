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
// cos(theta - D) is expanded from them, and atan2 and the last cosine are
// taken in double precision. Each of those three results is kept only when
// its error bound cannot straddle a rounding boundary of the 32-bit result;
// otherwise the extended form decides.
#pragma once

#include <cmath>

#include "records/numeric.h"

namespace rivnet {

// The wind of one evaluation: speed S (m/s), direction D (rad) and the
// extended sine and cosine of D.
struct WindNow {
    real speed, dir;
    ext sin_dir, cos_dir;
};

inline WindNow wind_now(real speed, real dir) {
    return {speed, dir, std::sin(wide(dir)), std::cos(wide(dir))};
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
inline bool settles(ext x, ext err) { return store(x - err) == store(x + err); }

}  // namespace wind_detail

// The same result as wind_drag_reference, for a channel of direction theta
// whose extended sine and cosine are sin_t and cos_t.
inline real wind_drag(const WindNow& w, real theta, ext sin_t, ext cos_t, real v_q, real v,
                      real depth) {
    using wind_detail::settles;
    const real S = w.speed;

    // Q, with cos(theta - D) = cos theta cos D + sin theta sin D (error a few
    // units of the extended last place, bounded against the sizes of the terms).
    const ext c = cos_t * w.cos_dir + sin_t * w.sin_dir;
    const ext qx = wide(S) * S + wide(v_q) * v_q - 2 * wide(S) * v_q * c;
    const ext qerr = (wide(S) * S + wide(v_q) * v_q + 2 * std::fabs(wide(S) * v_q)) * 0x1p-56L;
    const real q = settles(qx, qerr)
                       ? store(qx)
                       : store(wide(S) * S + wide(v_q) * v_q -
                               2 * wide(S) * v_q * std::cos(wide(theta) - w.dir));

    // The components use the very values of the extended form.
    const real ry = store(wide(S) * w.sin_dir - wide(v) * sin_t);
    const real rx = store(wide(S) * w.cos_dir - wide(v) * cos_t);

    // A: double atan2 is within a unit or two of its last place.
    const double ad = std::atan2(static_cast<double>(ry), static_cast<double>(rx));
    const real a = settles(ad, std::fabs(ad) * 0x1p-49L + 0x1p-1000L)
                       ? store(ad)
                       : store(std::atan2(wide(ry), wide(rx)));

    // WINDT: the factor in extended as written, times a double cosine whose
    // absolute error (argument and result) stays below 2^-50 (1 + |A| + |theta|).
    const ext k = wide(0.0026f) / depth * 0.001165f * q;
    const double cd = std::cos(static_cast<double>(a) - static_cast<double>(theta));
    const ext wx = k * cd;
    const ext werr = std::fabs(k) * 0x1p-49L * (1 + std::fabs(wide(a)) + std::fabs(wide(theta))) +
                     std::fabs(wx) * 0x1p-60L;
    if (settles(wx, werr)) return store(wx);
    return store(k * std::cos(wide(a) - theta));
}

}  // namespace rivnet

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
inline bool settles(double x, double err) {
    if (!FAST_FORMS) return false;
    return static_cast<real>(x - err) == static_cast<real>(x + err);
}

}  // namespace wind_detail

// The same result as wind_drag_reference, for a channel of direction theta
// whose extended sine and cosine are sin_t and cos_t. Every quantity is
// formed in double precision with a bound on its error (a few units of the
// double's last place, against the sizes of its terms); the extended form
// is taken only for a quantity whose bound straddles a rounding boundary.
inline real wind_drag(const WindNow& w, real theta, ext sin_t, ext cos_t, real v_q, real v,
                      real depth) {
    using wind_detail::settles;
    constexpr double u = 0x1p-49;   // a generous bound on relative rounding
    const double S = w.speed, V0 = v_q, V = v;
    const double sD = static_cast<double>(w.sin_dir), cD = static_cast<double>(w.cos_dir);
    const double sT = static_cast<double>(sin_t), cT = static_cast<double>(cos_t);

    // Q, with cos(theta - D) = cos theta cos D + sin theta sin D.
    const double c = cT * cD + sT * sD;
    const double qx = S * S + V0 * V0 - 2 * S * V0 * c;
    real q = static_cast<real>(qx);
    if (!settles(qx, (S * S + V0 * V0 + 2 * std::fabs(S * V0)) * u))
        q = store(wide(w.speed) * w.speed + wide(v_q) * v_q -
                  2 * wide(w.speed) * v_q * std::cos(wide(theta) - w.dir));

    // The components of the relative wind.
    const double ryx = S * sD - V * sT, rxx = S * cD - V * cT;
    real ry = static_cast<real>(ryx), rx = static_cast<real>(rxx);
    if (!settles(ryx, (std::fabs(S * sD) + std::fabs(V * sT)) * u))
        ry = store(wide(w.speed) * w.sin_dir - wide(v) * sin_t);
    if (!settles(rxx, (std::fabs(S * cD) + std::fabs(V * cT)) * u))
        rx = store(wide(w.speed) * w.cos_dir - wide(v) * cos_t);

    // A: double atan2 is within a unit or two of its last place.
    const double ad = std::atan2(static_cast<double>(ry), static_cast<double>(rx));
    const real a = settles(ad, std::fabs(ad) * u + 0x1p-1000)
                       ? static_cast<real>(ad)
                       : store(std::atan2(wide(ry), wide(rx)));

    // WINDT. cos(A - theta) without a cosine: the exact direction of the
    // relative wind has cosine and sine rx/h, ry/h against the channel's,
    // and the stored A differs from it by d, a few units of a real's last
    // place; cos(x + d) = cos x (1 - d^2/2) - d sin x to well below u. The
    // absolute error (argument and result) stays below u (1 + |A| + |theta|).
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
    if (settles(wx, std::fabs(k) * u * (1 + std::fabs(static_cast<double>(a)) + std::fabs(static_cast<double>(theta))) +
                        std::fabs(wx) * u))
        return static_cast<real>(wx);
    return store(wide(0.0026f) / depth * 0.001165f * q * std::cos(wide(a) - theta));
}

}  // namespace rivnet

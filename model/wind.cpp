// The wind of a model description's [wind] series, taken at TIME (once per
// cycle, the instant at which the deck's wind table is taken) with the
// deck's own arithmetic, so that a deck's wind table given as a series
// gives the same wind to the last bit.
//
// Each series' samples become 32-bit times T_k (seconds) and values V_k.
// In the interval T_k <= TIME < T_k+1:
//     slope = (V_k+1 - V_k) / (T_k+1 - T_k)           stored as a 32-bit real
//     tel   = TIME - T_k                                stored
//     speed = V_k + tel * slope                         stored
//     dir   = (D_k + tel * slope_D) * 3.1416 / 180      stored (radians)
// as the table's DSPD, DDIR and TEL. At a sample time the value is that
// sample; the direction is interpolated as a plain number of degrees. Unlike
// the deck's table, which moves on by at most one entry a cycle and repeats
// after its last entry, a series finds the interval that holds TIME (the same
// for samples at least one step apart) and does not repeat: past its ends it
// holds the end value or stops the run, as the model chose.
#include "run/run.h"
#include "model/model.h"

namespace rivnet {

namespace {

// One series at t: the value at the start of the interval, the time into it
// and the slope, all as the deck's wind table forms them.
struct Piece {
    real v0 = 0, tel = 0, slope = 0;
};

Piece piece_at(SampledSeries& s, real time, std::size_t& k) {
    const std::size_t n = s.t.size();
    const double t = static_cast<double>(time);
    auto T = [&](std::size_t k) { return static_cast<real>(s.t[k]); };
    auto V = [&](std::size_t k) { return static_cast<real>(s.v[k]); };
    if (t < static_cast<double>(T(0)) || t > static_cast<double>(T(n - 1))) return {s.at(t), 0, 0};   // holds or stops
    // Times only grow, except after a restored state: search back then.
    if (k >= n || static_cast<double>(T(k)) > t) k = 0;
    while (k + 1 < n && static_cast<double>(T(k + 1)) <= t) ++k;
    if (k + 1 == n) return {V(n - 1), 0, 0};
    Piece p;
    p.v0 = V(k);
    p.slope = store((wide(V(k + 1)) - V(k)) / (wide(T(k + 1)) - T(k)));
    p.tel = store(wide(time) - T(k));
    return p;
}

}  // namespace

bool model_wind(Run& r, real time, real& speed, real& direction) {
    ModelRun& m = *r.model;
    if (!m.wind_speed) return false;
    const Piece s = piece_at(*m.wind_speed, time, m.wind_cursor[0]);
    const Piece d = piece_at(*m.wind_direction, time, m.wind_cursor[1]);
    speed = store(wide(s.v0) + wide(s.tel) * s.slope);
    direction = store((wide(d.v0) + wide(d.tel) * d.slope) * 3.1416f / 180);
    return true;
}

}  // namespace rivnet

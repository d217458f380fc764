// The transport step: advection, dispersion, sources, decay, in as many
// sub-steps as the segments' Courant number asks for (transport.h says what
// the state is).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/stop.h"
#include "transport/transport.h"

namespace rivnet::transport {

namespace {

constexpr int MOST_SUBSTEPS = 1000000;   // a step needing more stops the run

// van Leer's limiter: 0 at an extremum, 2 at most, smooth in between.
double limiter(double r) { return r > 0 ? 2 * r / (1 + r) : 0; }

}  // namespace

// Compares the change in stored mass with what the booked terms explain, so a positive result is
// mass that appeared unbooked. With initial 100, inflow 10, withdrawn 4 and storage 106 it gives
// 0.
double MassBalance::error() const {
    double in = inflow + produced, out = withdrawn + decayed;
    for (double v : sea_in) in += v;
    for (double v : sea_out) out += v;
    return (storage - initial) - (in - out);
}

// Scales the error by the largest single term, so a residual of 1e-6 against an initial mass of
// 100 reads as 1e-8. When every term is zero it returns 0 instead of dividing by zero.
double MassBalance::error_relative() const {
    double scale = std::max({std::fabs(initial), std::fabs(storage), std::fabs(inflow), std::fabs(withdrawn),
                             std::fabs(decayed), std::fabs(produced)});
    for (double v : sea_in) scale = std::max(scale, std::fabs(v));
    for (double v : sea_out) scale = std::max(scale, std::fabs(v));
    return scale > 0 ? error() / scale : 0;
}

Transport::Transport(Network net, Scenario sc) : net_(std::move(net)), sc_(std::move(sc)) {
    const int nj = net_.nj;
    // Junctions and channels count from 1, so these arrays have one extra entry and element 0
    // stays unused. An index of -1 means the junction has no sea or inflow entry.
    is_sea_.assign(nj + 1, 0);
    sea_index_.assign(nj + 1, -1);
    inflow_index_.assign(nj + 1, -1);
    for (std::size_t i = 0; i < sc_.sea.size(); ++i) {
        is_sea_[sc_.sea[i].junction] = 1;
        sea_index_[sc_.sea[i].junction] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < sc_.inflows.size(); ++i) inflow_index_[sc_.inflows[i].junction] = static_cast<int>(i);
    touching_.assign(nj + 1, {});
    for (int n = 1; n <= net_.nc; ++n) {
        touching_[net_.jend1[n]].push_back(n);
        // A channel with both ends at one junction is listed once, or the sea outflow sum in
        // step() would count it twice.
        if (net_.jend2[n] != net_.jend1[n]) touching_[net_.jend2[n]].push_back(n);
    }
    // A negative entry means the channel has no dispersion of its own, and step() then falls back
    // to the scenario's general value.
    if (sc_.dispersion_at.size() < static_cast<std::size_t>(net_.nc + 1))
        sc_.dispersion_at.resize(net_.nc + 1, -1);
    const std::size_t nk = sc_.constituents.size();
    mass_.assign(nk, std::vector<double>(nj + 1, 0));
    bal_.assign(nk, MassBalance{});
    for (auto& b : bal_) {
        b.sea_in.assign(sc_.sea.size(), 0);
        b.sea_out.assign(sc_.sea.size(), 0);
    }
    sea_conc_.assign(nk, std::vector<double>(nj + 1, 0));
}

// Snapshot of the state that start() and step() change. Records are only ever appended by them, so
// their count is enough. keep() fills this by position, so the field order here must match the
// list there.
struct Transport::Kept {
    std::vector<std::vector<double>> mass, sea_conc;
    std::vector<double> vol_now;
    std::vector<MassBalance> bal;
    std::size_t records = 0;
    bool have_prev = false;
    long steps = 0, substeps = 0;
    int most_substeps = 0, most_substeps_cycle = 0;
    double largest_courant = 0, largest_volume_gap = 0;
    int first_cycle = -1, last_cycle = -1;
};

std::shared_ptr<const Transport::Kept> Transport::keep() const {
    return std::make_shared<Kept>(Kept{mass_, sea_conc_, vol_now_, bal_, records_.size(), have_prev_, steps, substeps,
                                       most_substeps, most_substeps_cycle, largest_courant, largest_volume_gap,
                                       first_cycle, last_cycle});
}

void Transport::restore(const Kept& k) {
    mass_ = k.mass;
    sea_conc_ = k.sea_conc;
    vol_now_ = k.vol_now;
    bal_ = k.bal;
    // Drops the records made since the snapshot. The min stops resize from padding with blank
    // records if fewer are present than were counted.
    records_.resize(std::min(records_.size(), k.records));
    have_prev_ = k.have_prev;
    steps = k.steps;
    substeps = k.substeps;
    most_substeps = k.most_substeps;
    most_substeps_cycle = k.most_substeps_cycle;
    largest_courant = k.largest_courant;
    largest_volume_gap = k.largest_volume_gap;
    first_cycle = k.first_cycle;
    last_cycle = k.last_cycle;
}

double Transport::time_of(int cycle) const { return net_.time_at(cycle); }

// Sea junctions store no mass, so their value comes from sea_conc_; elsewhere it is mass over the
// current volume, or 0 where there is no volume. concentration() does the same in single precision
// for the records.
double Transport::shown(int k, int j) const {
    if (is_sea_[j]) return sea_conc_[k][j];
    const double v = vol_now_[j];
    return v > 0 ? mass_[k][j] / v : 0.0;
}

float Transport::concentration(int k, int j) const {
    if (is_sea_[j]) return static_cast<float>(sea_conc_[k][j]);
    const double v = vol_now_[j];
    return v > 0 ? static_cast<float>(mass_[k][j] / v) : 0.0f;
}

// The order matters: volumes come first because carry_on() may replace them, first_cycle is set
// only once carry_on() has accepted the state, and record() comes last because it needs both
// masses and volumes.
void Transport::start(const HydroStep& h) {
    vol_now_.assign(net_.nj + 1, 0);
    for (int j = 1; j <= net_.nj; ++j) vol_now_[j] = h.vol[j];
    const double t = time_of(h.cycle);
    const CarriedState* from = sc_.carried.get();
    if (from) carry_on(*from, h.cycle);   // may refuse: the run has then not started
    first_cycle = h.cycle;
    for (std::size_t k = 0; k < sc_.constituents.size(); ++k) {
        const Constituent& c = sc_.constituents[k];
        double m0 = 0;
        for (int j = 1; j <= net_.nj; ++j) {
            if (is_sea_[j]) {
                // The carried value is used only if the junction was a sea in that state too;
                // otherwise the boundary series supplies it.
                sea_conc_[k][j] = from && from->sea[j] ? from->shown[k][j] : sc_.sea[sea_index_[j]].concentration[k].at(t);
                continue;
            }
            const double cj = c.initial_at.empty() ? c.initial : c.initial_at[j];
            // A carried mass is taken as it stands, not rebuilt from a concentration, so no mass
            // changes when the hydraulic volume differs slightly from the carried one.
            mass_[k][j] = from ? from->mass[k][j] : cj * static_cast<double>(h.vol[j]);
            m0 += mass_[k][j];
        }
        bal_[k].initial = bal_[k].storage = m0;
    }
    record(h.cycle);
}

// A run that starts from a previous run's state starts when it ended (at
// its time to the half second: a restart deck's run goes on counting its
// cycles, a model continued from a state counts from its own start), its
// segments with the volumes it had (the volume gap of the first step is
// then measured as in one unbroken run).
void Transport::carry_on(const CarriedState& from, int cycle) {
    const double t = time_of(cycle);
    // Written as a negated test so that a NaN time is refused as well. A difference of 0.4 s
    // passes, 1 s stops the run.
    if (!(std::fabs(from.time - t) <= 0.5)) {
        char when[200];
        std::snprintf(when, sizeof when, " holds the state at %.6g h (cycle %d), but this quality run starts at %.6g h (cycle %d)",
                      from.time / 3600, from.cycle, t / 3600, cycle);
        stop_run(Exit::InputError, "rivnet: " + from.where + ": the quality state " + from.path + when +
                                       "; the hydraulic run must continue from the time the run that wrote it ended");
    }
    for (int j = 1; j <= net_.nj; ++j) {
        // Only this direction is refused. A junction that stored water before and is a sea now
        // needs no mass, so it passes.
        if (!is_sea_[j] && from.sea[j])
            stop_run(Exit::InputError, "rivnet: " + from.where + ": junction " + std::to_string(j) +
                                           " is a sea boundary in the quality state " + from.path +
                                           " and holds no mass there; this scenario stores water at it");
        vol_now_[j] = from.volume[j];
    }
    // Makes the first step compare the carried volumes with the hydraulic ones.
    have_prev_ = true;
}

// Reads the current masses, volumes and sea values, so these must already belong to the given
// cycle when it is called.
void Transport::record(int cycle) {
    Record r;
    r.cycle = cycle;
    r.time = time_of(cycle);
    r.c.assign(sc_.constituents.size(), std::vector<float>(net_.nj + 1, 0.0f));
    for (std::size_t k = 0; k < sc_.constituents.size(); ++k)
        for (int j = 1; j <= net_.nj; ++j) r.c[k][j] = concentration(static_cast<int>(k), j);
    records_.push_back(std::move(r));
}

// Works out the volumes and one sub-step count shared by all constituents, then carries each
// constituent through all the sub-steps on its own, and only afterwards moves the volumes and
// counters on.
void Transport::step(const HydroStep& h) {
    const int nj = net_.nj, nc = net_.nc;
    // The first step serves twice: its starting volumes set the initial state, and its flows are
    // then carried out below.
    if (!started()) start(h);
    const double dt = static_cast<double>(net_.nodyn) * static_cast<double>(net_.delt);

    // Volumes through the step: from the summary's VOL at its start by
    // continuity with the averaged flows.
    std::vector<double> v0(nj + 1), v1(nj + 1), net_in(nj + 1, 0.0), out_rate(nj + 1, 0.0);
    for (int n = 1; n <= nc; ++n) {
        // Positive flow runs from jend1 to jend2; every sign test below rests on this.
        const double q = h.qavg[n];
        net_in[net_.jend2[n]] += q;
        net_in[net_.jend1[n]] -= q;
    }
    std::vector<double> disp(nc + 1);
    for (int n = 1; n <= nc; ++n) {
        const int a = net_.jend1[n], b = net_.jend2[n];
        // A structure disperses nothing: its stub's width and length are
        // no channel's, and the water mixes only by what passes it.
        const double d = net_.is_structure(n) ? 0.0 : sc_.dispersion_at[n] >= 0 ? sc_.dispersion_at[n] : sc_.dispersion;
        const double area = static_cast<double>(net_.width[n]) * 0.5 * (static_cast<double>(h.segdep[a]) + h.segdep[b]);
        // Dispersion becomes an exchange flow. With d 10, width 100, depths 2 and 4 and length
        // 1500, the area is 300 and the exchange 2. It takes water from both ends whichever way
        // the channel flows, hence its place in both out_rate sums.
        disp[n] = net_.clen[n] > 0 ? d * area / static_cast<double>(net_.clen[n]) : 0;
        const double q = h.qavg[n];
        out_rate[a] += (q > 0 ? q : 0) + disp[n];
        out_rate[b] += (q < 0 ? -q : 0) + disp[n];
    }
    double courant = 0;
    for (int j = 1; j <= nj; ++j) {
        v0[j] = h.vol[j];
        if (is_sea_[j]) continue;
        if (have_prev_) {
            // Relative gap between the volume continuity predicted and the one the hydraulics
            // report. The mass is kept and the reported volume used, so a gap shifts the
            // concentration. The tiny floor avoids division by zero.
            const double gap = std::fabs(vol_now_[j] - v0[j]) / std::max(v0[j], 1e-30);
            largest_volume_gap = std::max(largest_volume_gap, gap);
        }
        // Positive qj is water withdrawn, negative is water supplied.
        v1[j] = v0[j] + dt * (net_in[j] - static_cast<double>(h.qj[j]));
        out_rate[j] += h.qj[j] > 0 ? static_cast<double>(h.qj[j]) : 0;
        // The volume changes linearly over the step, so its smallest value is at one of the two
        // ends. It must be positive because the masses are divided by volumes in between.
        const double vmin = std::min(v0[j], v1[j]);
        if (!(vmin > 0))
            stop_run(Exit::InputError,
                     "rivnet: segment " + std::to_string(j) + " holds no water (volume " + std::to_string(vmin) +
                         " m3) in the quality step that starts at cycle " + std::to_string(h.cycle) +
                         "; the quality run cannot carry a constituent through it");
        // Share of the smallest volume that leaves during the whole step: 50 out per second for
        // 3600 s from 60000 gives 3.
        courant = std::max(courant, dt * out_rate[j] / vmin);
    }
    largest_courant = std::max(largest_courant, courant);
    const double want = std::ceil(courant);
    // Tested while still a double, because casting a value too large for int is undefined.
    if (!(want <= MOST_SUBSTEPS))
        stop_run(Exit::InputError, "rivnet: the quality step that starts at cycle " + std::to_string(h.cycle) +
                                       " would take more than " + std::to_string(MOST_SUBSTEPS) +
                                       " sub-steps (segment Courant number " + std::to_string(courant) + ")");
    // A Courant number of 2.3 gives 3 sub-steps, and still water gives 1. No sub-step then moves
    // out more than the segment's smallest volume.
    const int m = std::max(1, static_cast<int>(want));
    if (m > most_substeps) {
        most_substeps = m;
        most_substeps_cycle = h.cycle;
    }
    const double dts = dt / m;
    const double t_start = time_of(h.cycle);

    std::vector<double> c(nj + 1), up(nj + 1), upw(nj + 1), flux(nc + 1);
    for (std::size_t k = 0; k < sc_.constituents.size(); ++k) {
        const Constituent& con = sc_.constituents[k];
        std::vector<double>& mass = mass_[k];
        MassBalance& bal = bal_[k];
        // The rate at the scenario's temperature; with a temperature series,
        // the rate averaged over each sub-step by Simpson's rule (its ends and
        // its middle), so that the decay follows the integral of k(T(t)).
        const bool varies = sc_.temperature_series.series != nullptr && con.decay_per_day != 0;
        // The temperature factor is 1 at 20 degrees. A decay of 0.2 per day with theta 1.047 at 30
        // degrees becomes about 0.317 per day, here turned into a rate per second.
        double rate = con.decay_per_day / 86400.0 * std::pow(con.theta, sc_.temperature - 20.0);
        // The exact exponential share left after a sub-step, so with a positive rate decay cannot
        // take more than the mass present, however long the sub-step.
        double keep = std::exp(-rate * dts);
        const double grow = con.growth_per_day / 86400.0 * dts;
        for (int s = 0; s < m; ++s) {
            // Fractions of the step at the sub-step's start and end, used to interpolate volumes:
            // with m 4 and s 1 they are 0.25 and 0.5.
            const double fa = static_cast<double>(s) / m, fb = static_cast<double>(s + 1) / m;
            const double t_mid = t_start + (s + 0.5) * dts;
            if (varies) {
                const Value& temp = sc_.temperature_series;
                auto k_at = [&](double t) { return con.decay_per_day / 86400.0 * std::pow(con.theta, temp.at(t) - 20.0); };
                rate = (k_at(t_start + s * dts) + 4 * k_at(t_mid) + k_at(t_start + (s + 1) * dts)) / 6;
                keep = std::exp(-rate * dts);
            }
            // Concentrations are fixed for the whole sub-step before any mass moves, so the order
            // of channels and junctions does not affect the fluxes.
            for (int j = 1; j <= nj; ++j) {
                if (is_sea_[j]) {
                    c[j] = sc_.sea[sea_index_[j]].concentration[k].at(t_mid);
                } else {
                    c[j] = mass[j] / (v0[j] + fa * (v1[j] - v0[j]));
                }
            }
            // Far-upwind concentration of each segment: the mean of what its
            // inflowing channels bring, weighted by their flows.
            if (sc_.scheme == Scheme::Limited) {
                std::fill(up.begin(), up.end(), 0.0);
                std::fill(upw.begin(), upw.end(), 0.0);
                for (int n = 1; n <= nc; ++n) {
                    const double q = h.qavg[n];
                    const int a = net_.jend1[n], b = net_.jend2[n];
                    if (q > 0) {
                        up[b] += q * c[a];
                        upw[b] += q;
                    } else if (q < 0) {
                        up[a] += -q * c[b];
                        upw[a] += -q;
                    }
                }
            }
            for (int n = 1; n <= nc; ++n) {
                const int a = net_.jend1[n], b = net_.jend2[n];
                const double q = h.qavg[n];
                const int from = q >= 0 ? a : b, to = q >= 0 ? b : a;
                double face = c[from];
                // The correction needs a stored segment at both ends and inflow to the upstream
                // one. Equal concentrations are excluded because their difference is the divisor
                // below. Otherwise the face keeps the plain upstream value.
                if (sc_.scheme == Scheme::Limited && !net_.is_structure(n) && !is_sea_[from] && !is_sea_[to] && upw[from] > 0 &&
                    c[to] != c[from]) {
                    // Compares the change arriving upstream with the change across this channel.
                    // With far-upwind 2, upstream 4 and downstream 5, r is 2 and the limiter 4/3;
                    // at nu 0.25 the face becomes 4.5. Opposite slopes make r negative and the
                    // correction zero.
                    const double r = (c[from] - up[from] / upw[from]) / (c[to] - c[from]);
                    const double vf = v0[from] + fa * (v1[from] - v0[from]);
                    // Share of the upstream volume this channel carries off in the sub-step. The
                    // clamp keeps (1 - nu) from turning negative.
                    const double nu = std::clamp(std::fabs(q) * dts / vf, 0.0, 1.0);
                    face += 0.5 * limiter(r) * (1 - nu) * (c[to] - c[from]);
                }
                // The dispersive part runs from the higher concentration to the lower,
                // independently of the flow's direction.
                flux[n] = q * face + disp[n] * (c[a] - c[b]);   // mass per second from a to b
            }
            for (int n = 1; n <= nc; ++n) {
                const int a = net_.jend1[n], b = net_.jend2[n];
                const double f = flux[n] * dts;
                // A channel between two seas touches no stored mass, so it must not enter the
                // balance either.
                if (is_sea_[a] && is_sea_[b]) continue;
                // A sea end books the mass instead of storing it: mass leaving the sea is sea_in,
                // mass reaching it is sea_out. At end b the signs are mirrored.
                if (is_sea_[a]) {
                    (f >= 0 ? bal.sea_in[sea_index_[a]] : bal.sea_out[sea_index_[a]]) += std::fabs(f);
                } else {
                    mass[a] -= f;
                }
                if (is_sea_[b]) {
                    (f <= 0 ? bal.sea_in[sea_index_[b]] : bal.sea_out[sea_index_[b]]) += std::fabs(f);
                } else {
                    mass[b] += f;
                }
            }
            for (int j = 1; j <= nj; ++j) {
                if (is_sea_[j]) continue;
                const double q = h.qj[j];
                if (q > 0) {
                    // Withdrawn water carries the concentration from the start of the sub-step,
                    // not the mass just updated by the fluxes.
                    const double f = q * dts * c[j];
                    mass[j] -= f;
                    bal.withdrawn += f;
                } else if (q < 0) {
                    const int i = inflow_index_[j];
                    // A supply without an inflow entry of its own brings the constituent's general
                    // inflow concentration.
                    const double cin = i >= 0 ? sc_.inflows[i].concentration[k].at(t_mid) : con.inflow;
                    const double f = -q * dts * cin;
                    mass[j] += f;
                    bal.inflow += f;
                }
                if (rate != 0) {
                    // Decay acts on the mass after transport and sources, so mass that has just
                    // arrived decays for the full sub-step. Growth is added afterwards and first
                    // decays in the next one.
                    const double lost = mass[j] * (1 - keep);
                    mass[j] -= lost;
                    bal.decayed += lost;
                }
                if (grow != 0) {
                    // Growth goes with the water volume, not the concentration, and uses the mean
                    // of the sub-step's two end volumes: 1000 and 1200 count as 1100.
                    const double g = grow * 0.5 * ((v0[j] + fa * (v1[j] - v0[j])) + (v0[j] + fb * (v1[j] - v0[j])));
                    mass[j] += g;
                    bal.produced += g;
                }
            }
            // What a sea boundary shows: the sea on the flood, the water
            // that leaves through it on the ebb.
            if (s == m - 1) {
                for (int j = 1; j <= nj; ++j) {
                    if (!is_sea_[j]) continue;
                    double out = 0, outm = 0;
                    for (int n : touching_[j]) {
                        const double q = h.qavg[n];
                        const bool leaving = (net_.jend2[n] == j) ? q > 0 : q < 0;
                        if (leaving) {
                            const int other = net_.jend1[n] == j ? net_.jend2[n] : net_.jend1[n];
                            out += std::fabs(q);
                            outm += std::fabs(q) * c[other];
                        }
                    }
                    // Flow-weighted mean of the segments draining into the sea: 30 at
                    // concentration 2 and 10 at 6 show 3. With nothing leaving, the sea's own
                    // value stands.
                    sea_conc_[k][j] = out > 0 ? outm / out : c[j];
                }
            }
        }
        // Summed afresh from the masses, not from the booked terms, so that error() is a real
        // check on the bookkeeping.
        double total = 0;
        for (int j = 1; j <= nj; ++j)
            if (!is_sea_[j]) total += mass[j];
        bal.storage = total;
    }
    substeps += m;
    ++steps;
    // Stored segments keep the volume continuity gives, which the next step compares with the
    // hydraulic one.
    for (int j = 1; j <= nj; ++j) vol_now_[j] = is_sea_[j] ? v0[j] : v1[j];
    have_prev_ = true;
    last_cycle = h.cycle + net_.nodyn;
    // Comes after the volumes are updated because record() divides by them. With record_every 3,
    // records follow steps 3, 6 and so on, besides the one start() makes; the divisor must not be
    // zero.
    if (steps % sc_.record_every == 0) record(last_cycle);
}

}  // namespace rivnet::transport

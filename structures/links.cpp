// The step's pass over the links of a model description (structures/links.h).
#include "structures/links.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "run/run.h"
#include "structures/laws.h"

namespace rivnet {

namespace {

// A structure's channel keeps this area (its stub's width times its depth).
constexpr real TOKEN_AREA = 1.0f;

double interpolate(const std::vector<double>& x, const std::vector<double>& y, double v) {
    if (v <= x.front()) return y.front();
    if (v >= x.back()) return y.back();
    const auto it = std::upper_bound(x.begin(), x.end(), v);
    const std::size_t i = static_cast<std::size_t>(it - x.begin());
    const double f = (v - x[i - 1]) / (x[i] - x[i - 1]);
    return y[i - 1] + f * (y[i] - y[i - 1]);
}

// 1 / surface of junction j for the limit (0 for a seaward boundary).
double inverse_surface(const State& s, int j) {
    return j < s.JFIRST ? 0.0 : 1.0 / static_cast<double>(s.SURF[j]);
}

// The opening of a gate, the flow of a pump, at t seconds (before its rule).
double scheduled(const Structure& st, double t, double constant) {
    if (st.series) return static_cast<double>(st.series->at(t));
    if (!st.schedule.x.empty()) return st.schedule.at(t);
    return constant;
}

// Once per step, at the start heads and the half-step time: a gate's
// opening by its schedule and rule, a pump's flow and whether it runs.
void settle_controls(State& s, LinkSet& k) {
    const double t = static_cast<double>(s.THALF);
    for (Structure& st : k.structures) {
        const double hf = s.HEAD[st.from], ht = s.HEAD[st.to];
        if (st.kind == Structure::Kind::Gate) {
            st.now = scheduled(st, t, st.opening);
            bool open = true;
            switch (st.rule) {
            case Structure::Rule::None: break;
            case Structure::Rule::Forward: open = hf > ht; break;
            case Structure::Rule::Reverse: open = ht > hf; break;
            case Structure::Rule::DifferenceBelow: open = std::fabs(hf - ht) < st.rule_limit; break;
            }
            if (!open) st.now = 0;
        } else if (st.kind == Structure::Kind::Pump) {
            if (st.running && hf < st.stop_level) st.running = false;
            else if (!st.running && hf > st.start_level) st.running = true;
            st.now = st.running ? std::max(scheduled(st, t, st.flow), 0.0) : 0.0;
        }
    }
}

// The flow of a shallow channel at heads `h`, from its low end to its high
// end: Manning's law with the section at the mean level, Q = A R^(2/3)
// sqrt(|S|) / n along the water-surface slope S, nothing below the dry
// depth; limited as a structure's flow is.
double shallow_flow(const State& s, const LinkSet& k, const SectionChannel& c, const real* h) {
    const int n = c.channel, lo = s.JEND[n][1], hi = s.JEND[n][2];
    const double hl = h[lo], hh = h[hi];
    const double hm = (hl + hh) / 2.0;
    if (!(hm - c.section->bed() > k.dry_depth)) return 0.0;
    double a = 0, w = 0, p = 0;
    std::size_t row = c.row;
    c.section->at(hm, a, w, p, &row);
    if (!(a > 0) || !(p > 0)) return 0.0;
    const double slope = (hl - hh) / static_cast<double>(s.CLEN[n]);
    double q = a * std::pow(a / p, 2.0 / 3.0) * std::sqrt(std::fabs(slope)) / c.manning;
    const double inv = inverse_surface(s, lo) + inverse_surface(s, hi);
    if (inv > 0) q = std::min(q, std::fabs(hl - hh) / (static_cast<double>(s.DT) * inv));
    return slope >= 0 ? q : -q;
}

// The flow of every structure at heads `h`, limited, into FLOW; the velocity
// table `v` of the stage (VHALF or VEL) held at 0.
void structure_flows(State& s, LinkSet& k, const real* h, real* v) {
    for (const Structure& st : k.structures) {
        const double hf = h[st.from], ht = h[st.to];
        double q = structure_law(st, hf, ht);
        if (st.kind == Structure::Kind::Pump) {
            if (st.from >= s.JFIRST) {
                const double room = (hf - st.stop_level) * static_cast<double>(s.SURF[st.from]) / s.DT;
                q = std::clamp(q, 0.0, std::max(room, 0.0));
            }
        } else {
            const double inv = inverse_surface(s, st.from) + inverse_surface(s, st.to);
            if (inv > 0) {
                const double limit = std::fabs(hf - ht) / (static_cast<double>(s.DT) * inv);
                q = std::clamp(q, -limit, limit);
            }
        }
        const int n = st.channel;
        s.FLOW[n] = static_cast<real>(s.JEND[n][1] == st.from ? q : -q);
        v[n] = 0.0f;
    }
    for (const SectionChannel& c : k.section_channels)
        if (c.shallow) {
            s.FLOW[c.channel] = static_cast<real>(shallow_flow(s, k, c, h));
            v[c.channel] = 0.0f;
        }
}

// A section channel's area, top width, hydraulic depth and friction factor
// at the mean of its end heads; with wetting and drying, whether it runs
// shallow (as a link).
void follow_section(State& s, LinkSet& k, SectionChannel& c) {
    const int n = c.channel;
    const double hm = (static_cast<double>(s.HEAD[s.JEND[n][1]]) + static_cast<double>(s.HEAD[s.JEND[n][2]])) / 2.0;
    double level = hm;
    bool deepened = false;
    if (k.wetting_drying) {
        const double depth = hm - c.section->bed();
        if (!c.shallow && depth < k.shallow_depth) {
            c.shallow = true;
            s.VEL[n] = 0.0f;
        } else if (c.shallow && depth > k.wet_depth) {
            c.shallow = false;
            deepened = true;
        }
        if (c.shallow) level = std::max(hm, c.section->bed() + k.dry_depth);
    }
    double a = 0, w = 0, p = 0, f = 1;
    c.section->at(level, a, w, p, f, c.row);
    // Back on the momentum equation, from the flow it carried as a link.
    if (deepened && a > 0) s.VEL[n] = static_cast<real>(static_cast<double>(s.FLOW[n]) / a);
    s.AREA[n] = static_cast<real>(a);
    s.AHALF[n] = s.AREA[n];
    s.WIDTH[n] = static_cast<real>(w);
    s.DEPTH[n] = w > 0 ? static_cast<real>(a / w) : 0.0f;
    // The step takes the hydraulic depth A/T for continuity along the
    // channel and R = A/P for friction: CF = g n^2 / R^(4/3) = GNSQ / (A/T)^(4/3)
    // with GNSQ = g n^2 (P/T)^(4/3), (P/T)^(4/3) linear between the table's rows.
    s.GNSQ[n] = static_cast<real>(laws::G * c.manning * c.manning * f);
}

void follow_surfaces(State& s, LinkSet& k) {
    for (const SurfaceJunction& sj : k.surfaces) {
        double area = sj.is_storage ? sj.storage.at(s.HEAD[sj.junction]) : sj.fixed;
        for (auto [n, half] : sj.channels) area += static_cast<double>(s.WIDTH[n]) * half;
        if (area > 0) s.SURF[sj.junction] = static_cast<real>(area);
    }
}

void token_areas(State& s, LinkSet& k) {
    for (const Structure& st : k.structures) {
        const int n = st.channel;
        s.AREA[n] = TOKEN_AREA;
        s.AHALF[n] = TOKEN_AREA;
        s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
        s.VEL[n] = 0.0f;
    }
}

// The set-up gives a junction the volume of the plan-area-weighted mean
// depth of its channels times its surface, which would count a structure's
// stub (1 m deep) as water. A junction with channels besides its
// structures takes the mean of those channels alone (the same 32-bit
// arithmetic); one joined by structures alone keeps the stub's depth (a
// storage junction takes its table's volume instead).
void volumes_without_stubs(State& s, const LinkSet& k) {
    std::vector<char> stub(static_cast<std::size_t>(s.NC) + 1, 0);
    for (const Structure& st : k.structures) stub[static_cast<std::size_t>(st.channel)] = 1;
    for (int j = 1; j <= s.NJ; ++j) {
        real s1 = 0.0f, s2 = 0.0f;
        bool touches = false;
        for (int l = 1; l <= MAXJC; ++l) {
            const int n = s.JCHAN[j][l];
            if (n == 0) break;
            if (stub[static_cast<std::size_t>(n)]) {
                touches = true;
                continue;
            }
            s1 = store(wide(s1) + store(wide(s.WIDTH[n]) * s.CLEN[n]));
            s2 = store(wide(s2) + store(wide(s.WIDTH[n]) * s.CLEN[n] * s.DEPTH[n]));
        }
        if (touches && s1 > 0.0f) s.VOL[j] = store(wide(store(wide(s2) / s1)) * s.SURF[j]);
    }
}

}  // namespace

double Curve::at(double v) const { return interpolate(x, y, v); }

void Section::tabulate_friction() {
    friction.assign(z.size(), 1.0);
    double next = 1.0;
    for (std::size_t i = z.size(); i-- > 0;) {
        if (width[i] > 0) {
            const double r = perimeter[i] / width[i];
            next = r * std::cbrt(r);
        }
        friction[i] = next;
    }
}

void Section::at(double h, double& a, double& w, double& p, std::size_t* row) const {
    double f = 0;
    std::size_t local = row ? *row : 0;
    at(h, a, w, p, f, local);
    if (row) *row = local;
}

void Section::at(double h, double& a, double& w, double& p, double& f, std::size_t& row) const {
    if (h <= z.front()) {
        a = w = p = 0;
        f = friction.empty() ? 1.0 : friction.front();
        return;
    }
    if (h >= z.back()) {
        const double d = h - z.back();
        w = width.back();
        a = area.back() + w * d;
        p = perimeter.back() + 2.0 * d;
        const double r = w > 0 ? p / w : 1.0;
        f = r * std::cbrt(r);
        return;
    }
    // z[row] <= h < z[row + 1], walked from the row found the last time.
    std::size_t i = std::min(row, z.size() - 2);
    while (i > 0 && h < z[i]) --i;
    while (i + 2 < z.size() && h >= z[i + 1]) ++i;
    row = i;
    const double t = (h - z[i]) / (z[i + 1] - z[i]);
    a = area[i] + t * (area[i + 1] - area[i]);
    w = width[i] + t * (width[i + 1] - width[i]);
    p = perimeter[i] + t * (perimeter[i + 1] - perimeter[i]);
    f = friction.empty() ? 1.0 : friction[i] + t * (friction[i + 1] - friction[i]);
}

double SurfaceJunction::storage_volume(double h) const {
    // The integral of the area, linear between rows, from the bottom row;
    // the top row's area held above it.
    const std::vector<double>& z = storage.x;
    const std::vector<double>& a = storage.y;
    double v = 0;
    for (std::size_t i = 1; i < z.size() && h > z[i - 1]; ++i) {
        const double top = std::min(h, z[i]);
        const double at_top = storage.at(top);
        v += (a[i - 1] + at_top) / 2.0 * (top - z[i - 1]);
    }
    if (h > z.back()) v += a.back() * (h - z.back());
    return v;
}

double structure_law(const Structure& st, double hf, double ht) {
    const bool forward = hf >= ht;
    const double up = forward ? hf : ht, down = forward ? ht : hf;
    double q = 0;
    switch (st.kind) {
    case Structure::Kind::Weir:
        q = laws::weir(up, down, st.crest, st.width, st.coefficient, st.exponent);
        break;
    case Structure::Kind::Gate:
        q = laws::gate(up, down, st.crest, st.width, st.now, st.coefficient, st.weir_coefficient);
        break;
    case Structure::Kind::Orifice:
        q = laws::orifice(up, down, st.crest, st.width, st.coefficient);
        break;
    case Structure::Kind::Culvert:
        q = st.barrels * laws::culvert(up, down, st.crest, st.diameter, st.length, st.manning, st.entrance, st.exit);
        break;
    case Structure::Kind::Pump:
        return st.now;
    }
    if (!forward) q = -q;
    // A gate run on the tide lets flow through in its rule's direction only,
    // also when the heads cross within the step.
    if ((st.one_way || st.rule == Structure::Rule::Forward) && q < 0) q = 0;
    if (st.rule == Structure::Rule::Reverse && q > 0) q = 0;
    return q;
}

void step_links(Run& r, LinkSet& k, LinkPoint at) {
    State& s = r.s;
    switch (at) {
    case LinkPoint::StageOne:
        settle_controls(s, k);
        for (std::size_t i = 0; i < k.surfaces.size(); ++i) k.head_before[i] = s.HEAD[k.surfaces[i].junction];
        structure_flows(s, k, &s.HEAD[0], &s.VHALF[0]);
        break;
    case LinkPoint::StageTwo:
        structure_flows(s, k, &s.HHALF[0], &s.VEL[0]);
        break;
    case LinkPoint::EndOfStep: {
        token_areas(s, k);
        State::Continuity& b = s.balance;
        if (b.started && !b.surface_gain.empty())
            for (std::size_t i = 0; i < k.surfaces.size(); ++i) {
                const int j = k.surfaces[i].junction;
                b.surface_gain[static_cast<std::size_t>(j)] +=
                    static_cast<double>(s.SURF[j]) * (static_cast<double>(s.HEAD[j]) - static_cast<double>(k.head_before[i]));
            }
        for (SectionChannel& c : k.section_channels) follow_section(s, k, c);
        follow_surfaces(s, k);
        break;
    }
    }
}

void links_initial_state(Run& r, LinkSet& k) {
    State& s = r.s;
    token_areas(s, k);
    if (!k.structures.empty()) volumes_without_stubs(s, k);
    for (SectionChannel& c : k.section_channels) follow_section(s, k, c);
    follow_surfaces(s, k);
    for (const SurfaceJunction& sj : k.surfaces)
        if (sj.is_storage) s.VOL[sj.junction] = static_cast<real>(sj.storage_volume(s.HEAD[sj.junction]));
    k.head_before.assign(k.surfaces.size(), 0.0f);
}

void balance_links(Run& r, LinkSet& k) {
    State::Continuity& b = r.s.balance;
    const std::size_t slots = static_cast<std::size_t>(r.s.NJ) + 1;
    b.surface_varies.assign(slots, 0);
    b.surface_gain.assign(slots, 0.0);
    for (const SurfaceJunction& sj : k.surfaces) b.surface_varies[static_cast<std::size_t>(sj.junction)] = 1;
}

}  // namespace rivnet

// Warnings before a run: the Courant number of every channel at the initial
// state, channel lists that disagree with the channel ends, parts of the
// network that nothing drives, parallel channels, NCYC against the ending
// time, initial heads replaced by the all-zero rule, and values outside
// plausible ranges.
#include "check/advice.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "state/stability.h"
#include "network/incidence.h"
#include "state/state.h"

namespace rivnet::check {

namespace {

std::string num(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// A short number: up to four significant decimals, no trailing zeros.
std::string shortnum(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// "1-3, 7, 9-12"
std::string ranges(const std::vector<int>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size();) {
        std::size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(v[i]);
        if (j > i) out += "-" + std::to_string(v[j]);
        i = j + 1;
    }
    return out;
}

struct Advisor {
    Report& rep;
    const Deck& d;
    const StartStability* start;

    template <class T>
    void warn(const Val<T>& at, const std::string& field, const std::string& message, const char* code) {
        rep.findings.push_back({Severity::Warning, at.file ? at.file->name : d.deck.name, at.line, at.col1, at.col2,
                                field, message, code});
    }
    void warn_at(const std::string& file, int line, const std::string& field, const std::string& message,
                 const char* code) {
        rep.findings.push_back({Severity::Warning, file, line, 0, 0, field, message, code});
    }

    bool delt_ok() const { return d.DELT.ok && d.DELT.v > 0 && std::isfinite(d.DELT.v); }

    void courant() {
        if (!delt_ok()) return;
        rep.delt = d.DELT.v;
        const int nc = static_cast<int>(d.channels.size());
        auto usable = [&](const Channel& c) {
            return c.len.ok && c.depth.ok && c.vel.ok && c.len.v > 0 && c.depth.v > 0;
        };
        // The run's own starting state when its reader set it up; else the
        // deck's values (the same numbers where both exist).
        const bool of_run = start && static_cast<int>(start->courant.size()) == nc + 1;
        StableStep stable = largest_stable_step(nc, [&](int k) {
            const Channel& c = d.channels[static_cast<std::size_t>(k - 1)];
            return usable(c) ? ChannelSpeed{c.vel.v, c.depth.v, c.len.v} : ChannelSpeed{0, 0, 0};
        });
        if (of_run) stable = {start->stable_delt, start->limiting};
        int above = 0;
        for (int n = 1; n <= nc; ++n) {
            const Channel& c = d.channels[static_cast<std::size_t>(n - 1)];
            if (!usable(c)) continue;
            const double cn = of_run ? start->courant[static_cast<std::size_t>(n)]
                                     : courant_number(c.vel.v, c.depth.v, d.DELT.v, c.len.v);
            const double step = stable_step(c.vel.v, c.depth.v, c.len.v);
            rep.courant.push_back({n, cn});
            if (cn > 1) {
                ++above;
                warn(c.len, "channel " + std::to_string(n),
                     "Courant number " + num(cn, 2) + " at the initial state ((|V| " + shortnum(std::fabs(c.vel.v)) +
                         " + sqrt(g x depth " + shortnum(c.depth.v) + ")) x DELT " + shortnum(d.DELT.v) +
                         " / length " + shortnum(c.len.v) + "): above 1 the explicit step is likely to grow an "
                         "oscillation until the velocity limit stops the run; a DELT of " + num(step, 1) +
                         " s or less keeps this channel at or below 1",
                     "courant");
            }
        }
        rep.stable_delt = stable.delt;
        if (above > 0) {
            rep.stop_predicted = true;
            warn(d.DELT, "program control, DELT (hydraulic time step, s)",
                 std::to_string(above) + " channel(s) have a Courant number above 1 at DELT " + shortnum(d.DELT.v) +
                     " s; the largest DELT that keeps every channel at or below 1 is " + num(stable.delt, 1) + " s",
                 "courant-delt");
        }
    }

    // Channel lists that disagree with the channel ends run as read
    // (network/incidence.h); the run writes the same warnings at set-up.
    // Strict, the far channel and the unlisted end are problems instead.
    void incidence() {
        const int nj = static_cast<int>(d.junctions.size());
        const int nc = static_cast<int>(d.channels.size());
        for (int j = 1; j <= nj; ++j) {
            const Junction& c = d.junctions[static_cast<std::size_t>(j - 1)];
            bool ended = false;
            for (int k = 1; k <= MAXJC; ++k) {
                const Val<int>& s = c.chan[k];
                if (!s.ok) continue;
                if (s.v == 0) { ended = true; continue; }
                if (ended)
                    warn(s, "junction " + std::to_string(j) + ", channel entering it (slot " + std::to_string(k) + ")",
                         "channel " + std::to_string(s.v) +
                             " follows an empty slot: the run ends the list at the first 0 and never sees it",
                         "list-gap");
            }
        }
        const int jfirst = (d.NSEA.ok && d.NSEA.v >= 0 ? d.NSEA.v : 0) + 1;
        for (const ListCase& lc : list_cases(
                 nj, nc, jfirst,
                 [&](int j, int k) {
                     const Val<int>& v = d.junctions[static_cast<std::size_t>(j - 1)].chan[k];
                     return v.ok ? v.v : -1;
                 },
                 [&](int n, int e) {
                     const Val<int>& v = d.channels[static_cast<std::size_t>(n - 1)].end[e];
                     return v.ok ? v.v : -1;
                 })) {
            if (d.strict && lc.kind != ListCase::Kind::Twice) continue;   // refused by the reader
            const Val<int>& at = lc.on_junction_card()
                                     ? d.junctions[static_cast<std::size_t>(lc.junction - 1)].chan[lc.slot]
                                     : d.channels[static_cast<std::size_t>(lc.channel - 1)].end[lc.slot];
            warn(at, lc.field(), lc.message(), lc.code());
        }
        for (int n = 1; n <= nc; ++n) {
            const Channel& ch = d.channels[static_cast<std::size_t>(n - 1)];
            if (ch.end[1].ok && ch.end[2].ok && ch.end[1].v == ch.end[2].v)
                warn(ch.end[2], "channel " + std::to_string(n) + ", junction at the other end",
                     "channel " + std::to_string(n) + " joins junction " + std::to_string(ch.end[1].v) +
                         " to itself: it carries no water between junctions",
                     "self-loop");
        }
    }

    void parallel_channels() {
        std::map<std::pair<int, int>, int> first;
        for (std::size_t k = 0; k < d.channels.size(); ++k) {
            const Channel& c = d.channels[k];
            if (!c.end[1].ok || !c.end[2].ok || c.end[1].v == c.end[2].v) continue;
            const std::pair<int, int> key{std::min(c.end[1].v, c.end[2].v), std::max(c.end[1].v, c.end[2].v)};
            const int n = static_cast<int>(k + 1);
            auto [it, fresh] = first.emplace(key, n);
            if (!fresh)
                warn(c.end[1], "channel " + std::to_string(n),
                     "channels " + std::to_string(it->second) + " and " + std::to_string(n) + " both join junctions " +
                         std::to_string(key.first) + " and " + std::to_string(key.second) +
                         " (a braid is fine; a card entered twice is not)",
                     "duplicate-channel");
        }
    }

    // Parts of the network with neither a seaward boundary nor an input.
    void reachability() {
        const int nj = static_cast<int>(d.junctions.size());
        if (nj == 0) return;
        std::vector<int> root(static_cast<std::size_t>(nj) + 1);
        std::iota(root.begin(), root.end(), 0);
        auto find = [&](int j) {
            while (root[static_cast<std::size_t>(j)] != j) j = root[static_cast<std::size_t>(j)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(j)])];
            return j;
        };
        for (const Channel& c : d.channels)
            if (c.end[1].ok && c.end[2].ok && c.end[1].v >= 1 && c.end[1].v <= nj && c.end[2].v >= 1 &&
                c.end[2].v <= nj)
                root[static_cast<std::size_t>(find(c.end[1].v))] = find(c.end[2].v);
        std::vector<bool> driven(static_cast<std::size_t>(nj) + 1, false);
        const int nsea = d.NSEA.ok ? std::min(d.NSEA.v, nj) : 0;
        for (int j = 1; j <= nsea; ++j) driven[static_cast<std::size_t>(find(j))] = true;
        for (int j : d.model_driven)
            if (j >= 1 && j <= nj) driven[static_cast<std::size_t>(find(j))] = true;
        for (std::size_t i = 0; i < d.jcf.size(); ++i)
            if (d.jcf[i].ok && d.qcf[i].ok && d.qcf[i].v < 0 && d.jcf[i].v >= 1 && d.jcf[i].v <= nj)
                driven[static_cast<std::size_t>(find(d.jcf[i].v))] = true;
        for (const VarFlow& v : d.vflows) {
            bool input = false;
            for (const FlowPoint& p : v.pts) input = input || (p.flow.ok && p.flow.v < 0);
            if (input && v.junction.ok && v.junction.v >= 1 && v.junction.v <= nj)
                driven[static_cast<std::size_t>(find(v.junction.v))] = true;
        }
        std::map<int, std::vector<int>> parts;
        for (int j = 1; j <= nj; ++j)
            if (!driven[static_cast<std::size_t>(find(j))]) parts[find(j)].push_back(j);
        for (const auto& [r, js] : parts) {
            const Junction& c = d.junctions[static_cast<std::size_t>(js.front() - 1)];
            warn_at(c.file ? c.file->name : d.deck.name, c.line, "junction " + std::to_string(js.front()),
                    std::string(js.size() == 1 ? "junction " : "junctions ") + ranges(js) +
                        (js.size() == 1 ? " has" : " have") +
                        " no path to a seaward boundary or an inflow: nothing drives the water there",
                    "not-driven");
        }
    }

    // Flows given, and not one of them an input: a river typed with the
    // sign of a withdrawal (inputs are negative) drains the network instead.
    void no_inflow() {
        if (d.model_inflow) return;
        const Val<real>* first = nullptr;
        bool input = false;
        for (const Val<real>& q : d.qcf) {
            if (!q.ok) return;
            if (!first) first = &q;
            input = input || q.v < 0;
        }
        for (const VarFlow& v : d.vflows)
            for (const FlowPoint& p : v.pts) {
                if (!p.flow.ok) return;
                if (!first) first = &p.flow;
                input = input || p.flow.v < 0;
            }
        if (!first || input) return;
        warn(*first, "junction flows",
             "no constant or variable flow is an input: every flow given is a withdrawal (positive), so nothing "
             "flows into the network; an inflow is negative (a river of 150 m3/s is -150)",
             "no-inflow");
    }

    // NCYC wins over the ending time; say so when they disagree.
    void time_frame() {
        if (!delt_ok() || !d.NCYC.ok || !d.times_ok || !d.ncyc_ok) return;
        const std::string field = "program control, NCYC (number of cycles)";
        if (d.NODYN.ok && d.NODYN.v >= 1 && d.ncyc_card > 0) {
            const int rounded = d.NCYC.v - (d.restart_run ? d.restart_cycle : 0);
            if (rounded != d.ncyc_card)
                warn(d.NCYC, field,
                     "NCYC " + std::to_string(d.ncyc_card) + " becomes " + std::to_string(rounded) +
                         ", the next multiple of NODYN " + std::to_string(d.NODYN.v),
                     "ncyc-rounded");
        }
        if (d.ncyc_card == 0) return;
        // The card's end of day 1 00:00 means: the end follows from NCYC.
        const real tend = store(((wide(d.eday.v) + wide(-1.0f)) * 24 + d.ehour.v) + wide(d.emin.v) / 60);
        if (tend == 0) return;
        const int cycles = d.NCYC.v - (d.restart_run ? d.restart_cycle : 0);
        const double start = d.TZERO;
        const double end = start + cycles * static_cast<double>(d.DELT.v) / 3600.0;
        if (std::fabs(end - tend) * 3600.0 < d.DELT.v) return;
        warn(d.NCYC, field,
             "NCYC " + std::to_string(cycles) + " runs from hour " + num(start, 2) + " to hour " + num(end, 2) +
                 ", but the ending time on the card is hour " + num(tend, 2) +
                 ": NCYC wins (the ending time is only reported, and counts the tidal periods)",
             "ncyc-end");
    }

    // All-zero heads with base elevations given: the run computes them.
    void initial_heads() {
        if (!d.network_ok || d.junctions.empty()) return;
        real sy = 0, sz = 0;
        bool all_zero = true;
        for (const Junction& j : d.junctions) {
            if (!j.head.ok || !j.ybase.ok) return;
            sy = store(wide(sy) + j.head.v);
            sz = store(wide(sz) + std::fabs(j.ybase.v));
            all_zero = all_zero && j.head.v == 0;
        }
        if (!(sz != 0 && sy == 0)) return;
        const int nc = static_cast<int>(d.channels.size());
        std::vector<double> heads;
        std::string list;
        for (std::size_t j = 0; j < d.junctions.size(); ++j) {
            const Junction& c = d.junctions[j];
            real s1 = 0, s2 = 0;
            for (int l = 1; l <= MAXJC; ++l) {
                if (!c.chan[l].ok) return;
                const int n = c.chan[l].v;
                if (n == 0) break;
                if (n < 1 || n > nc) return;
                const Channel& ch = d.channels[static_cast<std::size_t>(n - 1)];
                if (!ch.width.ok || !ch.len.ok || !ch.depth.ok) return;
                const real plan = store(wide(ch.width.v) * ch.len.v);
                const real vol = store(wide(ch.width.v) * ch.len.v * ch.depth.v);
                s1 = store(wide(s1) + plan);
                s2 = store(wide(s2) + vol);
            }
            if (!list.empty()) list += ", ";
            if (!(s1 > 0)) {
                // No channel with a plan area enters it: the run refuses it.
                heads.push_back(std::nan(""));
                list += std::to_string(j + 1) + ": none (no channel with a plan area enters it)";
                continue;
            }
            const real dmean = store(wide(s2) / s1);
            const real head = store(wide(c.ybase.v) + dmean);
            heads.push_back(head);
            list += std::to_string(j + 1) + ": " + num(head, 4);
        }
        rep.replaced_heads = heads;
        const Junction& first = d.junctions.front();
        warn(first.head, "junction cards, initial heads",
             std::string(all_zero ? "every initial head is 0" : "the initial heads sum to exactly 0 (though not all are 0)") +
                 " and base elevations are given, so the run replaces every head by the base elevation plus the "
                 "mean depth of the channels entering the junction; the heads used (m), junction: head: " + list,
             "heads-replaced");
    }

    void ranges_of_values() {
        for (std::size_t k = 0; k < d.channels.size(); ++k) {
            const Channel& c = d.channels[k];
            const std::string n = "channel " + std::to_string(k + 1) + ", ";
            auto outside = [&](const Val<real>& v, double lo, double hi, const std::string& what,
                               const char* unit, const char* code) {
                if (!v.ok || !(v.v > 0)) return;   // zero or less is refused by the run
                if (v.v < lo || v.v > hi)
                    warn(v, n + what,
                         what + " " + shortnum(v.v) + unit + " is outside the plausible range " + shortnum(lo) + "-" +
                             shortnum(hi) + unit,
                         code);
            };
            outside(c.rough, ROUGH_MIN, ROUGH_MAX, "Manning's n", "", "manning");
            outside(c.width, WIDTH_MIN, WIDTH_MAX, "width", " m", "width-range");
            outside(c.depth, DEPTH_MIN, DEPTH_MAX, "depth", " m", "depth-range");
            outside(c.len, LENGTH_MIN, LENGTH_MAX, "length", " m", "length-range");
            if (c.rough.ok && c.rough.v == 0)
                warn(c.rough, n + "Manning's n", "Manning's n is 0: the channel has no friction", "manning");
            if (c.vel.ok && !(std::fabs(c.vel.v) < 20.0f))
                warn(c.vel, n + "initial velocity (m/s)",
                     "the initial velocity is at or beyond the velocity limit of 20 m/s: the run stops in its first "
                     "cycle",
                     "velocity-limit");
            if (c.vel.ok && !(std::fabs(c.vel.v) < 20.0f)) rep.stop_predicted = true;
        }
    }

    void boundary_traps() {
        for (std::size_t i = 0; i < d.boundaries.size(); ++i) {
            const Boundary& b = d.boundaries[i];
            if (b.itide.ok && b.itide.v == 3 && b.yscale.ok && b.yscale.v == 0)
                warn(b.yscale, "boundary " + std::to_string(i + 1) + ", YSCALE (scale of the heads)",
                     "YSCALE is 0 (a blank field reads as 0): every head of this table becomes 0; give 1 to use the "
                     "heads as they stand",
                     "yscale-zero");
        }
    }
};

}  // namespace

void advise(Report& rep, const Deck& d, const StartStability* start) {
    Advisor a{rep, d, start};
    a.courant();
    if (d.network_ok) {
        a.incidence();
        a.parallel_channels();
        if (d.read_to_end) a.reachability();
        if (d.read_to_end) a.no_inflow();
    }
    a.time_frame();
    a.initial_heads();
    a.ranges_of_values();
    a.boundary_traps();
}

}  // namespace rivnet::check

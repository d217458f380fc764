// The continuity account, kept after every step.
#include "hydraulics/continuity.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace rivnet {

void balance_start(State& s) {
    State::Continuity& b = s.balance;
    const int last = s.junction_slots();
    b = State::Continuity{};
    b.head0.resize(last);
    b.vol0.resize(last);
    b.head.resize(last);
    b.inflow.resize(last);
    b.started = true;
    b.first_cycle = s.ICYC;
    b.last_cycle = s.ICYC - 1;
    for (int j = 1; j <= s.NJ; ++j) {
        b.head0[j] = s.HEAD[j];
        b.vol0[j] = s.VOL[j];
        b.head[j] = s.HEAD[j];
    }
    // Junctions with a constant or variable flow that the step applies
    // (flows at seaward-boundary junctions change no head), each once.
    auto add = [&](int j) {
        if (j < s.JFIRST || j > s.NJ) return;
        for (int k = 1; k <= b.nflow; ++k)
            if (b.flow_junction[k] == j) return;
        b.flow_junction.push_back(j);
        ++b.nflow;
    };
    for (int i = 1; i <= s.NCF; ++i) add(s.JCF[i]);
    for (int k = 1; k <= s.NVF; ++k) add(s.JVF[k]);
    for (int j = s.JFIRST; j <= s.NJ; ++j)
        if (s.QJC[j] != 0.0f) add(j);
    // Channel ends at continuity junctions that the junction's list does not
    // name exactly once (a channel joining a junction to itself cancels).
    for (int n = 1; n <= s.NC; ++n) {
        const int lo = s.JEND[n][1], hi = s.JEND[n][2];
        if (lo == hi) continue;
        for (int e = 1; e <= 2; ++e) {
            const int j = s.JEND[n][e];
            if (j < s.JFIRST || j > s.NJ) continue;
            int listed = 0;
            for (int l = 1; l <= MAXJC && s.JCHAN[j][l] != 0; ++l) listed += s.JCHAN[j][l] == n;
            if (listed != 1) b.list_ends.push_back({n, j, e == 1 ? 1 - listed : listed - 1, 0.0});
        }
    }
}

void balance_after_step(State& s) {
    State::Continuity& b = s.balance;
    if (!b.started) return;
    const double dt = s.DT;
    std::vector<double>& sea_before = b.sea_before;
    sea_before.resize(static_cast<std::size_t>(s.NSEA) + 1);
    for (int i = 1; i <= s.NSEA; ++i) sea_before[static_cast<std::size_t>(i)] = b.inflow[i];
    // Every channel takes its flow from its low end to its high end; the
    // ends whose junction's list does not name the channel once are
    // corrected below.
    for (int n = 1; n <= s.NC; ++n) {
        const double v = static_cast<double>(s.FLOW[n]) * dt;
        b.inflow[s.JEND[n][1]] -= v;
        b.inflow[s.JEND[n][2]] += v;
    }
    // What the step did at the ends its lists do not name once: the
    // junction's balance took the channel's flow `listed` times, not once.
    for (State::Continuity::ListEnd& e : b.list_ends) {
        const double v = static_cast<double>(e.times) * static_cast<double>(s.FLOW[e.channel]) * dt;
        b.inflow[e.junction] += v;
        e.volume += v;
        b.moved += std::fabs(v);
    }
    double moved = 0;
    for (int i = 1; i <= s.NSEA; ++i) moved += std::fabs(b.inflow[i] - sea_before[static_cast<std::size_t>(i)]);
    for (int k = 1; k <= b.nflow; ++k) {
        const int j = b.flow_junction[k];
        b.inflow[j] -= static_cast<double>(s.QINOUT[j]) * dt;   // withdrawals positive
        const double qc = static_cast<double>(s.QJC[j]) * dt;
        const double qv = (static_cast<double>(s.QVFSUM[j]) + (b.model_flow ? static_cast<double>(b.model_flow[j]) : 0.0)) * dt;
        (qc < 0 ? b.constant_in : b.constant_out) += std::fabs(qc);
        (qv < 0 ? b.variable_in : b.variable_out) += std::fabs(qv);
        moved += std::fabs(qc) + std::fabs(qv);
    }
    b.moved += moved;
    std::memcpy(&b.head[1], &s.HEAD[1], sizeof(real) * static_cast<std::size_t>(s.NJ));
    b.last_cycle = s.ICYC;
}

}  // namespace rivnet

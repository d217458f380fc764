// What the outputs take from a model description: the IDs and names of its
// junctions and channels, its stations, and its junction coordinates.
#include "model/names.h"

#include "run/run.h"
#include "model/model.h"

#include <algorithm>
#include <cmath>

namespace rivnet {

NetworkNames model_names(const Run& r) {
    NetworkNames out;
    if (!r.model) return out;
    const ModelRun& m = *r.model;
    const State& s = r.s;
    auto take = [](const std::vector<std::string>& v, int n) {
        std::vector<std::string> t;
        for (int k = 1; k <= n; ++k) t.push_back(static_cast<std::size_t>(k) < v.size() ? v[static_cast<std::size_t>(k)] : "");
        return t;
    };
    out.junction_id = take(m.junction_id, s.NJ);
    out.junction_name = take(m.junction_name, s.NJ);
    out.channel_id = take(m.channel_id, s.NC);
    out.channel_name = take(m.channel_name, s.NC);
    for (const Station& st : m.stations) {
        StationPoint p;
        p.name = st.name;
        p.junction = st.junction;
        if (st.channel >= 1 && st.channel <= s.NC) {
            const int n = st.channel;
            const int low = s.JEND[n][1], high = s.JEND[n][2];
            const int from = static_cast<std::size_t>(n) < m.channel_from.size() ? m.channel_from[static_cast<std::size_t>(n)] : low;
            p.channel = n;
            p.fraction = st.fraction;
            p.from = from == high ? high : low;
            p.to = from == high ? low : high;
            p.sign = from == high && high != low ? -1.0f : 1.0f;
        }
        out.stations.push_back(std::move(p));
    }
    return out;
}


void model_flow_junctions(const Run& r, std::vector<int>& inflow, std::vector<int>& withdrawal) {
    if (!r.model) return;
    std::vector<double> net(static_cast<std::size_t>(std::max(r.s.NJ, 0)) + 1, 0.0);
    std::vector<char> any(net.size(), 0);
    for (const ModelFlow& f : r.model->flows) {
        if (f.junction < 1 || f.junction > r.s.NJ) continue;
        const auto j = static_cast<std::size_t>(f.junction);
        net[j] += f.sign * (f.series ? std::fabs(f.scale) : f.constant);
        any[j] = 1;
    }
    auto add = [](std::vector<int>& v, int j) {
        if (std::find(v.begin(), v.end(), j) == v.end()) v.push_back(j);
    };
    for (int j = 1; j <= r.s.NJ; ++j) {
        if (!any[static_cast<std::size_t>(j)]) continue;
        if (net[static_cast<std::size_t>(j)] < 0) add(inflow, j);
        else if (net[static_cast<std::size_t>(j)] > 0) add(withdrawal, j);
    }
}

int model_flow_count(const Run& r) { return r.model ? static_cast<int>(r.model->flows.size()) : 0; }

std::string junction_label(const NetworkNames& names, int j) {
    if (j >= 1 && static_cast<std::size_t>(j) <= names.junction_id.size()) return names.junction_id[static_cast<std::size_t>(j) - 1];
    return std::to_string(j);
}

std::string channel_label(const NetworkNames& names, int n) {
    if (n >= 1 && static_cast<std::size_t>(n) <= names.channel_id.size()) return names.channel_id[static_cast<std::size_t>(n) - 1];
    return std::to_string(n);
}

}  // namespace rivnet

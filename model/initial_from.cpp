// Initial heads from a previous run's restart deck or NetCDF state.
#include "model/initial_from.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "run/run.h"
#include "engine/stop.h"
#include "model/netcdf_state.h"
#include "records/series.h"

namespace rivnet {

namespace {

[[noreturn]] void refuse(const std::string& message) { stop_run(Exit::InputError, "rivnet: " + message); }

std::string hours_text(double seconds) {
    char b[48];
    std::snprintf(b, sizeof b, "%.6g h", seconds / 3600.0);
    return b;
}

bool number_in(const std::string& line, std::size_t col, std::size_t width, double& v) {
    if (line.size() < col) return false;
    std::string f = line.substr(col - 1, width);
    std::size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    f = f.substr(a, b - a + 1);
    if (!f.empty() && f[0] == '+') f.erase(0, 1);
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    return r.ec == std::errc() && r.ptr == f.data() + f.size() && std::isfinite(v);
}

// A restart deck: three records (titles, time in hours and cycle), the
// junction records 1..NJ (head in columns 6-15), the channel records 1..NC
// (ends in columns 66-75).
std::vector<double> from_restart_deck(const InitialFrom& from, const ModelRun& m,
                                      const std::vector<std::pair<int, int>>& ends) {
    std::ifstream in(from.path, std::ios::binary);
    if (!in) refuse(from.where + ": the file " + from.path + " does not exist or cannot be read");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    const int nj = static_cast<int>(m.junction_id.size()) - 1;
    const int nc = static_cast<int>(ends.size()) - 1;
    const std::string deck = from.path + " (a restart deck)";
    double hours = 0, cycle = 0;
    if (lines.size() < 3 || !number_in(lines[2], 1, 10, hours))
        refuse(from.where + ": " + deck + ", line 3: no time in hours in columns 1-10");
    number_in(lines[2], 11, 5, cycle);
    if (lines.size() != static_cast<std::size_t>(3 + nj + nc))
        refuse(from.where + ": " + deck + " holds " + std::to_string(lines.size() - 3) +
               " junction and channel records; the model's network has " + std::to_string(nj) + " junctions and " +
               std::to_string(nc) + " channels");
    if (from.cycle && *from.cycle != static_cast<long>(cycle))
        refuse(from.time_where + ": cycle " + from.time_text + " is not in " + deck + ", which holds cycle " +
               std::to_string(static_cast<long>(cycle)));
    if (from.time && std::fabs(*from.time - hours * 3600.0) > 0.5)
        refuse(from.time_where + ": the time " + from.time_text + " is not in " + deck + ", which holds " +
               hours_text(hours * 3600.0));
    std::vector<double> heads(static_cast<std::size_t>(nj) + 1, 0.0);
    for (int j = 1; j <= nj; ++j) {
        const std::string& l = lines[static_cast<std::size_t>(2 + j)];
        const std::string at = from.where + ": " + deck + ", line " + std::to_string(3 + j);
        double num = 0;
        if (!number_in(l, 1, 5, num) || num != j) refuse(at + ": not the record of junction " + std::to_string(j));
        if (!number_in(l, 6, 10, heads[static_cast<std::size_t>(j)])) refuse(at + ", columns 6-15: no head");
    }
    for (int n = 1; n <= nc; ++n) {
        const std::string& l = lines[static_cast<std::size_t>(2 + nj + n)];
        const std::string at = from.where + ": " + deck + ", line " + std::to_string(3 + nj + n);
        double num = 0, a = 0, b = 0;
        if (!number_in(l, 1, 5, num) || num != n || !number_in(l, 66, 5, a) || !number_in(l, 71, 5, b))
            refuse(at + ": not the record of channel " + std::to_string(n));
        auto [e1, e2] = ends[static_cast<std::size_t>(n)];
        if (std::min(e1, e2) != static_cast<int>(a) || std::max(e1, e2) != static_cast<int>(b))
            refuse(at + ": channel " + std::to_string(n) + " there joins junctions " + std::to_string(static_cast<int>(a)) +
                   " and " + std::to_string(static_cast<int>(b)) + "; in the model, channel \"" +
                   m.channel_id[static_cast<std::size_t>(n)] + "\" joins \"" + m.junction_id[static_cast<std::size_t>(e1)] +
                   "\" and \"" + m.junction_id[static_cast<std::size_t>(e2)] + "\" (junctions " +
                   std::to_string(std::min(e1, e2)) + " and " + std::to_string(std::max(e1, e2)) + " inside)");
    }
    return heads;
}

// A run's NetCDF file: the record at the time or the cycle asked for (the
// last one when neither is given), its junctions matched by ID.
std::vector<double> from_netcdf(const InitialFrom& from, ModelRun& m) {
    const NcStateInfo info = read_netcdf_state_info(from.path, from.where);
    double unit = 0, origin = 0;
    if (!cf_time_units(info.time_units, unit, origin))
        refuse(from.where + ": " + from.path + ": the time units \"" + info.time_units + "\" are not \"<unit> since <date>\"");
    const std::size_t records = info.times.size();
    if (records == 0) refuse(from.where + ": " + from.path + " holds no records");
    auto seconds = [&](std::size_t k) { return (origin - from.reference_days) * 86400.0 + info.times[k] * unit; };
    std::size_t pick = records - 1;
    if (from.cycle) {
        if (info.cycles.empty()) refuse(from.time_where + ": " + from.path + " has no cycle numbers; give the time");
        bool found = false;
        for (std::size_t k = 0; k < records && !found; ++k)
            if (info.cycles[k] == *from.cycle) pick = k, found = true;
        if (!found)
            refuse(from.time_where + ": cycle " + from.time_text + " is not in " + from.path + " (its " +
                   std::to_string(records) + " records: cycles " + std::to_string(info.cycles.front()) + " to " +
                   std::to_string(info.cycles.back()) + ")");
    } else if (from.time) {
        bool found = false;
        for (std::size_t k = 0; k < records && !found; ++k)
            if (std::fabs(seconds(k) - *from.time) <= 0.5) pick = k, found = true;
        if (!found)
            refuse(from.time_where + ": the time " + from.time_text + " is not in " + from.path + " (its " +
                   std::to_string(records) + " records: " + hours_text(seconds(0)) + " to " +
                   hours_text(seconds(records - 1)) + " on the model's clock)");
    }
    // The network by junction ID, both ways.
    std::map<std::string, std::size_t> node;
    for (std::size_t k = 0; k < info.node_ids.size(); ++k) node.emplace(info.node_ids[k], k);
    const int nj = static_cast<int>(m.junction_id.size()) - 1;
    std::map<std::string, int> junction;
    for (int j = 1; j <= nj; ++j) {
        const std::string& id = m.junction_id[static_cast<std::size_t>(j)];
        junction.emplace(id, j);
        if (!node.count(id))
            refuse(from.where + ": the network of " + from.path + " is not the model's: it has no node with the junction ID \"" +
                   id + "\" (node_id)");
    }
    for (const std::string& id : info.node_ids)
        if (!junction.count(id))
            refuse(from.where + ": the network of " + from.path + " is not the model's: its node \"" + id +
                   "\" is no junction of the model");
    const std::vector<float> h = read_netcdf_heads(from.path, pick, from.where);
    std::vector<double> heads(static_cast<std::size_t>(nj) + 1, 0.0);
    m.state_heads.assign(static_cast<std::size_t>(nj) + 1, 0.0f);
    for (int j = 1; j <= nj; ++j) {
        const float v = h[node.at(m.junction_id[static_cast<std::size_t>(j)])];
        if (!std::isfinite(v))
            refuse(from.where + ": " + from.path + ": the head of junction \"" + m.junction_id[static_cast<std::size_t>(j)] +
                   "\" at that record is not a number");
        m.state_heads[static_cast<std::size_t>(j)] = v;
        heads[static_cast<std::size_t>(j)] = static_cast<double>(v);
    }
    return heads;
}

}  // namespace

std::vector<double> heads_from_state(const InitialFrom& from, ModelRun& m, const std::vector<std::pair<int, int>>& ends) {
    const bool netcdf = from.path.size() > 3 && from.path.ends_with(".nc");
    return netcdf ? from_netcdf(from, m) : from_restart_deck(from, m, ends);
}

void set_model_state_heads(Run& r) {
    const ModelRun& m = *r.model;
    if (m.state_heads.empty()) return;
    State& s = r.s;
    for (int j = 1; j <= s.NJ && j < static_cast<int>(m.state_heads.size()); ++j) {
        s.HEAD[j] = m.state_heads[static_cast<std::size_t>(j)];
        s.HHALF[j] = s.HEAD[j];
    }
    s.KHEAD = 1;
}

}  // namespace rivnet

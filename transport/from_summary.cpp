// The quality run afterwards: `rivnet quality SUMRY2.OUT QUALITY.toml`
// takes its network and hydraulics from a summary file (text or binary)
// alone, so that one hydraulic run serves many scenarios.
#include "transport/from_summary.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/stop.h"
#include "model/model.h"
#include "structures/links.h"
#include "tools/summary_reader.h"
#include "transport/transport.h"

namespace rivnet::transport {

namespace {

const char* const USAGE =
    "usage: rivnet quality [--out-dir DIR] [--model MODEL.toml] [--netcdf FILE] [--csv DIR]\n"
    "                      SUMRY2.OUT QUALITY.toml\n"
    "\n"
    "Carries the constituents of QUALITY.toml (docs/quality.md) through the network\n"
    "on the hydraulics of a summary file (text or binary). Writes NAME.QOUT (the\n"
    "listing of the quality run), NAME.QBAL (its mass balance) and NAME.QSTATE\n"
    "(its state at the end, from which a later run may start: [initial] from),\n"
    "NAME being the scenario's name, in DIR (default: beside the scenario), and\n"
    "the NetCDF and CSV files the scenario or the options name.\n"
    "\n"
    "  --model MODEL.toml   the model description the summary came from: the\n"
    "                       scenario may then name junctions by their IDs, and\n"
    "                       its structures carry their flow upwind, undispersed\n"
    "                       (the summary alone cannot tell them from channels)\n"
    "  --out-dir DIR        where the quality files go\n"
    "  --netcdf FILE        the concentrations as a NetCDF-4 file\n"
    "  --csv DIR            one CSV file of concentrations per constituent\n";

int model_junction(const void* ctx, const std::string& id) {
    return static_cast<const ModelRun*>(ctx)->junction_of(id);
}

}  // namespace

Network network_of(const summary::Header& h) {
    Network n;
    n.nj = h.NJ;
    n.nc = h.NC;
    n.delt = h.DELT;
    n.nodyn = h.NODYN;
    n.tzero = h.TZERO;
    n.clen.assign(n.nc + 1, 0);
    n.width.assign(n.nc + 1, 0);
    n.jend1.assign(n.nc + 1, 0);
    n.jend2.assign(n.nc + 1, 0);
    n.surf.assign(n.nj + 1, 0);
    for (int c = 1; c <= n.nc; ++c) {
        const summary::Channel& ch = h.channels[c - 1];
        n.clen[c] = ch.CLEN;
        n.width[c] = ch.WIDTH;
        n.jend1[c] = ch.JEND1;
        n.jend2[c] = ch.JEND2;
        if (ch.JEND1 < 1 || ch.JEND1 > n.nj || ch.JEND2 < 1 || ch.JEND2 > n.nj)
            stop_run(Exit::InputError, "rivnet: the summary file's channel " + std::to_string(c) +
                                           " ends at junctions " + std::to_string(ch.JEND1) + " and " +
                                           std::to_string(ch.JEND2) + ", outside its " + std::to_string(n.nj) +
                                           " junctions");
    }
    for (int j = 1; j <= n.nj; ++j) n.surf[j] = h.junctions[j - 1].SURF;
    return n;
}

void label_with_model(Network& n, const ModelRun& m) {
    auto take = [](const std::vector<std::string>& v, int count) {
        std::vector<std::string> t;
        for (int k = 1; k <= count; ++k) t.push_back(static_cast<std::size_t>(k) < v.size() ? v[static_cast<std::size_t>(k)] : "");
        return t;
    };
    n.names.junction_id = take(m.junction_id, n.nj);
    n.names.junction_name = take(m.junction_name, n.nj);
    n.names.channel_id = take(m.channel_id, n.nc);
    n.names.channel_name = take(m.channel_name, n.nc);
    n.has_coords = m.has_xy;
    if (!m.has_xy) return;
    n.coords.schematic = false;
    n.coords.epsg = parse_epsg(m.crs);
    n.coords.geographic = n.coords.epsg >= 4000 && n.coords.epsg <= 4999;
    n.coords.source = m.path;
    for (int j = 1; j <= n.nj; ++j) {
        const auto k = static_cast<std::size_t>(j);
        n.coords.x.push_back(k < m.x.size() ? m.x[k] : 0.0);
        n.coords.y.push_back(k < m.y.size() ? m.y[k] : 0.0);
    }
}

void take_structures(Network& n, const ModelRun& m) {
    n.structure.clear();
    if (!m.links || m.links->structures.empty()) return;
    n.structure.assign(static_cast<std::size_t>(n.nc) + 1, 0);
    for (const Structure& st : m.links->structures)
        if (st.channel >= 1 && st.channel <= n.nc) n.structure[static_cast<std::size_t>(st.channel)] = 1;
}

int Network::structures() const {
    int k = 0;
    for (char c : structure) k += c != 0;
    return k;
}

HydroStep step_of(const summary::Block& b, int nj, int nc) {
    HydroStep s;
    s.cycle = b.cycle;
    s.vol.assign(nj + 1, 0);
    s.qj.assign(nj + 1, 0);
    s.segdep.assign(nj + 1, 0);
    s.qavg.assign(nc + 1, 0);
    for (int j = 1; j <= nj; ++j) {
        s.vol[j] = b.segments[j - 1].VOL;
        s.qj[j] = b.segments[j - 1].QJAVG;
        s.segdep[j] = b.segments[j - 1].SEGDEP;
    }
    for (int c = 1; c <= nc; ++c) s.qavg[c] = b.QAVG[c - 1];
    return s;
}

Transport run_from_summary(const std::string& summary_path, const std::string& scenario, const std::string& model) {
    summary::Summary sum;
    try {
        sum = summary::read_summary(summary_path);
    } catch (const summary::FormatError& e) {
        stop_run(Exit::InputError, std::string("rivnet: ") + e.what());
    }
    const summary::Header& h = sum.header;
    if (h.NODYN < 1) stop_run(Exit::InputError, "rivnet: " + summary_path + ": NODYN " + std::to_string(h.NODYN) + " gives no quality time step");
    if (sum.blocks.empty()) stop_run(Exit::InputError, "rivnet: " + summary_path + ": the file holds no quality time step");
    ModelRun m;
    if (!model.empty()) {
        read_model(model, m);
        const int mj = static_cast<int>(m.junction_id.size()) - 1, mc = static_cast<int>(m.channel_id.size()) - 1;
        if (mj != h.NJ || mc != h.NC)
            stop_run(Exit::InputError, "rivnet: " + summary_path + ", line 1: the summary file holds " +
                                           std::to_string(h.NJ) + " junctions and " + std::to_string(h.NC) +
                                           " channels; the model " + model + " has " + std::to_string(mj) + " and " +
                                           std::to_string(mc) + ": the file does not come from this model");
    }
    Network n = network_of(h);
    if (!model.empty()) {
        label_with_model(n, m);
        take_structures(n, m);
    }
    Scenario sc = read_scenario(scenario, n.nj, n.nc, model.empty() ? nullptr : model_junction, &m);
    // The summary does not say whether its run continued from a restart
    // deck, whose clock reads TZERO at the cycle it continues from (the
    // first block's) where a fresh run's reads it at cycle 0. A previous
    // run's state to start from tells them apart: its time is the first
    // block's on one of the two clocks (a run continued from a restart deck
    // goes on counting the cycles, a model continued from a state counts
    // from its own start). Without one the clock is a fresh run's.
    if (sc.carried) {
        const int first = sum.blocks.front().cycle;
        const bool fresh = std::fabs(n.time_at(first) - sc.carried->time) <= 0.5;
        if (!fresh && first == sc.carried->cycle && std::fabs(static_cast<double>(n.tzero) - sc.carried->time) <= 0.5)
            n.clock_cycle = first;
    }
    check_series_span(sc, n.time_at(sum.blocks.front().cycle), n.time_at(sum.blocks.back().cycle + n.nodyn));
    Transport t(std::move(n), std::move(sc));
    for (const summary::Block& b : sum.blocks) t.step(step_of(b, h.NJ, h.NC));
    return t;
}

int quality_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::string out_dir, model, netcdf, csv;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, out);
            return 0;
        }
        std::string* v = a == "--out-dir" ? &out_dir : a == "--model" ? &model : a == "--netcdf" ? &netcdf
                         : a == "--csv" ? &csv : nullptr;
        if (v) {
            if (i + 1 >= argc || !v->empty()) {
                std::fprintf(err, "rivnet quality: %s %s\n%s", std::string(a).c_str(),
                             v->empty() ? "needs a value" : "is given more than once", USAGE);
                return static_cast<int>(Exit::Usage);
            }
            *v = argv[++i];
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(err, "rivnet quality: unknown option %s\n%s", argv[i], USAGE);
            return static_cast<int>(Exit::Usage);
        }
        files.emplace_back(a);
    }
    if (files.size() != 2) {
        std::fprintf(err, "rivnet quality: give the summary file and the scenario\n%s", USAGE);
        return static_cast<int>(Exit::Usage);
    }
    try {
        Transport t = run_from_summary(files[0], files[1], model);
        if (out_dir.empty()) out_dir = std::filesystem::path(files[1]).parent_path().string();
        const std::string why = write_quality_files(t, out_dir, "from the summary file " + files[0], netcdf, csv);
        if (!why.empty()) {
            std::fprintf(err, "%s\n", why.c_str());
            return static_cast<int>(Exit::FileError);
        }
        for (std::size_t k = 0; k < t.balance().size(); ++k)
            std::fprintf(out, "%s: %ld quality steps, %ld sub-steps, mass balance error %.3g (relative %.3g)\n",
                         t.scenario().constituents[k].name.c_str(), t.steps, t.substeps, t.balance()[k].error(),
                         t.balance()[k].error_relative());
    } catch (const RunStop& e) {
        std::fprintf(err, "%s\n", e.what());
        return static_cast<int>(e.code);
    }
    return 0;
}

}  // namespace rivnet::transport

// The files of a quality run: its short listing (NAME.QOUT), its mass
// balance (NAME.QBAL), its state at the end (NAME.QSTATE, state.cpp), the concentrations as CSV (one file per constituent)
// and as a NetCDF file. Each is written to a temporary and renamed into
// place when complete.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "records/atomic_file.h"
#include "results/dates.h"
#include "results/layout.h"
#include "results/netcdf_file.h"
#include "results/sinks.h"
#include "transport/transport.h"

namespace rivnet::transport {

namespace fs = std::filesystem;

namespace {

void put(std::string& b, double v) {
    char t[48];
    const auto r = std::to_chars(t, t + sizeof t, v);
    b.append(t, r.ptr);
}
void put(std::string& b, float v) {
    char t[48];
    const auto r = std::to_chars(t, t + sizeof t, v);
    b.append(t, r.ptr);
}

std::string format(const char* fmt, double a) {
    char t[96];
    std::snprintf(t, sizeof t, fmt, a);
    return t;
}

// Writes `text` to `path` through a temporary: "" or why not.
std::string write_whole(const std::string& path, const std::string& text) {
    std::string tmp, why;
    std::FILE* f = create_temporary(path, tmp, why);
    if (!f) return "rivnet: cannot write " + path + ": " + why;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return "rivnet: cannot write " + path;
    }
    why = rename_into_place(tmp, path);
    return why.empty() ? why : "rivnet: cannot put " + path + " in place: " + why;
}

std::string stem_of(const std::string& scenario) { return fs::path(scenario).stem().string(); }

std::string in_dir(const std::string& dir, const std::string& name) {
    if (fs::path(name).is_absolute() || dir.empty() || dir == ".") return name;
    return (fs::path(dir) / name).string();
}

std::string listing(const Transport& t, const std::string& source) {
    const Network& n = t.network();
    const Scenario& sc = t.scenario();
    std::string b;
    b += " RIVNET WATER QUALITY RUN\n\n";
    b += " SCENARIO            " + sc.path + (sc.title.empty() ? "" : "  (" + sc.title + ")") + "\n";
    b += " HYDRAULICS          " + source + "\n";
    if (sc.carried)
        b += " INITIAL STATE       the end of a previous quality run: " + sc.carried->path + " (cycle " +
             std::to_string(sc.carried->cycle) + ", " + format("%.6g", sc.carried->time / 3600) + " h)\n";
    b += " NETWORK             " + std::to_string(n.nj) + " segments (junctions), " + std::to_string(n.nc) + " channels, " +
         std::to_string(sc.sea.size()) + " sea boundaries, " + std::to_string(sc.inflows.size()) +
         " inflows with their own concentrations\n";
    if (n.structures() > 0)
        b += " STRUCTURES          " + std::to_string(n.structures()) +
             " of the channels (from the model description): upwind, no dispersion\n";
    const double dt = static_cast<double>(n.nodyn) * n.delt;
    b += " QUALITY TIME STEP   " + format("%.2f", dt) + " s (" + std::to_string(n.nodyn) + " cycles of " +
         format("%.2f", n.delt) + " s)\n";
    b += " STEPS               " + std::to_string(t.steps) + ", from cycle " + std::to_string(t.first_cycle) +
         " to cycle " + std::to_string(t.last_cycle) + "\n";
    b += " SCHEME              " + std::string(sc.scheme == Scheme::Upwind ? "upwind" : "limited (van Leer)") +
         "; dispersion " + format("%.6g", sc.dispersion) + " m2/s";
    const long own = std::count_if(sc.dispersion_at.begin() + (sc.dispersion_at.empty() ? 0 : 1), sc.dispersion_at.end(),
                                   [](double d) { return d >= 0; });
    if (own > 0) b += ", " + std::to_string(own) + " channels their own";
    b += "\n";
    if (sc.temperature_series.series)
        b += " TEMPERATURE         the series of " + sc.temperature_series.where +
             " (the decay's rate averaged over each sub-step)\n";
    b += " SUB-STEPS           " + std::to_string(t.substeps) + " in all; at most " + std::to_string(t.most_substeps) +
         " in one step" + (t.most_substeps > 1 ? " (the step from cycle " + std::to_string(t.most_substeps_cycle) + ")" : "") +
         "; largest segment Courant number " + format("%.4g", t.largest_courant) + "\n";
    b += " VOLUMES             largest gap between a segment's volume by continuity and the summary's next volume " +
         format("%.3g", 100 * t.largest_volume_gap) + " %\n\n";
    b += " CONSTITUENT         UNITS          MIN AT END      MAX AT END   MASS BALANCE ERROR   RELATIVE\n";
    for (std::size_t k = 0; k < sc.constituents.size(); ++k) {
        float lo = INFINITY, hi = -INFINITY;
        for (int j = 1; j <= n.nj; ++j) {
            const float c = t.concentration(static_cast<int>(k), j);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        char line[256];
        std::snprintf(line, sizeof line, " %-18s  %-12s %12.6g %15.6g %20.6g %10.3g\n", sc.constituents[k].name.c_str(),
                      sc.constituents[k].units.c_str(), lo, hi, t.balance()[k].error(), t.balance()[k].error_relative());
        b += line;
    }
    b += "\n THE MASS BALANCE OF EACH CONSTITUENT IS IN THE .QBAL FILE\n";
    return b;
}

std::string balance_file(const Transport& t) {
    const Scenario& sc = t.scenario();
    std::string b = "constituent,term,junction,mass\n";
    for (std::size_t k = 0; k < sc.constituents.size(); ++k) {
        const MassBalance& m = t.balance()[k];
        auto row = [&](const char* term, int j, double v) {
            b += sc.constituents[k].name + "," + term + "," + (j > 0 ? std::to_string(j) : std::string()) + ",";
            put(b, v);
            b += "\n";
        };
        row("initial_storage", 0, m.initial);
        row("final_storage", 0, m.storage);
        for (std::size_t i = 0; i < sc.sea.size(); ++i) {
            row("sea_in", sc.sea[i].junction, m.sea_in[i]);
            row("sea_out", sc.sea[i].junction, m.sea_out[i]);
        }
        row("inflows", 0, m.inflow);
        row("withdrawals", 0, m.withdrawn);
        row("decayed", 0, m.decayed);
        row("produced", 0, m.produced);
        row("error", 0, m.error());
        row("relative_error", 0, m.error_relative());
    }
    return b;
}

std::string csv_file(const Transport& t, std::size_t k) {
    const Network& n = t.network();
    std::string b = "time_h,cycle";
    // A model's junction IDs head its columns, as in the run's own CSV files; else J1, J2...
    for (int j = 1; j <= n.nj; ++j) {
        b += ",";
        if (static_cast<std::size_t>(j) <= n.names.junction_id.size()) csv_header_field(b, n.names.junction_id[static_cast<std::size_t>(j) - 1]);
        else b += "J" + std::to_string(j);
    }
    b += "\n";
    for (const Record& r : t.records()) {
        put(b, (r.time - static_cast<double>(n.tzero)) / 3600.0);
        b += "," + std::to_string(r.cycle);
        for (int j = 1; j <= n.nj; ++j) {
            b += ",";
            put(b, r.c[k][j]);
        }
        b += "\n";
    }
    return b;
}

std::string netcdf_file(const Transport& t, const std::string& path, const std::string& source) {
    if (!netcdf_available()) return "rivnet: " + path + ": this rivnet was built without NetCDF";
    const Network& n = t.network();
    const Scenario& sc = t.scenario();
    using S = std::string;
    NcMesh mesh;
    mesh.nodes = n.nj;
    mesh.edges = n.nc;
    std::vector<float> lengths;
    for (int c = 1; c <= n.nc; ++c) {
        mesh.ends.emplace_back(n.jend1[c], n.jend2[c]);
        lengths.push_back(n.clen[c]);
    }
    mesh.layout = n.has_coords ? n.coords : schematic_layout(n.nj, mesh.ends, lengths, 1);
    mesh.names = n.names;
    NcLayout lay;
    lay.path = path;
    lay.time_units = "seconds since " + cf_reference(ReferenceDate{});
    lay.time_long_name = "model time (day 1, 00:00 of the run is the reference date)";
    lay.global = {
        {"Conventions", S("CF-1.8 UGRID-1.0")},
        {"title", sc.title.empty() ? S("water quality") : sc.title},
        {"source", S("rivnet quality run")},
        {"scenario", sc.path},
        {"hydraulics", source},
        {"layout", n.has_coords ? S("the model description's junction coordinates")
                                : S("schematic: node_x is the chainage along the network from junction 1, node_y the offset of the branch")},
        {"record_schedule", "every " + std::to_string(sc.record_every) +
                                " quality steps; the first record is the state the quality run starts from"},
    };
    lay.statics = {
        {"length", NcWhere::Edge, {{"long_name", S("channel length")}, {"units", S("m")}}, {}},
        {"width", NcWhere::Edge, {{"long_name", S("channel width")}, {"units", S("m")}}, {}},
    };
    for (int c = 1; c <= n.nc; ++c) {
        lay.statics[0].values.push_back(n.clen[c]);
        lay.statics[1].values.push_back(n.width[c]);
    }
    for (const Constituent& c : sc.constituents) {
        NcAttrs a = {{"long_name", c.long_name}, {"units", c.units}};
        if (!c.standard_name.empty()) a.insert(a.begin(), {"standard_name", c.standard_name});
        lay.series.push_back({c.name, NcWhere::Node, a});
    }
    try {
        auto f = NetcdfFile::create(mesh, lay);
        std::vector<std::span<const float>> v(sc.constituents.size());
        for (const Record& r : t.records()) {
            for (std::size_t k = 0; k < v.size(); ++k) v[k] = std::span<const float>(r.c[k].data() + 1, n.nj);
            f->append(r.time, r.cycle, v);
        }
        NcAttrs closing = {{"status", S("completed")}, {"records", static_cast<int>(t.records().size())}};
        for (std::size_t k = 0; k < sc.constituents.size(); ++k)
            closing.push_back({sc.constituents[k].name + "_mass_balance_error", t.balance()[k].error()});
        f->close(closing);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

std::string write_quality_files(const Transport& t, const std::string& out_dir, const std::string& source,
                                const std::string& netcdf_override, const std::string& csv_override) {
    const Scenario& sc = t.scenario();
    const std::string stem = stem_of(sc.path);
    if (!out_dir.empty() && out_dir != ".") {
        std::error_code ec;
        fs::create_directories(out_dir, ec);
    }
    std::string why = write_whole(in_dir(out_dir, stem + ".QOUT"), listing(t, source));
    if (why.empty()) why = write_whole(in_dir(out_dir, stem + ".QBAL"), balance_file(t));
    if (why.empty()) why = write_whole(in_dir(out_dir, stem + ".QSTATE"), state_file(t));
    const std::string csv = csv_override.empty() ? sc.csv_dir : csv_override;
    if (why.empty() && !csv.empty()) {
        const std::string dir = in_dir(out_dir, csv);
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (std::size_t k = 0; k < sc.constituents.size() && why.empty(); ++k)
            why = write_whole((fs::path(dir) / (sc.constituents[k].name + ".csv")).string(), csv_file(t, k));
    }
    const std::string nc = netcdf_override.empty() ? sc.netcdf : netcdf_override;
    if (why.empty() && !nc.empty()) why = netcdf_file(t, in_dir(out_dir, nc), source);
    return why;
}

}  // namespace rivnet::transport

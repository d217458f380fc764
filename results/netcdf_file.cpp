// NetcdfFile through the NetCDF C library (NetCDF-4 / HDF5 storage).
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "model/netcdf_library.h"
#include "results/netcdf_file.h"
#include "results/netcdf_crs.h"

namespace rivnet {

namespace {

constexpr int DEFLATE_LEVEL = 1;     // zlib level: floats gain little from higher levels (29.1 against 28.9 MB at 4)
constexpr std::size_t CHUNK_VALUES = 16384;   // values per chunk of a series (64 KiB of floats)
constexpr std::size_t MAX_CHUNK_RECORDS = 1024;
constexpr std::size_t MIN_CHUNK_RECORDS = 16;

}  // namespace

struct NetcdfFile::Impl {
    std::string path;
    std::string tmp;            // the file being written, renamed to `path` when closed
    int id = -1;
    int time_var = -1, cycle_var = -1;
    std::vector<int> series_var;
    std::vector<std::size_t> series_len;
    std::size_t records = 0;    // records in the file
    std::size_t high = 0;       // records the file holds, kept or forgotten (after a rewind)
    NcMesh mesh;                // the definitions, to write the file anew
    NcLayout layout;
    // Records not yet in the file: written a chunk's worth at a time (one
    // call per variable), or at a sync.
    std::size_t block = 1;      // records per chunk along time
    std::vector<double> times;
    std::vector<int> cycles;
    std::vector<std::vector<float>> values;

    void write_pending() {
        const std::size_t n = times.size();
        if (n == 0) return;
        errno = 0;
        const std::size_t at = records;
        check(nc_put_vara_double(id, time_var, &at, &n, times.data()), "time");
        check(nc_put_vara_int(id, cycle_var, &at, &n, cycles.data()), "cycle");
        for (std::size_t k = 0; k < series_var.size(); ++k) {
            const std::size_t start[2] = {at, 0}, count[2] = {n, series_len[k]};
            check(nc_put_vara_float(id, series_var[k], start, count, values[k].data()), "records");
            values[k].clear();
        }
        times.clear();
        cycles.clear();
        records += n;
        high = std::max(high, records);
    }

    bool failed = false;        // a call of the library failed: the file is given up

    // The library's own word for an HDF5 failure says nothing of its
    // cause; the system's (errno: a full disk, a file too large) does.
    void check(int status, const std::string& what) {
        const int e = errno;
        errno = 0;
        if (status == NC_NOERR) return;
        failed = true;
        std::string why = nc_strerror(status);
        if (e != 0 && (status == NC_EHDFERR || status == NC_EIO || status == NC_EPERM)) why += " (" + std::string(std::strerror(e)) + ")";
        stop_run(Exit::FileError, "rivnet: NetCDF file " + path + ": " + what + ": " + why);
    }
    void put_attrs(int var, const NcAttrs& attrs) {
        for (const NcAttr& a : attrs) {
            if (const auto* s = std::get_if<std::string>(&a.value))
                check(nc_put_att_text(id, var, a.name.c_str(), s->size(), s->c_str()), "attribute " + a.name);
            else if (const auto* d = std::get_if<double>(&a.value))
                check(nc_put_att_double(id, var, a.name.c_str(), NC_DOUBLE, 1, d), "attribute " + a.name);
            else if (const auto* v = std::get_if<std::vector<double>>(&a.value))
                check(nc_put_att_double(id, var, a.name.c_str(), NC_DOUBLE, v->size(), v->data()),
                      "attribute " + a.name);
            else
                check(nc_put_att_int(id, var, a.name.c_str(), NC_INT, 1, &std::get<int>(a.value)),
                      "attribute " + a.name);
        }
    }
    int define(const char* name, nc_type type, std::initializer_list<int> dims, const NcAttrs& attrs) {
        int var = -1;
        const std::vector<int> d(dims);
        check(nc_def_var(id, name, type, static_cast<int>(d.size()), d.data(), &var),
              std::string("variable ") + name);
        put_attrs(var, attrs);
        return var;
    }
    // A file never closed is left out: the earlier file stays. The
    // library's handle is given up on every path, so that nothing of it
    // is left for the library's own end of the program.
    ~Impl() {
        if (id >= 0) {
            if (failed) (void)nc_abort(id);
            else if (nc_close(id) != NC_NOERR) (void)nc_abort(id);
        }
        if (!tmp.empty()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
        }
    }
};

NetcdfFile::NetcdfFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NetcdfFile::~NetcdfFile() = default;

std::unique_ptr<NetcdfFile> NetcdfFile::create(const NcMesh& mesh, const NcLayout& lay) {
    // The CRS of the coordinates, referenced by the mesh, the coordinates
    // and every variable on the mesh; an unknown code stops the run before
    // the file is made.
    const NodeLayout& L = mesh.layout;
    const bool has_crs = L.epsg > 0 && !L.schematic;
    const GridMapping gm = has_crs ? cf_grid_mapping(L.epsg, L.geographic) : GridMapping{};
    library_without_exit_cleanup();
    auto impl = std::make_unique<Impl>();
    Impl& f = *impl;
    f.path = lay.path;
    f.mesh = mesh;
    f.layout = lay;
    // A new file of its own beside the target, never an existing file or a
    // link planted there; renamed into place by close().
    // The library holds a lock on the file while it is open, the mark of a
    // live temporary: what a killed writer left unlocked is removed first.
    remove_stale_temporaries(lay.path);
    int created = NC_EEXIST;
    for (int attempt = 0; attempt < 100 && created == NC_EEXIST; ++attempt) {
        f.tmp = temporary_name(lay.path);
        created = nc_create(f.tmp.c_str(), NC_NETCDF4 | NC_NOCLOBBER, &f.id);
    }
    if (created != NC_NOERR) {
        f.id = -1;
        const int e = errno;
        f.tmp.clear();
        f.check(created, std::string("cannot create it") + (e ? std::string(" (") + std::strerror(e) + ")" : ""));
    }
    int old_fill = 0;
    f.check(nc_set_fill(f.id, NC_NOFILL, &old_fill), "fill mode");

    int d_time, d_node, d_edge, d_two;
    f.check(nc_def_dim(f.id, "time", NC_UNLIMITED, &d_time), "dimension time");
    f.check(nc_def_dim(f.id, "node", static_cast<std::size_t>(std::max(mesh.nodes, 1)), &d_node), "dimension node");
    f.check(nc_def_dim(f.id, "edge", static_cast<std::size_t>(std::max(mesh.edges, 1)), &d_edge), "dimension edge");
    f.check(nc_def_dim(f.id, "two", 2, &d_two), "dimension two");

    using S = std::string;
    NcAttrs on_crs;
    if (has_crs) on_crs.push_back({"grid_mapping", S("crs")});
    NcAttrs mesh_attrs = {{"cf_role", S("mesh_topology")},
              {"long_name", S("network of junctions (nodes) and channels (edges)")},
              {"topology_dimension", 1},
              {"node_coordinates", S("node_x node_y")},
              {"node_dimension", S("node")},
              {"edge_dimension", S("edge")},
              {"edge_node_connectivity", S("edge_nodes")},
              {"edge_coordinates", S("edge_x edge_y")}};
    mesh_attrs.insert(mesh_attrs.end(), on_crs.begin(), on_crs.end());
    f.define("network", NC_INT, {}, mesh_attrs);
    const int v_edges = f.define("edge_nodes", NC_INT, {d_edge, d_two},
                                 {{"cf_role", S("edge_node_connectivity")},
                                  {"long_name", S("junctions at the two ends of each channel, lower number first")},
                                  {"start_index", 1}});
    NcAttrs ax, ay, ex, ey;
    if (L.schematic) {
        const S root = std::to_string(mesh.root);
        ax = {{"long_name", S("schematic layout: chainage along the network from junction " + root)}, {"units", S("m")}};
        ay = {{"long_name", S("schematic layout: offset of the branch")}, {"units", S("m")}};
        ex = {{"long_name", S("schematic layout: chainage of the channel's midpoint")}, {"units", S("m")}};
        ey = {{"long_name", S("schematic layout: offset of the channel's midpoint")}, {"units", S("m")}};
    } else if (L.geographic) {
        ax = {{"standard_name", S("longitude")}, {"long_name", S("longitude of the junction")}, {"units", S("degrees_east")}};
        ay = {{"standard_name", S("latitude")}, {"long_name", S("latitude of the junction")}, {"units", S("degrees_north")}};
        ex = {{"standard_name", S("longitude")}, {"long_name", S("longitude of the channel's midpoint")}, {"units", S("degrees_east")}};
        ey = {{"standard_name", S("latitude")}, {"long_name", S("latitude of the channel's midpoint")}, {"units", S("degrees_north")}};
    } else {
        // The projection's own axis unit (feet for some state planes).
        const S u = gm.axis_units.empty() || gm.axis_units == "degrees" ? S("m") : gm.axis_units;
        ax = {{"standard_name", S("projection_x_coordinate")}, {"long_name", S("x of the junction")}, {"units", u}};
        ay = {{"standard_name", S("projection_y_coordinate")}, {"long_name", S("y of the junction")}, {"units", u}};
        ex = {{"standard_name", S("projection_x_coordinate")}, {"long_name", S("x of the channel's midpoint")}, {"units", u}};
        ey = {{"standard_name", S("projection_y_coordinate")}, {"long_name", S("y of the channel's midpoint")}, {"units", u}};
    }
    if (has_crs)
        for (NcAttrs* a : {&ax, &ay, &ex, &ey}) a->push_back({"grid_mapping", S("crs")});
    const int v_nx = f.define("node_x", NC_DOUBLE, {d_node}, ax);
    const int v_ny = f.define("node_y", NC_DOUBLE, {d_node}, ay);
    const int v_ex = f.define("edge_x", NC_DOUBLE, {d_edge}, ex);
    const int v_ey = f.define("edge_y", NC_DOUBLE, {d_edge}, ey);
    if (has_crs) {
        NcAttrs c = {{"long_name", S("coordinate reference system of the junction coordinates")}};
        c.insert(c.end(), gm.attrs.begin(), gm.attrs.end());
        f.define("crs", NC_INT, {}, c);
    }
    const int v_junction = f.define("junction", NC_INT, {d_node}, {{"long_name", S("junction number")}});
    const int v_channel = f.define("channel", NC_INT, {d_edge}, {{"long_name", S("channel number")}});
    // A model description's IDs and names (string variables along node and
    // edge) and its stations (a dimension of their own, named by the
    // coordinate variable "station").
    const NetworkNames& names = mesh.names;
    const bool named = !names.empty();
    int v_nid = -1, v_nname = -1, v_eid = -1, v_ename = -1;
    if (named) {
        v_nid = f.define("node_id", NC_STRING, {d_node}, {{"long_name", S("junction ID (the model's)")}});
        v_nname = f.define("node_name", NC_STRING, {d_node}, {{"long_name", S("junction name")}});
        v_eid = f.define("edge_id", NC_STRING, {d_edge}, {{"long_name", S("channel ID (the model's)")}});
        v_ename = f.define("edge_name", NC_STRING, {d_edge}, {{"long_name", S("channel name")}});
    }
    const std::size_t stations = names.stations.size();
    int d_station = -1, v_sname = -1, v_sjid = -1, v_scid = -1, v_sfrac = -1, v_sx = -1, v_sy = -1;
    if (stations > 0) {
        f.check(nc_def_dim(f.id, "station", stations, &d_station), "dimension station");
        v_sname = f.define("station", NC_STRING, {d_station}, {{"long_name", S("station name")}, {"cf_role", S("timeseries_id")}});
        v_sjid = f.define("station_junction", NC_STRING, {d_station},
                          {{"long_name", S("ID of the station's junction (\"\" for a station along a channel)")}});
        v_scid = f.define("station_channel", NC_STRING, {d_station},
                          {{"long_name", S("ID of the station's channel (\"\" for a station at a junction)")}});
        v_sfrac = f.define("station_fraction", NC_DOUBLE, {d_station},
                           {{"long_name", S("fraction along the channel from its from end (0) to its to end (1)")}});
        NcAttrs sx = ax, sy = ay;
        for (NcAttrs* a : {&sx, &sy})
            for (NcAttr& at : *a)
                if (at.name == "long_name") {
                    S t = std::get<S>(at.value);
                    if (const auto k = t.rfind("junction"); k != S::npos) t.replace(k, 8, "station");
                    at.value = t;
                }
        v_sx = f.define("station_x", NC_DOUBLE, {d_station}, sx);
        v_sy = f.define("station_y", NC_DOUBLE, {d_station}, sy);
    }
    const S node_coords = named ? "junction node_id node_name node_x node_y" : "junction node_x node_y";
    const S edge_coords = named ? "channel edge_id edge_name edge_x edge_y" : "channel edge_x edge_y";
    std::vector<int> v_static;
    for (const NcStatic& st : lay.statics) {
        NcAttrs a = st.attrs;
        a.push_back({"mesh", S("network")});
        a.push_back({"location", S(st.where == NcWhere::Node ? "node" : "edge")});
        a.push_back({"coordinates", st.where == NcWhere::Node ? node_coords : edge_coords});
        a.insert(a.end(), on_crs.begin(), on_crs.end());
        v_static.push_back(f.define(st.name.c_str(), NC_FLOAT, {st.where == NcWhere::Node ? d_node : d_edge}, a));
    }

    std::size_t widest = 1;
    auto along = [&](NcWhere w) {
        return w == NcWhere::Node    ? static_cast<std::size_t>(std::max(mesh.nodes, 1))
               : w == NcWhere::Edge  ? static_cast<std::size_t>(std::max(mesh.edges, 1))
               : w == NcWhere::Time  ? std::size_t{1}
                                     : stations;
    };
    for (const NcSeries& se : lay.series)
        if (se.where != NcWhere::Station) widest = std::max(widest, along(se.where));
    f.block = std::clamp<std::size_t>(CHUNK_VALUES / widest, MIN_CHUNK_RECORDS, MAX_CHUNK_RECORDS);
    const std::size_t time_chunk = f.block;
    f.time_var = f.define("time", NC_DOUBLE, {d_time},
                          {{"standard_name", S("time")},
                           {"long_name", lay.time_long_name},
                           {"units", lay.time_units},
                           {"calendar", S("proleptic_gregorian")},
                           {"axis", S("T")}});
    f.check(nc_def_var_chunking(f.id, f.time_var, NC_CHUNKED, &time_chunk), "chunking of time");
    f.cycle_var = f.define("cycle", NC_INT, {d_time}, {{"long_name", lay.cycle_long_name}});
    f.check(nc_def_var_chunking(f.id, f.cycle_var, NC_CHUNKED, &time_chunk), "chunking of cycle");
    for (const NcSeries& se : lay.series) {
        if (se.where == NcWhere::Station && stations == 0) continue;
        const bool node = se.where == NcWhere::Node;
        const std::size_t n = along(se.where);
        NcAttrs a = se.attrs;
        if (se.where == NcWhere::Time) {   // one value per record
            const int v = f.define(se.name.c_str(), NC_FLOAT, {d_time}, a);
            const float fill = std::numeric_limits<float>::quiet_NaN();
            f.check(nc_def_var_fill(f.id, v, NC_FILL, &fill), "fill value of " + se.name);
            f.check(nc_def_var_chunking(f.id, v, NC_CHUNKED, &time_chunk), "chunking of " + se.name);
            f.series_var.push_back(v);
            f.series_len.push_back(1);
            f.values.emplace_back();
            continue;
        }
        int dim = d_station;
        if (se.where != NcWhere::Station) {
            a.push_back({"mesh", S("network")});
            a.push_back({"location", S(node ? "node" : "edge")});
            a.push_back({"coordinates", node ? node_coords : edge_coords});
            dim = node ? d_node : d_edge;
        } else {
            a.push_back({"coordinates", S("station_x station_y")});
        }
        a.insert(a.end(), on_crs.begin(), on_crs.end());
        const int v = f.define(se.name.c_str(), NC_FLOAT, {d_time, dim}, a);
        if (se.where == NcWhere::Station) {
            const float fill = std::numeric_limits<float>::quiet_NaN();
            f.check(nc_def_var_fill(f.id, v, NC_FILL, &fill), "fill value of " + se.name);
        }
        const std::size_t chunks[2] = {f.block, n};
        f.check(nc_def_var_chunking(f.id, v, NC_CHUNKED, chunks), "chunking of " + se.name);
        f.check(nc_def_var_deflate(f.id, v, 1, 1, DEFLATE_LEVEL), "compression of " + se.name);
        f.series_var.push_back(v);
        f.series_len.push_back(n);
        f.values.emplace_back();
    }
    f.put_attrs(NC_GLOBAL, lay.global);
    f.check(nc_enddef(f.id), "definitions");

    // The network.
    std::vector<int> ends, numbers;
    for (const auto& [a, b] : mesh.ends) {
        ends.push_back(a);
        ends.push_back(b);
    }
    if (!mesh.ends.empty()) f.check(nc_put_var_int(f.id, v_edges, ends.data()), "edge_nodes");
    std::vector<double> mx, my;
    for (const auto& [a, b] : mesh.ends) {
        auto at = [&](const std::vector<double>& v, int j) {
            return j >= 1 && static_cast<std::size_t>(j) <= v.size() ? v[static_cast<std::size_t>(j) - 1] : 0.0;
        };
        mx.push_back((at(L.x, a) + at(L.x, b)) / 2);
        my.push_back((at(L.y, a) + at(L.y, b)) / 2);
    }
    if (!L.x.empty()) {
        f.check(nc_put_var_double(f.id, v_nx, L.x.data()), "node_x");
        f.check(nc_put_var_double(f.id, v_ny, L.y.data()), "node_y");
    }
    if (!mx.empty()) {
        f.check(nc_put_var_double(f.id, v_ex, mx.data()), "edge_x");
        f.check(nc_put_var_double(f.id, v_ey, my.data()), "edge_y");
    }
    for (int j = 1; j <= mesh.nodes; ++j) numbers.push_back(j);
    if (!numbers.empty()) f.check(nc_put_var_int(f.id, v_junction, numbers.data()), "junction");
    numbers.clear();
    for (int n = 1; n <= mesh.edges; ++n) numbers.push_back(n);
    if (!numbers.empty()) f.check(nc_put_var_int(f.id, v_channel, numbers.data()), "channel");
    auto put_strings = [&](int var, const std::vector<std::string>& v, const char* what) {
        std::vector<const char*> p;
        for (const std::string& t : v) p.push_back(t.c_str());
        if (!p.empty()) f.check(nc_put_var_string(f.id, var, p.data()), what);
    };
    if (named) {
        auto sized = [](std::vector<std::string> v, int n) {
            v.resize(static_cast<std::size_t>(std::max(n, 1)));
            return v;
        };
        put_strings(v_nid, sized(names.junction_id, mesh.nodes), "node_id");
        put_strings(v_nname, sized(names.junction_name, mesh.nodes), "node_name");
        put_strings(v_eid, sized(names.channel_id, mesh.edges), "edge_id");
        put_strings(v_ename, sized(names.channel_name, mesh.edges), "edge_name");
    }
    if (stations > 0) {
        std::vector<std::string> sn, sj, sc;
        std::vector<double> sf, sx, sy;
        auto id_of = [](const std::vector<std::string>& v, int k) {
            return k >= 1 && static_cast<std::size_t>(k) <= v.size() ? v[static_cast<std::size_t>(k) - 1] : std::to_string(k);
        };
        auto at = [&](const std::vector<double>& v, int j) {
            return j >= 1 && static_cast<std::size_t>(j) <= v.size() ? v[static_cast<std::size_t>(j) - 1] : 0.0;
        };
        for (const StationPoint& st : names.stations) {
            sn.push_back(st.name);
            const bool along_channel = st.channel != 0;
            sj.push_back(along_channel ? "" : id_of(names.junction_id, st.junction));
            sc.push_back(along_channel ? id_of(names.channel_id, st.channel) : "");
            sf.push_back(along_channel ? st.fraction : 0.0);
            if (along_channel) {
                sx.push_back((1 - st.fraction) * at(L.x, st.from) + st.fraction * at(L.x, st.to));
                sy.push_back((1 - st.fraction) * at(L.y, st.from) + st.fraction * at(L.y, st.to));
            } else {
                sx.push_back(at(L.x, st.junction));
                sy.push_back(at(L.y, st.junction));
            }
        }
        put_strings(v_sname, sn, "station");
        put_strings(v_sjid, sj, "station_junction");
        put_strings(v_scid, sc, "station_channel");
        f.check(nc_put_var_double(f.id, v_sfrac, sf.data()), "station_fraction");
        f.check(nc_put_var_double(f.id, v_sx, sx.data()), "station_x");
        f.check(nc_put_var_double(f.id, v_sy, sy.data()), "station_y");
    }
    for (std::size_t k = 0; k < lay.statics.size(); ++k)
        if (!lay.statics[k].values.empty())
            f.check(nc_put_var_float(f.id, v_static[k], lay.statics[k].values.data()), lay.statics[k].name);
    f.check(nc_sync(f.id), "sync");
    return std::unique_ptr<NetcdfFile>(new NetcdfFile(std::move(impl)));
}

void NetcdfFile::append(double time, int cycle, std::span<const std::span<const float>> values) {
    Impl& f = *impl_;
    f.times.push_back(time);
    f.cycles.push_back(cycle);
    for (std::size_t k = 0; k < f.series_var.size(); ++k) {
        std::vector<float>& b = f.values[k];
        const std::size_t n = f.series_len[k];
        if (k < values.size() && values[k].size() >= n) b.insert(b.end(), values[k].begin(), values[k].begin() + static_cast<std::ptrdiff_t>(n));
        else b.resize(b.size() + n, 0.0f);
    }
    if (f.times.size() >= f.block) f.write_pending();
}

void NetcdfFile::put(std::size_t k, long record, std::span<const float> values) {
    Impl& f = *impl_;
    if (k >= f.series_var.size() || record < 0) return;
    const std::size_t n = f.series_len[k], at = static_cast<std::size_t>(record);
    if (values.size() < n) return;
    if (at >= f.records) {   // still in memory
        const std::size_t i = (at - f.records) * n;
        if (i + n <= f.values[k].size()) std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), f.values[k].begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    errno = 0;
    const std::size_t start[2] = {at, 0}, count[2] = {1, n};
    f.check(nc_put_vara_float(f.id, f.series_var[k], start, count, values.data()), "records");
}

void NetcdfFile::sync() {
    impl_->write_pending();
    errno = 0;
    impl_->check(nc_sync(impl_->id), "sync");
}

long NetcdfFile::pending() const { return static_cast<long>(impl_->times.size()); }

long NetcdfFile::records() const { return static_cast<long>(impl_->records + impl_->times.size()); }

void NetcdfFile::rewind(long keep) {
    Impl& f = *impl_;
    const std::size_t n = static_cast<std::size_t>(std::max(0L, keep));
    if (n >= f.records) {   // only records not yet in the file are forgotten
        const std::size_t pending = std::min(n - f.records, f.times.size());
        f.times.resize(pending);
        f.cycles.resize(pending);
        for (std::size_t k = 0; k < f.values.size(); ++k) f.values[k].resize(pending * f.series_len[k]);
        return;
    }
    f.times.clear();
    f.cycles.clear();
    for (auto& v : f.values) v.clear();
    f.records = n;
}

void NetcdfFile::close(const NcAttrs& closing) {
    Impl& f = *impl_;
    if (f.id < 0) return;
    f.write_pending();
    if (f.high > f.records) {
        // Records forgotten by a rewind lie past the last one kept: the
        // file is written anew with the records kept (an unlimited
        // dimension cannot shrink).
        const std::size_t n = f.records;
        std::vector<double> times(n);
        std::vector<int> cycles(n);
        std::vector<std::vector<float>> values(f.series_var.size());
        const std::size_t at = 0;
        if (n > 0) {
            f.check(nc_get_vara_double(f.id, f.time_var, &at, &n, times.data()), "time");
            f.check(nc_get_vara_int(f.id, f.cycle_var, &at, &n, cycles.data()), "cycle");
        }
        for (std::size_t k = 0; k < f.series_var.size(); ++k) {
            values[k].resize(n * f.series_len[k]);
            const std::size_t start[2] = {0, 0}, count[2] = {n, f.series_len[k]};
            if (n > 0) f.check(nc_get_vara_float(f.id, f.series_var[k], start, count, values[k].data()), "records");
        }
        const int old = f.id;
        f.id = -1;
        f.check(nc_close(old), "close");
        std::error_code ec;
        std::filesystem::remove(f.tmp, ec);
        f.tmp.clear();
        std::unique_ptr<NetcdfFile> fresh = create(f.mesh, f.layout);
        std::vector<std::span<const float>> row(values.size());
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < values.size(); ++k)
                row[k] = std::span<const float>(values[k]).subspan(i * f.series_len[k], f.series_len[k]);
            fresh->append(times[i], cycles[i], row);
        }
        fresh->close(closing);
        return;
    }
    f.check(nc_redef(f.id), "closing attributes");
    f.put_attrs(NC_GLOBAL, closing);
    f.check(nc_enddef(f.id), "closing attributes");
    const int id = f.id;
    f.id = -1;
    if (const int st = nc_close(id); st != NC_NOERR) {
        (void)nc_abort(id);
        f.check(st, "close");
    }
    const std::string why = rename_into_place(f.tmp, f.path);
    f.tmp.clear();
    if (!why.empty()) stop_run(Exit::FileError, "rivnet: NetCDF file " + f.path + ": cannot put it in place: " + why);
}

std::string NetcdfFile::temporary() const { return impl_->tmp; }

}  // namespace rivnet

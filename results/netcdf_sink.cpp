// The recorder's NetCDF file: the network as a UGRID-1D mesh, the state's
// series along time, the run's description and, at the end, its status and
// continuity balance as global attributes.
#include <chrono>

#include "results/netcdf_file.h"
#include "results/sinks.h"
#include "model/names.h"

namespace rivnet {

namespace {

using S = std::string;

NcAttrs balance_attrs(const Balance& b, const NetworkNames& names) {
    NcAttrs a;
    if (!b.started) return a;
    a.push_back({"balance_first_cycle", b.first_cycle});
    a.push_back({"balance_last_cycle", b.last_cycle});
    a.push_back({"balance_initial_storage_m3", b.initial_storage});
    a.push_back({"balance_final_storage_m3", b.final_storage});
    a.push_back({"balance_constant_inflow_m3", b.constant_inflow});
    a.push_back({"balance_constant_withdrawal_m3", b.constant_withdrawal});
    a.push_back({"balance_variable_inflow_m3", b.variable_inflow});
    a.push_back({"balance_variable_withdrawal_m3", b.variable_withdrawal});
    for (const Balance::Boundary& x : b.boundaries)
        a.push_back({"balance_boundary_" + std::to_string(x.junction) + "_inflow_m3", x.inflow});
    a.push_back({"balance_volume_moved_m3", b.volume_moved});
    a.push_back({"balance_error_m3", b.error});
    a.push_back({"balance_error_percent", b.error_percent});
    S worst;
    for (const Balance::Junction& j : b.worst) {
        char t[64];
        std::snprintf(t, sizeof t, ": %.6g", j.imbalance);
        worst += (worst.empty() ? "" : "; ") + junction_label(names, j.junction) + t;
    }
    a.push_back({"balance_largest_imbalances_m3", worst});
    return a;
}

class NetcdfSink : public RecordSink {
public:
    explicit NetcdfSink(std::string path) : path_(std::move(path)) {}

    void begin(const RecordedNetwork& net) override {
        NcMesh mesh;
        mesh.nodes = net.junctions;
        mesh.edges = net.channels;
        mesh.ends = net.ends;
        mesh.layout = net.layout;
        mesh.names = net.names;
        stations_ = net.names.stations;
        names_ = net.names;
        NcLayout lay;
        lay.path = path_;
        lay.time_units = "seconds since " + cf_reference(net.reference);
        lay.time_long_name = "model time (the deck's day 1, 00:00 is the reference date)";
        lay.global = {
            {"Conventions", S("CF-1.8 UGRID-1.0")},
            {"title", net.title1},
            {"comment", net.title2},
            {"source", "rivnet " + net.version},
            {"program_version", net.version},
            {"deck", net.deck},
            {"reference_date", cf_reference(net.reference)},
            {"reference_date_meaning", S(net.reference_given ? "the deck's day 1, 00:00, as given with --reference-date"
                                                            : "the deck's day 1, 00:00 (default; --reference-date sets it)")},
            {"layout", S(net.layout.schematic ? "schematic: node_x is the chainage along the network from junction 1, "
                                                "node_y the offset of the branch"
                                              : "coordinates from " + net.layout.source)},
            {"record_schedule", net.schedule + "; the first record is the state the run starts from"},
            {"status", S("running (a file that keeps this status was not closed: it holds the records up to its last sync)")},
        };
        for (const RecordedNetwork::Value& v : net.run_control) {
            if (v.real) lay.global.push_back({v.name, v.value});
            else lay.global.push_back({v.name, static_cast<int>(v.value)});
        }
        lay.statics = {
            {"surface_area", NcWhere::Node, {{"long_name", S("surface area of the junction")}, {"units", S("m2")}}, net.surface_area},
            {"base_elevation", NcWhere::Node, {{"long_name", S("base elevation of the junction")}, {"units", S("m")}}, net.base_elevation},
            {"length", NcWhere::Edge, {{"long_name", S("channel length")}, {"units", S("m")}}, net.length},
            {"width", NcWhere::Edge, {{"long_name", S("channel width")}, {"units", S("m")}}, net.width},
            {"roughness", NcWhere::Edge, {{"long_name", S("Manning roughness coefficient")}, {"units", S("s m-1/3")}}, net.roughness},
        };
        const S sense = "positive from the channel's lower-numbered to its higher-numbered junction (edge_nodes)";
        lay.series = {
            {"head", NcWhere::Node,
             {{"standard_name", S("water_surface_height_above_reference_datum")},
              {"long_name", S("water-surface head at the junction")}, {"units", S("m")}}},
            {"velocity", NcWhere::Edge,
             {{"long_name", S("mean velocity in the channel")}, {"units", S("m s-1")}, {"positive", sense}}},
            {"flow", NcWhere::Edge,
             {{"standard_name", S("water_volume_transport_in_river_channel")},
              {"long_name", S("flow in the channel")}, {"units", S("m3 s-1")}, {"positive", sense}}},
            {"area", NcWhere::Edge, {{"long_name", S("cross-sectional area of the channel")}, {"units", S("m2")}}},
            {"depth", NcWhere::Edge,
             {{"long_name", S("hydraulic radius of the channel (area / width)")}, {"units", S("m")}}},
        };
        if (!stations_.empty()) {
            const S along = "positive from the channel's from end to its to end (as the model gives them); "
                            "NaN at a station on a junction";
            lay.series.push_back({"station_head", NcWhere::Station,
                                  {{"standard_name", S("water_surface_height_above_reference_datum")},
                                   {"long_name", S("water-surface head at the station (between the channel's end heads "
                                                   "by the fraction along it)")},
                                   {"units", S("m")}}});
            lay.series.push_back({"station_flow", NcWhere::Station,
                                  {{"long_name", S("flow in the station's channel")}, {"units", S("m3 s-1")}, {"positive", along}}});
            lay.series.push_back({"station_velocity", NcWhere::Station,
                                  {{"long_name", S("mean velocity in the station's channel")}, {"units", S("m s-1")},
                                   {"positive", along}}});
            station_values_.assign(3, std::vector<float>(stations_.size()));
        }
        file_ = NetcdfFile::create(mesh, lay);
        last_sync_ = std::chrono::steady_clock::now();
    }

    void record(const Frame& f) override {
        if (!file_) return;
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            const StationValues x = station_values(stations_[k], f.head, f.flow, f.velocity);
            station_values_[0][k] = x.head;
            station_values_[1][k] = x.flow;
            station_values_[2][k] = x.velocity;
        }
        std::vector<std::span<const float>> v = {f.head, f.velocity, f.flow, f.area, f.depth};
        for (const std::vector<float>& x : station_values_) v.push_back(x);
        file_->append(f.time, f.cycle, v);
        // Synced after the first record, then about once a second: a sync
        // that falls due waits for the record that completes a chunk (a
        // sync in mid-chunk writes and compresses that chunk once more, a
        // sixth of the file's compression work on a run of two seconds), but
        // never past two seconds.
        const auto now = std::chrono::steady_clock::now();
        const auto since = now - last_sync_;
        if (file_->records() == 1 ||
            (since >= std::chrono::seconds(1) && (file_->pending() == 0 || since >= std::chrono::seconds(2)))) {
            file_->sync();
            last_sync_ = now;
        }
    }

    void rewind(std::size_t records, const void*) override {
        if (file_) file_->rewind(static_cast<long>(records));
    }

    std::string finish(const std::string& status, const Balance& balance) noexcept override {
        if (!file_) return {};
        std::string failed;
        try {
            NcAttrs closing = balance_attrs(balance, names_);
            closing.push_back({"status", status});
            closing.push_back({"records", static_cast<int>(file_->records())});
            file_->close(closing);
        } catch (const std::exception& e) {
            failed = e.what();
        }
        file_.reset();
        return failed;
    }

private:
    std::string path_;
    std::unique_ptr<NetcdfFile> file_;
    std::vector<StationPoint> stations_;
    NetworkNames names_;
    std::vector<std::vector<float>> station_values_;   // head, flow, velocity of each station, this record
    std::chrono::steady_clock::time_point last_sync_;
};

}  // namespace

std::unique_ptr<RecordSink> netcdf_sink(const std::string& path) { return std::make_unique<NetcdfSink>(path); }

}  // namespace rivnet

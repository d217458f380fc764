// A hydraulic summary file as a NetCDF file (results/netcdf_file.h): the network
// as a UGRID-1D mesh with the schematic layout, and along time (one record
// per quality time step, at its start) the segment values of every junction
// and the averaged flow of every channel.
#pragma once

#include <string>
#include <vector>

#include "results/layout.h"
#include "results/netcdf_file.h"
#include "tools/summary_reader.h"

namespace rivnet::summary {

// `reference` is the CF form of the date of the deck's day 1, 00:00.
// A block's time is TZERO + its cycle x DELT: the start of its quality time
// step when the run's cycle 0 is at TZERO (a run that is not a restart run).
inline void write_summary_netcdf(const Summary& s, const std::string& path,
                                 const std::string& reference = "2000-01-01 00:00:00") {
    const Header& h = s.header;
    NcMesh mesh;
    mesh.nodes = h.NJ;
    mesh.edges = h.NC;
    std::vector<float> len, width, rough, surf;
    for (const Channel& c : h.channels) {
        mesh.ends.push_back({c.JEND1, c.JEND2});
        len.push_back(c.CLEN);
        width.push_back(c.WIDTH);
        rough.push_back(c.ROUGH);
    }
    for (const Junction& j : h.junctions) surf.push_back(j.SURF);
    mesh.layout = schematic_layout(h.NJ, mesh.ends, len, 1);
    using S = std::string;
    NcLayout lay;
    lay.path = path;
    lay.time_units = "seconds since " + reference;
    lay.time_long_name = "start of the quality time step";
    lay.cycle_long_name = "cycle number of the start of the quality time step";
    lay.global = {
        {"Conventions", S("CF-1.8 UGRID-1.0")},
        {"title", S("hydraulic summary for a water-quality model")},
        {"source", S(s.binary ? "binary hydraulic summary file" : "text hydraulic summary file")},
        {"NJ", h.NJ}, {"NC", h.NC}, {"DELT_seconds", static_cast<double>(h.DELT)},
        {"ISUMB", h.ISUMB}, {"LSTCYC", h.LSTCYC}, {"SUMRY", h.SUMRY}, {"NODYN", h.NODYN},
        {"TZERO_seconds", static_cast<double>(h.TZERO)},
        {"layout", S("schematic: node_x is the chainage along the network from junction 1, node_y the offset of the branch")},
    };
    lay.statics = {
        {"surface_area", NcWhere::Node, {{"long_name", S("surface area of the junction")}, {"units", S("m2")}}, surf},
        {"length", NcWhere::Edge, {{"long_name", S("channel length")}, {"units", S("m")}}, len},
        {"width", NcWhere::Edge, {{"long_name", S("channel width")}, {"units", S("m")}}, width},
        {"roughness", NcWhere::Edge, {{"long_name", S("Manning roughness coefficient")}, {"units", S("s m-1/3")}}, rough},
    };
    const S sense = "positive from the channel's lower-numbered to its higher-numbered junction (edge_nodes)";
    lay.series = {
        {"volume", NcWhere::Node, {{"long_name", S("segment volume at the start of the step (VOL)")}, {"units", S("m3")}}},
        {"net_withdrawal", NcWhere::Node,
         {{"long_name", S("net flow drawn from the junction (QJAVG), withdrawals positive")}, {"units", S("m3 s-1")}}},
        {"segment_flow", NcWhere::Node, {{"long_name", S("magnitude of the flow through the segment (SEGFLO)")}, {"units", S("m3 s-1")}}},
        {"segment_depth", NcWhere::Node, {{"long_name", S("segment depth, volume / surface area (SEGDEP)")}, {"units", S("m")}}},
        {"segment_speed", NcWhere::Node, {{"long_name", S("segment speed (SEGVEL)")}, {"units", S("m s-1")}}},
        {"mean_flow", NcWhere::Edge,
         {{"standard_name", S("water_volume_transport_in_river_channel")},
          {"long_name", S("channel flow averaged over the quality time step (QAVG)")},
          {"cell_methods", S("time: mean (interval: one quality time step from the time given)")},
          {"units", S("m3 s-1")}, {"positive", sense}}},
    };
    auto file = NetcdfFile::create(mesh, lay);
    std::vector<float> v[6];
    for (const Block& b : s.blocks) {
        for (auto& x : v) x.clear();
        for (const Segment& g : b.segments) {
            v[0].push_back(g.VOL);
            v[1].push_back(g.QJAVG);
            v[2].push_back(g.SEGFLO);
            v[3].push_back(g.SEGDEP);
            v[4].push_back(g.SEGVEL);
        }
        v[5] = b.QAVG;
        const std::span<const float> spans[6] = {v[0], v[1], v[2], v[3], v[4], v[5]};
        file->append(static_cast<double>(h.TZERO) + static_cast<double>(b.cycle) * h.DELT, b.cycle, spans);
    }
    file->close({{"status", S("completed")}, {"records", static_cast<int>(s.blocks.size())}});
}

}  // namespace rivnet::summary

// Where the junctions of a network are drawn: the coordinates a user gives
// (a CSV file of junction,x,y) or a schematic layout made from the network.
//
// The schematic layout puts every junction at its chainage, the shortest
// distance along the channels from the root junction (the first seaward
// boundary, junction 1), on x; the branch it lies on sets y. The branch
// that reaches farthest from a junction continues its lane; every other
// branch takes a lane of its own, one lane spacing (a tenth of the longest
// chainage) above the last, in the order the branches are met walking the
// network from the root. A part of the network that the root does not reach
// starts again at chainage 0 on a new lane, from its lowest junction.
#pragma once

#include "results/options.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/names.h"

namespace rivnet {

struct NodeLayout {
    std::vector<double> x, y;   // junction J at element J - 1
    bool schematic = true;      // false: coordinates from a file
    int epsg = 0;               // CRS of the file's coordinates (0 = not given)
    bool geographic = false;    // x, y are longitude and latitude in degrees
    std::string source;         // the coordinates file
};


// A station's head, flow and velocity in a record of the state. At a
// junction: its head, and no flow or velocity (NaN). Along a channel: the
// head between its ends' heads, (1 - f) h_from + f h_to in double precision
// rounded to a 32-bit real (an end's head exactly at f = 0 or 1), and the
// channel's flow and velocity exactly, positive from `from` to `to`.
struct StationValues {
    float head, flow, velocity;
};
StationValues station_values(const StationPoint& st, std::span<const float> head, std::span<const float> flow,
                             std::span<const float> velocity);

// `ends` and `lengths` are channel N's end junctions (1-based) and length at
// element N - 1; `root` is the junction at chainage 0.
NodeLayout schematic_layout(int junctions, std::span<const std::pair<int, int>> ends,
                            std::span<const float> lengths, int root = 1);

// The longitudinal profile's path: the shortest path along the channels
// from `root` to the junction farthest from it, with the chainage of each.
struct ChainagePath {
    std::vector<int> junctions;      // 1-based, from the root to the farthest junction
    std::vector<double> distance;    // m along the channels, 0 at the root
};
ChainagePath profile_path(int junctions, std::span<const std::pair<int, int>> ends,
                          std::span<const float> lengths, int root = 1);

// Reads a coordinates file: a header line "junction,x,y", then one line per
// junction (every junction 1..junctions once). Blank lines and lines starting
// with # are skipped. A bad line stops the run with a message naming the
// file, the line, the columns and the field. EPSG codes 4000 to 4999 are
// taken as geographic (x longitude, y latitude).
NodeLayout read_coordinates(const std::string& path, int junctions, int epsg);

// "EPSG:n" (or "n") as the number n; 0 when `text` is not such a code.
int parse_epsg(const std::string& text);

// The coordinates file as a file: a regular file, readable, not too large,
// its lines readable (stops with Exit::InputError and its cause otherwise).
void check_coordinates_file(const std::string& path);

// The front end's check of the files the data outputs read beyond the deck
// (api/run_paths.h): the coordinates file, when one is given, and the
// code of the CRS the NetCDF file describes.
void check_result_inputs(const ResultOptions& o);

// The model description's junction coordinates (with its CRS) into
// `layout`; false, and `layout` as it was, when the model gives none (or the
// run is a deck's).
bool model_layout(const Run& r, NodeLayout& layout);

}  // namespace rivnet

// The parts of a report page, each built from the run and its recorders.
#pragma once

#include <string>
#include <vector>

#include "report/run_report.h"

namespace rivnet::page {

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// What the page knows of the network and the run, shared by its parts.
struct PageFacts {
    bool set_up = false;          // the run got past its set-up (times in seconds)
    std::vector<int> beyond_limit;  // channels whose velocity is at or past the limit at a stop
    std::vector<int> inflow, withdrawal;   // junctions with inputs / withdrawals (constant or variable)
    NetworkNames names;           // a model description's IDs, names and stations (empty for a deck)
    std::string junction(int j) const;   // "361", or "5" for a deck's junction 5
    std::string channel(int n) const;
    // "361 (Martinez)": the ID with the name, when the model gives one.
    std::string junction_named(int j) const;
    std::string channel_named(int n) const;
};
PageFacts page_facts(const Run& r, const Outcome& outcome);

// Where the page draws the junctions: the coordinates file of the data
// outputs when given (read_coordinates: a bad file stops the run), else
// their schematic layout by chainage (results/layout.h).
NodeLayout network_layout(const Run& r, const std::string& coordinates, const std::string& crs);

// The network schematic as inline SVG, with its two colour legends.
std::string schematic_html(const Run& r, const RunReport& rep, const PageFacts& facts);

// The places of a large network's schematic, as drawn on the page (its
// box `width` x `height`), and the scales of its colours.
struct CanvasPlaces {
    double width = 0, height = 0, radius = 0;
    double vtop = 0, rlow = 0, rtop = 0, wtop = 0;   // largest |velocity|; tidal ranges; widest channel
    std::vector<float> x, y;                      // junction J at J - 1
    std::vector<char> drawn;                      // channel N at N - 1: it has two ends and a length
};
// The schematic of a large network: a canvas the page's script draws on
// (report/schematic_canvas.js), with its places as data.
std::string canvas_schematic(const State& s, const CanvasPlaces& places, const PageFacts& facts);

// A large network's schematic layout with its lanes packed: each branch on
// the row nearest its parent branch's where its stretch of chainage is
// free. Gives the row of each junction (J at J - 1).
std::vector<double> packed_lanes(const NodeLayout& layout, const State& s);

// The continuity-balance section (report/balance_section.cpp).
std::string balance_html(const Run& r, const RunReport& rep, const PageFacts& facts);

// The water-quality section (report/quality_section.cpp): its places and
// its data; "" without a quality run.
std::string quality_html(const Run& r, const RunReport& rep, const PageFacts& facts);

// Colour of t in [0, 1] on the velocity (viridis-like) or range (blue) scale.
std::string velocity_colour(double t);
std::string range_colour(double t);

}  // namespace rivnet::page

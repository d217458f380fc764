// The links of a model description that are not plain rectangular channels:
// structures (weirs, gates, culverts, pumps), channels of tabulated section,
// and storage junctions of an area-elevation table. The model reader fills a
// LinkSet (model/read_links.cpp); the step reads it through one call,
// step_links, at three points of RUNKUT; a run without a LinkSet pays one
// test of a null pointer per point.
//
// A structure is a channel of the network (it has an ID, two end junctions,
// a place in the junctions' lists and in every output), whose flow follows
// from the heads at its two ends by the structure's law instead of the
// momentum equation: after each channel stage the structure's FLOW is
// replaced by the law's flow at that stage's heads (the start heads for the
// half step, the half-step heads for the full step), and the junction
// balances take it as they take a channel's flow. Its velocity is kept at 0
// and its area at 1 m2 (the card part's stub channel: 1000 m by 1 m by 1 m).
//
// Stability at the explicit step: the flow of a weir, gate or culvert is
// limited so that, alone, it cannot reverse the head difference across it
// within one step: |Q| <= |h_from - h_to| / (DT (1/S_from + 1/S_to)), S the
// surface areas of the two junctions (a seaward boundary counts as
// infinite). A pump's flow is limited so that it cannot draw its suction
// junction below its stop level within one step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/series.h"
#include "state/state.h"

namespace rivnet {

struct Run;

// A piecewise linear function of one variable, on strictly increasing x.
struct Curve {
    std::vector<double> x, y;
    // Linear between points, the end value outside.
    double at(double v) const;
};

struct Structure {
    enum class Kind { Weir, Gate, Orifice, Culvert, Pump } kind = Kind::Weir;
    std::string id;
    int channel = 0;                 // its channel number
    int from = 0, to = 0;            // junctions (internal): positive flow from `from` to `to`
    bool one_way = false;            // flow only from `from` to `to` (a flap gate)
    // Weir: crest, width, coefficient, submergence exponent.
    // Gate: sill = crest, width, opening, coefficient (orifice), weir_coefficient.
    // Orifice: invert = crest, area = width, coefficient.
    // Culvert: invert = crest, diameter, length, manning, entrance, exit.
    double crest = 0, width = 0, coefficient = 1, exponent = 1.5, weir_coefficient = 1;
    double opening = 0, diameter = 0, length = 0, manning = 0.013, entrance = 0.5, exit = 1.0;
    int barrels = 1;                 // culvert: identical barrels side by side
    // Gate opening / pump flow against time (s on the model clock); empty:
    // the constant `opening` / `flow`.
    Curve schedule;
    std::shared_ptr<SampledSeries> series;  // the same from a CSV series
    // Gate operating rule: open (at `opening`) while ...
    enum class Rule { None, Forward, Reverse, DifferenceBelow } rule = Rule::None;
    double rule_limit = 0;           // DifferenceBelow: |h_from - h_to| < this, m
    // Pump: flow (m3/s) from `from` to `to`, stopped while h_from < stop_level,
    // started again once h_from > start_level.
    double flow = 0, stop_level = -1e30, start_level = -1e30;
    bool running = true;
    // Working: the opening / pump flow of this step.
    double now = 0;
};

// A section table: area, top width and wetted perimeter against elevation.
struct Section {
    std::string id;
    std::vector<double> z, area, width, perimeter;   // strictly increasing z
    // (P/T)^(4/3) at each row (the row above for a row of no width), the
    // friction factor's share of the section: linear between rows.
    std::vector<double> friction;
    // Values at level h: linear between rows; above the top row vertical
    // walls (width held, perimeter + 2 (h - z_top)); below the bottom row dry.
    // `row` is where to start looking (the row found the last time).
    void at(double h, double& a, double& w, double& p, std::size_t* row = nullptr) const;
    // The same and (P/T)^(4/3).
    void at(double h, double& a, double& w, double& p, double& f, std::size_t& row) const;
    double bed() const { return z.front(); }
    void tabulate_friction();
};

// A channel whose section is a table.
struct SectionChannel {
    int channel = 0;
    const Section* section = nullptr;
    double manning = 0;
    std::size_t row = 0;             // the section's row found the last time
    // Wetting and drying: the channel runs shallow, as a link whose flow
    // follows Manning's law at the stage heads (none below the dry depth).
    bool shallow = false;
};

// A junction whose surface follows its head: a storage node (area against
// elevation) and/or a junction whose surface is half the plan area of its
// channels, some of which have tabulated sections.
struct SurfaceJunction {
    int junction = 0;
    Curve storage;                   // storage node: area (m2) against elevation
    bool is_storage = false;
    double fixed = 0;                // half the plan area of its rectangular channels, m2
    std::vector<std::pair<int, double>> channels;   // section channels: (channel, length / 2)
    double storage_volume(double h) const;          // volume from the table's bottom, m3
};

struct LinkSet {
    std::vector<Structure> structures;
    std::vector<Section> sections;
    std::vector<SectionChannel> section_channels;
    std::vector<SurfaceJunction> surfaces;
    bool wetting_drying = false;
    double dry_depth = 0.05;         // a shallow section channel carries nothing below this mean depth, m
    double shallow_depth = 0.2;      // a section channel runs shallow below this mean depth, m
    double wet_depth = 0.3;          // and takes the momentum equation again above this one, m
    // Working: the heads at the start of the step of the surface junctions.
    std::vector<real> head_before;
    std::vector<int> section_of_channel;   // 1-based: index + 1 in section_channels, 0 = none
};

enum class LinkPoint {
    StageOne,    // after the stage-1 channels: structure flows at the start heads
    StageTwo,    // after the stage-2 channels: structure flows at the half-step heads
    EndOfStep,   // after the areas: sections and surfaces follow the new heads
};

// The step's hook (hydraulics/runkut.cpp).
void step_links(Run& r, LinkSet& k, LinkPoint at);

// After the set-up: areas, widths and friction of the section channels and
// the surfaces and volumes of the surface junctions at the initial heads;
// structure channels at their token area.
void links_initial_state(Run& r, LinkSet& k);

// When the continuity account starts: the surface junctions' gains are
// summed step by step (their surface changes).
void balance_links(Run& r, LinkSet& k);

// The flow of structure `st` from `from` to `to` (m3/s) at heads hf, ht,
// before the step's stability limit.
double structure_law(const Structure& st, double hf, double ht);

}  // namespace rivnet

// How much of a run the report page carries, decided when the recording
// starts so that the page stays within a size a browser opens and the
// report's memory stays bounded, whatever the network's size.
//
// The page's budget is PAGE_BUDGET bytes. What every junction and channel
// costs (the tables of the data, the schematic, the extremes table, a
// model description's IDs and names) is estimated first; what is left is
// the budget of the series, counted in values of about SERIES_VALUE_BYTES
// bytes each. When every series fits at
// its full resolution nothing is thinned. Otherwise the points of a series
// are fewer; and when even MIN_POINTS points a series do not fit, the page
// keeps in full the seaward boundaries, the printed junctions, the inputs,
// the withdrawals and the stations (with their channels and the first
// channel at each printed junction), and of the other junctions and
// channels every k-th.
//
// A run with a quality run in it gives the water-quality section its share
// first: what its map wants at most (QUALITY_MAP_VALUES values over at most
// QUALITY_FRAMES states), within a third of what is left beyond the fixed
// part, and never less than the first and the last state of the map; the
// series have the rest.
#pragma once

#include <string>
#include <vector>

#include "run/run.h"

namespace rivnet::page {

inline constexpr long PAGE_BUDGET = 24L << 20;       // bytes
inline constexpr double SERIES_VALUE_BYTES = 4.0;    // f32v of a thinned series, about
inline constexpr int MIN_POINTS = 500;               // points of a series before series are dropped
inline constexpr int MAX_SERIES = 4000;              // series beyond the chosen ones, when thinned
inline constexpr int EXTREMES_ROWS = 2000;           // channels listed in the extremes table
inline constexpr int SVG_JUNCTIONS = 4000;           // beyond this the schematic is drawn on a canvas
inline constexpr long QUALITY_MAP_VALUES = 2000000;  // values of every quality map state together, at most
inline constexpr long QUALITY_FRAMES = 200;          // quality map states at most
inline constexpr double QUALITY_VALUE_BYTES = 5.0;   // f32v of a quality map value, about

struct SeriesPlan {
    bool all = true;              // every junction and channel has its series
    int max_points = 0;           // points of a series
    long samples = 0;             // samples of a series the run will give (the start and every cycle)
    std::vector<int> junctions;   // when not all: the junctions kept (deck numbers, ascending)
    std::vector<int> channels;    // and the channels
    int junction_stride = 1, channel_stride = 1;   // of the others, every k-th is kept
    long budget_values = 0;       // values the series may take
    long quality_bytes = 0;       // bytes the water-quality section may take (0: no quality run)
    // Series count.
    int count(int nj, int nc) const {
        return all ? nj + nc : static_cast<int>(junctions.size() + channels.size());
    }
};

// The plan of run `r` (set up) for a page of at most `budget` bytes whose
// series have at most `max_points` points; `constituents`: of the quality
// run in the same run (0: none).
SeriesPlan plan_series(const Run& r, int max_points, long budget = PAGE_BUDGET, int constituents = 0);

// The quality states of run `r` (set up) the map could show: one a quality
// step, from the run's start to its end.
long quality_states(const State& s);
// The map states that fit in `bytes` for `constituents` over `nj` junctions,
// between 2 and QUALITY_FRAMES.
long quality_frames(long bytes, int constituents, int nj);

// The bytes the page takes beyond its series, estimated from the network's size.
long fixed_page_bytes(int nj, int nc);

// The rendered page of `bytes` is over its `budget`: the words the page and
// the run say it with.
std::string over_budget(long bytes, long budget);

}  // namespace rivnet::page

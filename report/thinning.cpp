// The page's plan of series: what is kept, at how many points.
#include "report/thinning.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "report/page_parts.h"

namespace rivnet::page {

namespace {

constexpr long ELEMENT_BYTES = 70;        // the data's tables, per junction or channel
constexpr long CANVAS_JUNCTION_BYTES = 12;   // a junction's place on the canvas schematic
constexpr long SVG_JUNCTION_BYTES = 600;     // a junction and its channels in the SVG schematic
constexpr long ROW_BYTES = 150;           // a row of the extremes table
constexpr long PAGE_BYTES = 256L << 10;   // uPlot, the script, the styles, the sections' text

}  // namespace

long fixed_page_bytes(int nj, int nc) {
    const long schematic = nj > SVG_JUNCTIONS ? CANVAS_JUNCTION_BYTES * nj : SVG_JUNCTION_BYTES * nj;
    return PAGE_BYTES + ELEMENT_BYTES * (static_cast<long>(nj) + nc) + schematic +
           ROW_BYTES * std::min(nc, EXTREMES_ROWS);
}

long quality_states(const State& s) {
    if (s.NODYN < 1) return 0;
    const long last = std::max(s.ICYC1 - 1, std::min(s.ICYC, s.NCYC)), end = std::max<long>(last, s.NCYC);
    return (end - (s.ICYC1 - 1)) / s.NODYN + 1;
}

long quality_frames(long bytes, int constituents, int nj) {
    const double frame = QUALITY_VALUE_BYTES * std::max(constituents, 1) * std::max(nj, 1);
    const long by_values = QUALITY_MAP_VALUES / (static_cast<long>(std::max(constituents, 1)) * std::max(nj, 1));
    return std::clamp(std::min(by_values, static_cast<long>(static_cast<double>(bytes) / frame)), 2L, QUALITY_FRAMES);
}

SeriesPlan plan_series(const Run& r, int max_points, long budget, int constituents) {
    const State& s = r.s;
    const int nj = std::clamp(s.NJ, 0, s.junction_slots()), nc = std::clamp(s.NC, 0, s.channel_slots());
    SeriesPlan p;
    p.max_points = max_points;
    p.samples = std::max(0L, static_cast<long>(s.NCYC) - s.ICYC1 + 1) + 1;
    const long series = static_cast<long>(nj) + nc;
    // A model description's IDs and names go into the data too.
    const PageFacts f = page_facts(r, Outcome{true, 0, {}, 0});
    long names = 0;
    for (const auto* v : {&f.names.junction_id, &f.names.junction_name, &f.names.channel_id, &f.names.channel_name})
        for (const std::string& s : *v) names += static_cast<long>(s.size()) + 3;
    long left = budget - fixed_page_bytes(nj, nc) - names;
    if (constituents > 0) {
        // The quality section's share: its map's frames (at most one a quality
        // step), its stations' series (the page's stations, or up to MAXJPRT
        // junctions), at most a third of what is left, at least two frames.
        const long stations = std::max<long>({static_cast<long>(f.names.stations.size()), std::clamp(s.NJPRT, 0, MAXJPRT), 10});
        const double frame = QUALITY_VALUE_BYTES * constituents * std::max(nj, 1);
        const long frames = std::min(quality_frames(1L << 62, constituents, nj), std::max(quality_states(s), 2L));
        const long series_bytes =
            static_cast<long>(QUALITY_VALUE_BYTES * constituents * stations * std::min<long>(quality_states(s), MAX_POINTS));
        const long text = 64L << 10;
        const long want = static_cast<long>(frame * frames) + series_bytes + text;
        const long least = static_cast<long>(frame * 2) + series_bytes + text;
        p.quality_bytes = std::min(want, std::max(left / 3, least));
        left -= p.quality_bytes;
    }
    const long room = std::max(left, budget / 4 - p.quality_bytes);
    p.budget_values = static_cast<long>(static_cast<double>(room) / SERIES_VALUE_BYTES);
    const long full = std::min<long>(p.samples, max_points);
    if (series * full <= p.budget_values || series == 0) return p;   // everything, as it comes

    const long wanted = std::min<long>(p.samples, MIN_POINTS);
    if (series * wanted <= p.budget_values) {   // every series, fewer points
        p.max_points = static_cast<int>(std::max<long>(p.budget_values / series, 4));
        return p;
    }

    // The chosen junctions and channels, then every k-th of the others.
    std::set<int> cj, cc;
    for (int j = 1; j <= std::min(s.NSEA, nj); ++j) cj.insert(j);
    for (int k = 1; k <= std::clamp(s.NJPRT, 0, MAXJPRT); ++k)
        if (s.JPRT[k] >= 1 && s.JPRT[k] <= nj) cj.insert(s.JPRT[k]);
    if (cj.size() == static_cast<std::size_t>(std::min(s.NSEA, nj)) && nj >= 1) cj.insert(1);   // the page's default
    std::set<int> printed = cj;
    for (int j : f.inflow) cj.insert(j);
    for (int j : f.withdrawal) cj.insert(j);
    for (const auto& st : f.names.stations) {
        if (st.channel >= 1 && st.channel <= nc) {
            cc.insert(st.channel);
            if (st.from >= 1 && st.from <= nj) cj.insert(st.from);
            if (st.to >= 1 && st.to <= nj) cj.insert(st.to);
        } else if (st.junction >= 1 && st.junction <= nj) {
            cj.insert(st.junction);
        }
    }
    // The first channel at each junction the page shows at first.
    for (int j : printed)
        for (int n = 1; n <= nc; ++n)
            if (s.JEND[n][1] == j || s.JEND[n][2] == j) {
                cc.insert(n);
                break;
            }
    const long chosen = static_cast<long>(cj.size() + cc.size());
    const long others = series - chosen;
    const long room_others = std::clamp<long>(p.budget_values / std::max(wanted, 1L) - chosen, 0, MAX_SERIES);
    const long stride = room_others > 0 ? (others + room_others - 1) / room_others : (1L << 30);
    p.all = false;
    p.junction_stride = p.channel_stride = static_cast<int>(std::max(stride, 1L));
    for (int j = 1; j <= nj; ++j)
        if (cj.count(j) || (stride < (1L << 30) && j % stride == 0)) p.junctions.push_back(j);
    for (int n = 1; n <= nc; ++n)
        if (cc.count(n) || (stride < (1L << 30) && n % stride == 0)) p.channels.push_back(n);
    const long kept = std::max<long>(p.count(nj, nc), 1);
    p.max_points = static_cast<int>(std::clamp<long>(p.budget_values / kept, 4, max_points));
    return p;
}

std::string over_budget(long bytes, long budget) {
    return format("the page is %.1f MB, over the %.1f MB a browser is sure to open", bytes / 1048576.0,
                  budget / 1048576.0);
}

}  // namespace rivnet::page

// The schematic of a large network: one canvas and the places of its
// junctions; the page's script (schematic_canvas.js) draws the channels,
// the widest boldly and the rest finely until the view is zoomed in.
#include <algorithm>
#include <cmath>
#include <map>

#include "report/encode.h"
#include "report/page_parts.h"
#include "results/layout.h"
#include <limits>

namespace rivnet::page {

namespace {
constexpr std::size_t MAIN_CHANNELS = 2500;   // drawn boldly at any zoom
}  // namespace

std::vector<double> packed_lanes(const NodeLayout& layout, const State& s) {
    const int nj = static_cast<int>(layout.x.size());
    std::vector<double> row(static_cast<std::size_t>(nj), 0.0);
    if (nj == 0) return row;
    // Lanes of the layout, numbered as the walk opened them (a branch's
    // lane after its parent's), their spacing the smallest step between them.
    double y0 = layout.y[0], x0 = layout.x[0], x1 = layout.x[0], spacing = 0;
    for (int j = 0; j < nj; ++j) y0 = std::min(y0, layout.y[j]), x0 = std::min(x0, layout.x[j]), x1 = std::max(x1, layout.x[j]);
    for (int j = 0; j < nj; ++j) {
        const double d = layout.y[j] - y0;
        if (d > 0 && (spacing == 0 || d < spacing)) spacing = d;
    }
    if (spacing == 0) return row;
    std::vector<int> lane(static_cast<std::size_t>(nj));
    int lanes = 0;
    for (int j = 0; j < nj; ++j) {
        lane[j] = static_cast<int>(std::lround((layout.y[j] - y0) / spacing));
        lanes = std::max(lanes, lane[j] + 1);
    }
    // Each lane's reach along the chainage, from the junction it leaves.
    std::vector<double> from(static_cast<std::size_t>(lanes), std::numeric_limits<double>::infinity()),
        to(static_cast<std::size_t>(lanes), -std::numeric_limits<double>::infinity());
    std::vector<int> parent(static_cast<std::size_t>(lanes), -1);
    for (int j = 0; j < nj; ++j) {
        from[lane[j]] = std::min(from[lane[j]], layout.x[j]);
        to[lane[j]] = std::max(to[lane[j]], layout.x[j]);
    }
    for (int n = 1; n <= std::min(s.NC, s.channel_slots()); ++n) {
        const int a = s.JEND[n][1] - 1, b = s.JEND[n][2] - 1;
        if (a < 0 || b < 0 || a >= nj || b >= nj || lane[a] == lane[b]) continue;
        const int child = std::max(lane[a], lane[b]), other = child == lane[a] ? b : a;
        if (parent[child] < 0 || layout.x[other] < from[child]) {
            parent[child] = lane[other];
            from[child] = std::min(from[child], layout.x[other]);
        }
    }
    // Each lane on the row nearest its parent's where its reach is free.
    const double gap = (x1 - x0) / 400;
    std::vector<std::map<double, double>> used;   // by row: start -> end
    std::vector<int> at(static_cast<std::size_t>(lanes), 0);
    auto free_on = [&](int r, double a, double b) {
        if (r < 0) return false;
        if (r >= static_cast<int>(used.size())) return true;
        const auto& m = used[static_cast<std::size_t>(r)];
        auto it = m.upper_bound(b);
        if (it == m.begin()) return true;
        --it;
        return it->second < a;
    };
    for (int l = 0; l < lanes; ++l) {
        if (to[l] < from[l]) continue;   // no junction on it
        const double a = from[l] - gap, b = to[l] + gap;
        const int home = parent[l] >= 0 ? at[parent[l]] : 0;
        int r = -1;
        for (int d = 0; r < 0; ++d) {
            if (free_on(home + d, a, b)) r = home + d;
            else if (free_on(home - d, a, b)) r = home - d;
        }
        if (r >= static_cast<int>(used.size())) used.resize(static_cast<std::size_t>(r) + 1);
        used[static_cast<std::size_t>(r)][a] = b;
        at[l] = r;
    }
    for (int j = 0; j < nj; ++j) row[j] = at[lane[j]];
    return row;
}

std::string canvas_schematic(const State& s, const CanvasPlaces& c, const PageFacts& facts) {
    // The widest channels are the main ones: the narrowest of them sets the line.
    std::vector<float> widths;
    for (std::size_t i = 0; i < c.drawn.size(); ++i)
        if (c.drawn[i]) widths.push_back(s.WIDTH[i + 1]);
    float main_width = 0;
    if (widths.size() > MAIN_CHANNELS) {
        std::nth_element(widths.begin(), widths.begin() + (MAIN_CHANNELS - 1), widths.end(), std::greater<float>());
        main_width = widths[MAIN_CHANNELS - 1];
    }
    std::string drawn;
    drawn.reserve(c.drawn.size());
    for (char d : c.drawn) drawn += d ? '1' : '0';
    std::string h = format("<div id=\"schematic-box\"><canvas id=\"schematic-canvas\" width=\"%.0f\" height=\"%.0f\" "
                           "role=\"img\" aria-label=\"network schematic\"></canvas>"
                           "<div class=\"zoom\"><button type=\"button\" data-zoom=\"in\" title=\"zoom in\">+</button>"
                           "<button type=\"button\" data-zoom=\"out\" title=\"zoom out\">&minus;</button>"
                           "<button type=\"button\" data-zoom=\"fit\" title=\"show everything\">all</button></div>"
                           "</div>\n",
                           c.width, c.height);
    h += "<script type=\"application/json\" id=\"rivnet-schematic\">";
    h += format("{\"width\":%s,\"height\":%s,\"radius\":%s,\"vtop\":%s,\"rlow\":%s,\"rtop\":%s,\"wtop\":%s,"
                "\"main_width\":%s",
                json_number(c.width).c_str(), json_number(c.height).c_str(), json_number(c.radius).c_str(),
                json_number(c.vtop).c_str(), json_number(c.rlow).c_str(), json_number(c.rtop).c_str(),
                json_number(c.wtop).c_str(), json_number(main_width).c_str());
    h += ",\"x\":\"" + encode_f32v(c.x) + "\",\"y\":\"" + encode_f32v(c.y) + "\",\"drawn\":\"" + drawn + "\"";
    h += ",\"beyond_limit\":[";
    for (std::size_t k = 0; k < facts.beyond_limit.size(); ++k)
        h += (k ? "," : "") + std::to_string(facts.beyond_limit[k]);
    h += "]}</script>\n";
    return h;
}

}  // namespace rivnet::page

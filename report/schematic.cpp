// The network schematic: channels coloured by their largest |velocity|,
// junctions by their tidal range (highest minus lowest head), seaward
// boundaries, inputs and withdrawals marked; every element carries its
// numbers in a tooltip and its junction or channel number for the page's
// script.
#include <algorithm>
#include <cmath>
#include <limits>

#include "report/encode.h"
#include "model/names.h"
#include "report/page_parts.h"
#include "report/thinning.h"
#include "results/layout.h"

namespace rivnet::page {

namespace {

struct Point {
    double x = 0, y = 0;
};

struct Rgb {
    double r, g, b;
};

std::string ramp(const Rgb* stops, int count, double t) {
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0) * (count - 1);
    const int i = std::min(static_cast<int>(t), count - 2);
    const double u = t - i;
    auto mix = [&](double a, double b) { return static_cast<int>(std::lround(a + (b - a) * u)); };
    return format("#%02x%02x%02x", mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
                  mix(stops[i].b, stops[i + 1].b));
}

constexpr double W = 960, H_MAX = 620, MARGIN = 28;

std::string legend_bar(const char* id, const char* caption, double low, double top,
                       std::string (*colour)(double)) {
    std::string h = format("<figure class=\"legend\" id=\"%s\"><svg width=\"240\" height=\"42\" "
                           "viewBox=\"0 0 240 42\"><defs><linearGradient id=\"%s-g\">",
                           id, id);
    for (int k = 0; k <= 8; ++k)
        h += format("<stop offset=\"%d%%\" stop-color=\"%s\"/>", k * 100 / 8, colour(k / 8.0).c_str());
    h += format("</linearGradient></defs><rect x=\"10\" y=\"4\" width=\"220\" height=\"14\" fill=\"url(#%s-g)\" "
                "stroke=\"#555\" stroke-width=\"0.5\"/>",
                id);
    for (int k = 0; k <= 4; ++k) {
        const double x = 10 + 220.0 * k / 4;
        h += format("<line x1=\"%.1f\" y1=\"18\" x2=\"%.1f\" y2=\"22\" stroke=\"#555\"/>"
                    "<text x=\"%.1f\" y=\"34\" text-anchor=\"middle\">%.2f</text>",
                    x, x, x, low + (top - low) * k / 4);
    }
    return h + "</svg><figcaption>" + caption + "</figcaption></figure>\n";
}

}  // namespace

std::string velocity_colour(double t) {
    static const Rgb viridis[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    return ramp(viridis, 5, t);
}

std::string range_colour(double t) {
    static const Rgb blues[] = {{239, 243, 255}, {189, 215, 231}, {107, 174, 214}, {49, 130, 189}, {8, 69, 148}};
    return ramp(blues, 5, t);
}

namespace {

bool channel_is_drawn(const State& s, int n) {
    if (n < 1 || n > s.NC || n > s.channel_slots()) return false;
    const int a = s.JEND[n][1], b = s.JEND[n][2];
    return a >= 1 && a <= s.NJ && b >= 1 && b <= s.NJ && a != b && s.CLEN[n] > 0;
}

NodeLayout schematic_of(const State& s) {
    const int nj = std::clamp(s.NJ, 0, s.junction_slots()), nc = std::clamp(s.NC, 0, s.channel_slots());
    std::vector<std::pair<int, int>> ends;
    std::vector<float> lengths;
    for (int n = 1; n <= nc; ++n) {
        ends.emplace_back(s.JEND[n][1], s.JEND[n][2]);
        lengths.push_back(s.CLEN[n]);
    }
    return schematic_layout(nj, ends, lengths, 1);
}

}  // namespace

NodeLayout network_layout(const Run& r, const std::string& coordinates, const std::string& crs) {
    if (coordinates.empty()) {
        NodeLayout model = schematic_of(r.s);
        model_layout(r, model);   // a model description's own coordinates, when it gives them
        return model;
    }
    return read_coordinates(coordinates, std::clamp(r.s.NJ, 0, r.s.junction_slots()), parse_epsg(crs));
}

std::string schematic_html(const Run& r, const RunReport& rep, const PageFacts& facts) {
    const State& s = r.s;
    std::string h = "<section id=\"network\"><h2>Network</h2>\n";
    const int nj = std::clamp(s.NJ, 0, s.junction_slots()), nc = std::clamp(s.NC, 0, s.channel_slots());
    if (nj == 0) return h + "<p>No junction was read.</p>\n</section>\n";

    // The layout of the data outputs: the coordinates file when given (as
    // read when the run started), else the schematic by chainage. A run
    // that stopped before its cycles may have a file that does not fit.
    NodeLayout layout;
    std::string unused;   // why a coordinates file given was not used
    if (rep.layout() && static_cast<int>(rep.layout()->x.size()) == nj) {
        layout = *rep.layout();
    } else {
        try {
            layout = network_layout(r, rep.coordinates(), rep.crs());
        } catch (const std::exception& e) {
            unused = e.what();
            layout = schematic_of(s);
        }
    }
    std::vector<Point> p(static_cast<std::size_t>(nj));
    for (int j = 0; j < nj; ++j) p[j] = {layout.x[j], layout.y[j]};
    // Longitude and latitude: east-west distances shrink with the latitude.
    if (!layout.schematic && layout.geographic) {
        double lat = 0;
        for (const Point& q : p) lat += q.y / nj;
        const double k = std::cos(lat * 3.14159265358979 / 180.0);
        for (Point& q : p) q.x *= k;
    }

    // The page is wide: a schematic that is taller than wide is turned a
    // quarter to the right (a map keeps north up).
    bool turned = false;
    const bool canvas = nj > SVG_JUNCTIONS;
    const bool packed = canvas && layout.schematic;
    if (packed) {
        const std::vector<double> rows = packed_lanes(layout, s);
        for (int j = 0; j < nj; ++j) p[j].y = -rows[j];
    }
    if (layout.schematic && !packed) {
        double ax = p[0].x, bx = p[0].x, ay = p[0].y, by = p[0].y;
        for (const Point& q : p) ax = std::min(ax, q.x), bx = std::max(bx, q.x), ay = std::min(ay, q.y), by = std::max(by, q.y);
        turned = by - ay > 1.2 * (bx - ax);
        if (turned)
            for (Point& q : p) q = {q.y, -q.x};
    }

    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    const double dx = std::max(x1 - x0, 1e-9), dy = std::max(y1 - y0, 1e-9);
    double k = std::min((W - 2 * MARGIN) / dx, (H_MAX - 2 * MARGIN) / dy);
    if (x1 - x0 < 1e-9 && y1 - y0 < 1e-9) k = 1;
    // Packed lanes fill the box: along the chainage and across the rows.
    const double ky = packed ? (H_MAX - 2 * MARGIN) / dy : k;
    if (packed) k = (W - 2 * MARGIN) / dx;
    const double height = std::max(160.0, (y1 - y0) * ky + 2 * MARGIN);
    const double xoff = (W - (x1 - x0) * k) / 2;   // centred
    auto sx = [&](int j) { return xoff + (p[j - 1].x - x0) * k; };
    auto sy = [&](int j) { return MARGIN + (y1 - p[j - 1].y) * ky; };

    // Junction marks no bigger than a third of the typical channel as drawn.
    double radius = 6;
    {
        std::vector<double> drawn;
        for (int n = 1; n <= nc; ++n)
            if (channel_is_drawn(s, n))
                drawn.push_back(std::hypot(sx(s.JEND[n][1]) - sx(s.JEND[n][2]), sy(s.JEND[n][1]) - sy(s.JEND[n][2])));
        if (!drawn.empty()) {
            std::nth_element(drawn.begin(), drawn.begin() + drawn.size() / 2, drawn.end());
            radius = std::clamp(drawn[drawn.size() / 2] / 3, 2.5, 6.0);
        }
    }

    const ExtremesRecorder& ex = rep.extremes();
    const bool have = ex.samples() > 0;
    // Velocities are coloured from 0, tidal ranges from the smallest to the
    // largest of the run.
    double vtop = 0, rlow = 0, rtop = 0, wtop = 0;
    for (int n = 1; n <= nc; ++n) wtop = std::max(wtop, static_cast<double>(s.WIDTH[n]));
    if (have) {
        for (const auto& e : ex.channels()) vtop = std::max(vtop, static_cast<double>(e.vmax));
        rlow = std::numeric_limits<double>::infinity();
        for (const auto& e : ex.junctions()) {
            rtop = std::max(rtop, static_cast<double>(e.hmax) - e.hmin);
            rlow = std::min(rlow, static_cast<double>(e.hmax) - e.hmin);
        }
    }

    if (canvas) {
        // Too many elements for one of each: the page's script draws them.
        CanvasPlaces c;
        c.width = W;
        c.height = height;
        c.radius = radius;
        c.vtop = vtop;
        c.rlow = have ? rlow : 0;
        c.rtop = rtop;
        c.wtop = wtop;
        for (int j = 1; j <= nj; ++j) {
            c.x.push_back(static_cast<float>(sx(j)));
            c.y.push_back(static_cast<float>(sy(j)));
        }
        for (int n = 1; n <= nc; ++n) c.drawn.push_back(channel_is_drawn(s, n) ? 1 : 0);
        h += canvas_schematic(s, c, facts);
    } else {
    h += format("<svg id=\"schematic\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" "
                "role=\"img\" aria-label=\"network schematic\">\n<g class=\"channels\">\n",
                W, height, W, height);
    std::vector<char> limit(static_cast<std::size_t>(nc) + 1, 0);
    for (int n : facts.beyond_limit) limit[n] = 1;
    for (int n = 1; n <= nc; ++n) {
        if (!channel_is_drawn(s, n)) continue;
        const int a = s.JEND[n][1], b = s.JEND[n][2];
        const double w = wtop > 0 ? 2.0 + 6.0 * std::sqrt(std::max(0.0, static_cast<double>(s.WIDTH[n])) / wtop) : 3.0;
        std::string tip = format("Channel %s, junctions %s-%s: length %.0f m, width %.0f m",
                                 facts.channel_named(n).c_str(), facts.junction(a).c_str(), facts.junction(b).c_str(),
                                 static_cast<double>(s.CLEN[n]), static_cast<double>(s.WIDTH[n]));
        std::string colour = "#9a9a9a";
        if (have) {
            const ChannelExtremes& e = ex.channels()[n - 1];
            colour = velocity_colour(vtop > 0 ? e.vmax / vtop : 0);
            tip += format("; largest |velocity| %.3f m/s at cycle %d; smallest depth %.3f m; largest Courant %.3f",
                          static_cast<double>(e.vmax), e.vmax_cycle, static_cast<double>(e.dmin),
                          static_cast<double>(e.courant));
        }
        if (limit[n]) {
            h += format("<line class=\"limit-halo\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                        "stroke-width=\"%.1f\"/>\n",
                        sx(a), sy(a), sx(b), sy(b), w + 10);
            tip += format("; at the stop %s m/s (the velocity limit)",
                          std::isfinite(s.VEL[n]) ? format("%.3f", static_cast<double>(s.VEL[n])).c_str() : "NaN");
        }
        h += format("<line class=\"channel%s\" data-n=\"%d\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                    "stroke=\"%s\" stroke-width=\"%.1f\"><title>",
                    limit[n] ? " beyond-limit" : "", n, sx(a), sy(a), sx(b), sy(b), colour.c_str(), w);
        h += html_escape(tip) + "</title></line>\n";
    }
    h += "</g>\n<g class=\"markers\">\n";
    for (int j = 1; j <= std::min(s.NSEA, nj); ++j)
        h += format("<rect class=\"sea\" data-j=\"%d\" x=\"%.1f\" y=\"%.1f\" width=\"20\" height=\"20\">"
                    "<title>Seaward boundary %d at junction %s</title></rect>\n",
                    j, sx(j) - 10, sy(j) - 10, j, html_escape(facts.junction_named(j)).c_str());
    for (int j : facts.inflow)
        h += format("<path class=\"inflow\" data-j=\"%d\" d=\"M%.1f %.1fl-7 -14h14z\"><title>Input at junction %s"
                    "</title></path>\n",
                    j, sx(j), sy(j) - 7, html_escape(facts.junction_named(j)).c_str());
    for (int j : facts.withdrawal)
        h += format("<path class=\"withdrawal\" data-j=\"%d\" d=\"M%.1f %.1fl-7 14h14z\"><title>Withdrawal at "
                    "junction %s</title></path>\n",
                    j, sx(j), sy(j) + 7, html_escape(facts.junction_named(j)).c_str());
    for (const StationPoint& st : facts.names.stations) {
        const bool along = st.channel >= 1 && st.channel <= nc;
        if (!along && (st.junction < 1 || st.junction > nj)) continue;
        const double f = st.fraction;
        const double x = along ? (1 - f) * sx(st.from) + f * sx(st.to) : sx(st.junction);
        const double y = along ? (1 - f) * sy(st.from) + f * sy(st.to) : sy(st.junction);
        const std::string where = along ? format("channel %s, %.3g of the way from junction %s to %s",
                                                 facts.channel_named(st.channel).c_str(), f,
                                                 facts.junction(st.from).c_str(), facts.junction(st.to).c_str())
                                        : "junction " + facts.junction_named(st.junction);
        h += format("<path class=\"station\" d=\"M%.1f %.1fl6 6l-6 6l-6 -6z\"><title>", x, y - 6);
        h += html_escape("Station " + st.name + ": " + where) + "</title></path>\n";
        h += format("<text class=\"station-label\" x=\"%.1f\" y=\"%.1f\">", x + 8, y - 8) + html_escape(st.name) +
             "</text>\n";
    }
    h += "</g>\n<g class=\"junctions\">\n";
    for (int j = 1; j <= nj; ++j) {
        std::string tip = format("Junction %s: base %.3f m, surface area %.0f m2", facts.junction_named(j).c_str(),
                                 static_cast<double>(s.YBASE[j]), static_cast<double>(s.SURF[j]));
        std::string colour = "#ffffff";
        if (have) {
            const JunctionExtremes& e = ex.junctions()[j - 1];
            const double range = static_cast<double>(e.hmax) - e.hmin;
            colour = range_colour(rtop > rlow ? (range - rlow) / (rtop - rlow) : 0);
            tip += format("; tidal range %.3f m (lowest %.3f m at cycle %d, highest %.3f m at cycle %d, mean %.3f m)",
                          range, static_cast<double>(e.hmin), e.hmin_cycle, static_cast<double>(e.hmax),
                          e.hmax_cycle, static_cast<double>(ex.mean_head(j - 1)));
        }
        h += format("<circle class=\"junction\" data-j=\"%d\" cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\"><title>",
                    j, sx(j), sy(j), radius, colour.c_str());
        h += html_escape(tip) + "</title></circle>\n";
    }
    h += "</g>\n<g class=\"labels\">\n";
    std::vector<char> labelled(static_cast<std::size_t>(nj) + 1, 0);
    for (int j = 1; j <= std::min(s.NSEA, nj); ++j) labelled[j] = 1;
    for (int k = 1; k <= std::clamp(s.NJPRT, 0, MAXJPRT); ++k)
        if (s.JPRT[k] >= 1 && s.JPRT[k] <= nj) labelled[s.JPRT[k]] = 1;
    for (int j : facts.inflow) labelled[j] = 1;
    for (int j : facts.withdrawal) labelled[j] = 1;
    for (int j = 1; j <= nj; ++j)
        if (labelled[j] || nj <= 30)
            h += format("<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", sx(j) + 9, sy(j) + 4,
                        html_escape(facts.junction(j)).c_str());
    h += "</g>\n</svg>\n";
    }
    h += "<div class=\"legends\">\n";
    if (have) {
        h += legend_bar("legend-velocity", "channels: largest |velocity|, m/s", 0, vtop, velocity_colour);
        h += legend_bar("legend-range", "junctions: tidal range (highest &minus; lowest head), m", rlow, rtop,
                        range_colour);
    }
    h += "<ul class=\"symbols\"><li><svg width=\"16\" height=\"16\"><rect class=\"sea\" x=\"1\" y=\"1\" width=\"14\" "
         "height=\"14\"/></svg> seaward boundary</li><li><svg width=\"16\" height=\"16\"><path class=\"inflow\" "
         "d=\"M8 15l-7 -14h14z\"/></svg> input</li><li><svg width=\"16\" height=\"16\"><path class=\"withdrawal\" "
         "d=\"M8 1l-7 14h14z\"/></svg> withdrawal</li>";
    if (!facts.names.stations.empty())
        h += "<li><svg width=\"16\" height=\"16\"><path class=\"station\" d=\"M8 2l6 6l-6 6l-6 -6z\"/></svg> "
             "station</li>";
    if (!facts.beyond_limit.empty())
        h += "<li><svg width=\"16\" height=\"16\"><line class=\"limit-halo\" x1=\"0\" y1=\"8\" x2=\"16\" y2=\"8\" "
             "stroke-width=\"6\"/></svg> at the velocity limit</li>";
    if (packed) {
        h += "</ul>\n<p class=\"note\">Junctions placed at their chainage from junction 1 along the channels, "
             "each branch on the row nearest its parent's where its reach is free";
        if (!unused.empty()) h += " (the coordinates file was not used: " + html_escape(unused) + ")";
        h += "; ";
    } else if (layout.schematic) {
        h += "</ul>\n<p class=\"note\">Junctions placed at their chainage from junction 1 along the channels, "
             "each branch on a lane of its own";
        if (!unused.empty()) h += " (the coordinates file was not used: " + html_escape(unused) + ")";
        h += turned ? " (turned a quarter to fit the page); " : "; ";
    } else {
        h += "</ul>\n<p class=\"note\">Junctions at the coordinates of <code>" + html_escape(layout.source) +
             "</code>" + (layout.epsg ? format(" (EPSG:%d)", layout.epsg) : std::string()) + "; ";
    }
    if (canvas)
        h += "the widest channels drawn boldly, the others finely until the view is zoomed in (the wheel zooms "
             "about the pointer, a drag pans, a double-click shows everything again); ";
    h += "line width follows channel width. Hover for numbers; click a junction or a channel to add it to, "
         "or take it from, the plots below.</p>\n</div>\n</section>\n";
    return h;
}

}  // namespace rivnet::page

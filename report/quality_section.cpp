// The report page's water-quality section, for a run with a quality run in
// it: a colour map of the network for a constituent at a time chosen with a
// slider, the constituents' series at the stations, and a longitudinal
// profile along the channels from a sea boundary to a chosen junction. Its
// data are the quality run's states (each the end of a quality step),
// thinned as the hydraulic series are: the series keep at most MAX_POINTS
// states, the map at most enough for QUALITY_MAP_VALUES values (every
// junction of every constituent in each) within the section's share of the
// page (report/thinning.h), both evenly spread over the run, the last state
// always kept. Values are the run's own 32-bit reals (f32v). A large
// network's map is drawn on a canvas with the places of the canvas
// schematic (report/schematic_canvas.js); a small one's is SVG.
#include <algorithm>

#include "report/encode.h"
#include "report/page_parts.h"
#include "report/thinning.h"

namespace rivnet::page {

namespace {

std::string json_ints(const std::vector<int>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

// The quality states in the run: each distinct state's cycle and values
// ([constituent][junction - 1]). A state holds for the NODYN cycles of its
// step, so a look every NODYN cycles from the run's start meets each state
// once; every `stride`-th look is taken, and the last state always.
struct States {
    std::vector<int> cycle;
    std::vector<double> time;
    std::vector<std::vector<std::vector<float>>> values;
};
int last_cycle(const State& s) { return std::max(s.ICYC1 - 1, std::min(s.ICYC, s.NCYC)); }
long looks(const State& s) { return (last_cycle(s) - (s.ICYC1 - 1)) / s.NODYN + 1; }
States states(const Run& r, const ComputedSeries& q, std::size_t nk, int nj, long stride) {
    const State& s = r.s;
    States out;
    std::vector<std::vector<float>> v(nk, std::vector<float>(static_cast<std::size_t>(nj)));
    auto take = [&](int cycle) {
        const int from = q.at(cycle, true, v);
        if (from < 0 || (!out.cycle.empty() && out.cycle.back() >= from)) return;
        out.cycle.push_back(from);
        out.time.push_back(static_cast<double>(s.TZERO) + static_cast<double>(from) * s.DELT);
        out.values.push_back(v);
    };
    for (long k = 0; k < looks(s); k += stride) take(s.ICYC1 - 1 + static_cast<int>(k * s.NODYN));
    take(last_cycle(s));
    return out;
}

}  // namespace

std::string quality_html(const Run& r, const RunReport& rep, const PageFacts& f) {
    const ComputedSeries* q = rep.quality();
    if (!q || r.s.NODYN < 1) return {};
    const std::vector<RecordedNetwork::Computed> cs = q->describe();
    const State& s = r.s;
    const int nj = std::clamp(s.NJ, 0, s.junction_slots());
    if (cs.empty() || nj == 0) return {};
    const std::size_t nk = cs.size();
    const long steps = looks(s);
    const States series = states(r, *q, nk, nj, (steps + MAX_POINTS - 1) / MAX_POINTS);
    if (series.cycle.empty()) return {};

    // The stations: a model's, else the deck's print list, else every junction up to ten.
    std::vector<std::string> labels;
    std::vector<int> at_from, at_to;
    std::vector<float> fraction;
    auto add = [&](const std::string& label, int a, int b, double fr) {
        labels.push_back(label);
        at_from.push_back(a);
        at_to.push_back(b);
        fraction.push_back(static_cast<float>(fr));
    };
    for (const StationPoint& st : f.names.stations) {
        if (st.junction > 0) add(st.name, st.junction, st.junction, 0);
        else if (st.channel > 0) add(st.name, st.from, st.to, st.fraction);
    }
    if (labels.empty())
        for (int k = 1; k <= std::clamp(s.NJPRT, 0, MAXJPRT); ++k)
            if (s.JPRT[k] >= 1 && s.JPRT[k] <= nj) add(f.junction_named(s.JPRT[k]), s.JPRT[k], s.JPRT[k], 0);
    if (labels.empty())
        for (int j = 1; j <= nj; j += std::max(1, nj / 10)) add(f.junction_named(j), j, j, 0);
    // A station along a channel: between its ends by the fraction, as its head is.
    auto station_value = [&](const std::vector<float>& c, std::size_t i) {
        const float a = c[static_cast<std::size_t>(at_from[i] - 1)], b = c[static_cast<std::size_t>(at_to[i] - 1)];
        if (at_from[i] == at_to[i] || fraction[i] == 0) return a;
        if (fraction[i] == 1) return b;
        return static_cast<float>((1.0 - fraction[i]) * static_cast<double>(a) + fraction[i] * static_cast<double>(b));
    };

    std::string j = "{\"constituents\":[";
    for (std::size_t k = 0; k < nk; ++k)
        j += (k ? "," : "") + std::string("{\"name\":") + json_string(cs[k].name) + ",\"units\":" + json_string(cs[k].units) +
             ",\"long_name\":" + json_string(cs[k].long_name) + ",\"standard_name\":" + json_string(cs[k].standard_name) + "}";
    j += "]";
    j += ",\"schedule\":" + json_string(q->schedule());
    // A large network's map takes the canvas schematic's places.
    const bool canvas = s.NJ > SVG_JUNCTIONS && s.NJ <= s.junction_slots();
    std::vector<float> x, y;
    if (const NodeLayout* lay = canvas ? nullptr : rep.layout())
        for (std::size_t i = 0; i < lay->x.size() && i < lay->y.size(); ++i) {
            x.push_back(static_cast<float>(lay->x[i]));
            y.push_back(static_cast<float>(lay->y[i]));
        }
    const bool schematic = !rep.layout() || rep.layout()->schematic;
    j += ",\"canvas\":" + std::string(canvas ? "true" : "false");
    j += ",\"layout\":{\"schematic\":" + std::string(schematic ? "true" : "false") + ",\"x\":\"" + encode_f32v(x) +
         "\",\"y\":\"" + encode_f32v(y) + "\"}";
    std::vector<int> sea;
    for (int b = 1; b <= std::min(s.NSEA, nj); ++b) sea.push_back(b);
    j += ",\"sea\":" + json_ints(sea);
    auto times = [](const States& st) {
        std::vector<float> t;
        for (double v : st.time) t.push_back(static_cast<float>(v));
        return encode_f32v(t);
    };
    // The stations' series: series i of constituent k over the states.
    j += ",\"stations\":{\"labels\":[";
    for (std::size_t i = 0; i < labels.size(); ++i) j += (i ? "," : "") + json_string(labels[i]);
    // Each station's junction nearest along its channel, for the profile's end.
    std::vector<int> nearest;
    for (std::size_t i = 0; i < labels.size(); ++i) nearest.push_back(fraction[i] < 0.5f ? at_from[i] : at_to[i]);
    j += "],\"junction\":" + json_ints(nearest);
    j += ",\"cycle\":" + json_ints(series.cycle) + ",\"time\":\"" + times(series) + "\",\"values\":[";
    for (std::size_t k = 0; k < nk; ++k) {
        j += k ? ",[" : "[";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::vector<float> v;
            for (const auto& st : series.values) v.push_back(station_value(st[k], i));
            j += (i ? ",\"" : "\"") + encode_f32v(v) + "\"";
        }
        j += "]";
    }
    j += "]}";
    // The map's frames: frame i of constituent k is every junction's value;
    // as many as the section's share of the page holds (fewer when they
    // come out larger than their estimate).
    const long share = rep.plan().quality_bytes > 0 ? rep.plan().quality_bytes : PAGE_BUDGET / 4;
    const long room = std::max(share - static_cast<long>(j.size()), 0L);
    long frames = quality_frames(room, static_cast<int>(nk), nj);
    const bool by_size =
        frames < std::min(std::clamp(QUALITY_MAP_VALUES / (static_cast<long>(nk) * nj), 2L, QUALITY_FRAMES), steps);
    States map;
    std::string m;
    for (int tries = 0; tries < 4; ++tries) {
        map = states(r, *q, nk, nj, (steps + frames - 1) / frames);
        m = ",\"map\":{\"cycle\":" + json_ints(map.cycle) + ",\"time\":\"" + times(map) + "\",\"values\":[";
        for (std::size_t k = 0; k < nk; ++k) {
            m += k ? ",[" : "[";
            for (std::size_t i = 0; i < map.cycle.size(); ++i) m += (i ? ",\"" : "\"") + encode_f32v(map.values[i][k]) + "\"";
            m += "]";
        }
        m += "]}";
        if (static_cast<long>(m.size()) <= room || frames <= 2 || map.cycle.size() <= 2) break;
        frames = std::max(2L, static_cast<long>(static_cast<double>(frames) * static_cast<double>(room) / static_cast<double>(m.size())));
    }
    j += m;
    j += "}";

    std::string h = "<section id=\"quality\"><h2>Water quality</h2>\n<p class=\"note\">" +
                    html_escape(format("%zu constituent%s carried in the same run, %s. The map and the profile hold %zu "
                                       "of the quality states%s, the stations' series %zu, evenly spread over the run.",
                                       nk, nk == 1 ? "" : "s", q->schedule().c_str(), map.cycle.size(),
                                       by_size ? " (fewer at this network's size, to keep the page small enough to open)"
                                               : "",
                                       series.cycle.size())) +
                    "</p>\n<div class=\"quality-controls\"><label>Constituent <select id=\"quality-constituent\"></select>"
                    "</label> <label>Time <input type=\"range\" id=\"quality-time\" min=\"0\" step=\"1\"></label> "
                    "<output id=\"quality-time-label\"></output></div>\n"
                    "<h3>Map</h3><div id=\"quality-map\">" +
                    std::string(canvas ? "<div id=\"quality-box\"><canvas id=\"quality-canvas\" width=\"1000\" "
                                         "height=\"400\" role=\"img\" aria-label=\"water-quality map\"></canvas>"
                                         "<div class=\"zoom\"><button type=\"button\" data-zoom=\"in\" title=\"zoom in\">+"
                                         "</button><button type=\"button\" data-zoom=\"out\" title=\"zoom out\">&minus;"
                                         "</button><button type=\"button\" data-zoom=\"fit\" title=\"show everything\">all"
                                         "</button></div></div>"
                                       : "") +
                    "</div><div id=\"quality-legend\"></div>\n"
                    "<h3>At the stations</h3><div class=\"plot\" id=\"plot-quality-stations\"></div>\n"
                    "<h3>Along the channels</h3><div class=\"quality-controls\"><label>From <select id=\"quality-from\">"
                    "</select></label> <label>to <select id=\"quality-to\"></select></label></div>"
                    "<p class=\"note\" id=\"quality-profile-note\"></p><div class=\"plot\" id=\"plot-quality-profile\"></div>\n";
    h += "<script type=\"application/json\" id=\"rivnet-quality\">" + j + "</script>\n</section>\n";
    return h;
}

}  // namespace rivnet::page

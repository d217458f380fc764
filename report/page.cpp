// The report page as one HTML document: the summary, the stop, the
// balance, the schematic, the plots' places, the extremes table, the data
// the plots are drawn from (JSON, series in the exact f32v form), uPlot and
// the page's script, all inline.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <span>

#include "report/assets.h"
#include "report/encode.h"
#include "report/page_parts.h"
#include "model/names.h"
#include "results/layout.h"
#include "rivnet/version.h"

namespace rivnet::page {

std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

namespace {

constexpr float VELOCITY_LIMIT = 20.0f;   // m/s, as the step checks it

// "day 3 06:00" for a time in seconds from day 1, 00:00.
std::string clock_time(double seconds) {
    const double minutes = std::floor(seconds / 60.0 + 0.5);
    const long m = static_cast<long>(minutes);
    const long day = m / 1440 + 1, hour = m % 1440 / 60, minute = m % 60;
    return format("day %ld %02ld:%02ld", day, hour, minute);
}

std::string exit_meaning(int code) {
    switch (code) {
        case 0: return "the run completed";
        case 2: return "the input was refused";
        case 3: return "the velocity limit was reached, or a channel ran dry";
        case 4: return "an output file could not be opened or written";
        case 130: return "interrupted (signal 2)";
        case 143: return "terminated (signal 15)";
        default: return "an internal error";
    }
}

std::string json_floats(std::span<const float> v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += json_number(v[i]);
    }
    return out + "]";
}

std::string json_ints(std::span<const int> v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(v[i]);
    }
    return out + "]";
}

// The vendored uPlot's version, from its VERSION file ("version=1.6.32").
std::string uplot_version() {
    const std::string_view v = assets::uplot_version;
    const auto at = v.find("version=");
    if (at == std::string_view::npos) return "?";
    const auto end = v.find('\n', at);
    return std::string(v.substr(at + 8, end == std::string_view::npos ? std::string_view::npos : end - at - 8));
}

std::string row(const std::string& head, const std::string& cell) {
    return "<tr><th>" + head + "</th><td>" + cell + "</td></tr>\n";
}

// Junctions whose constant or variable flows are inputs (negative on the
// cards) or withdrawals (positive), by the sum of their constant flows and
// the mean of their variable flows' points.
void flow_junctions(const State& s, PageFacts& f) {
    std::vector<double> net(static_cast<std::size_t>(std::max(s.NJ, 0)) + 1, 0.0);
    std::vector<char> any(net.size(), 0);
    for (int i = 1; i <= std::min(s.NCF, MAXCF); ++i) {
        const int j = s.JCF[i];
        if (j < 1 || j > s.NJ) continue;
        net[j] += s.QCF[i];
        any[j] = 1;
    }
    for (int k = 1; k <= std::min(s.NVF, MAXVF); ++k) {
        const int j = s.JVF[k];
        const int np = std::min(s.NPVF[k], MAXPVF);
        if (j < 1 || j > s.NJ || np < 1) continue;
        double sum = 0;
        for (int p = 1; p <= np; ++p) sum += s.QVF[k][p];
        net[j] += sum / np;
        any[j] = 1;
    }
    for (int j = 1; j <= s.NJ; ++j) {
        if (!any[j]) continue;
        if (net[j] < 0) f.inflow.push_back(j);
        else if (net[j] > 0) f.withdrawal.push_back(j);
    }
}

// Which series a thinned page keeps, in words.
std::string kept_series_text(const State& s, const SeriesPlan& p) {
    const int nj = std::clamp(s.NJ, 0, s.junction_slots()), nc = std::clamp(s.NC, 0, s.channel_slots());
    std::string t = format("series kept for %zu of the %d junctions and %zu of the %d channels: the seaward boundaries, the printed junctions, the inputs, "
                           "the withdrawals and the stations with their channels in full, ",
                           p.junctions.size(), nj, p.channels.size(), nc);
    if (p.junction_stride >= (1 << 30)) return t + "no other";
    return t + format("and of the others every %d%s junction and channel", p.junction_stride,
                      p.junction_stride % 10 == 1 && p.junction_stride % 100 != 11   ? "st"
                      : p.junction_stride % 10 == 2 && p.junction_stride % 100 != 12 ? "nd"
                      : p.junction_stride % 10 == 3 && p.junction_stride % 100 != 13 ? "rd"
                                                                                       : "th");
}

// How a thinned page's series were thinned, in words.
std::string thinning_words(const State& s, const RunReport& rep) {
    const SeriesRecorder& sr = rep.series();
    std::string t = sr.interval() > 1
                        ? format("%ld samples a series thinned to %zu points (intervals of %ld samples, each keeping "
                                 "its lowest and highest value)",
                                 sr.samples(), sr.points().x.size(), sr.interval())
                        : format("every sample kept (%ld points a series)", sr.samples());
    if (!rep.plan().all) t += "; " + kept_series_text(s, rep.plan());
    return t;
}

std::string status_html(const Run& r, const RunReport& rep, const Outcome& o, const PageFacts& f) {
    const State& s = r.s;
    if (o.completed) {
        return "<section id=\"status\" class=\"completed\"><p><strong>Completed.</strong> " +
               format("All %d cycles computed, cycles %d to %d.", s.NCYC - s.ICYC1 + 1, s.ICYC1, s.NCYC) +
               "</p></section>\n";
    }
    std::string h = "<section id=\"status\" class=\"stopped\"><h2>The run stopped</h2>\n<p>";
    const long done = rep.extremes().samples();
    if (done > 0)
        h += format("It stopped during cycle %d of %d (%.2f h into the run), after %ld cycles were computed; "
                    "everything below shows the run up to cycle %d.",
                    s.ICYC, s.NCYC, (static_cast<double>(s.TIME) - s.TZERO) / 3600.0, done, s.ICYC - 1);
    else if (s.ICYC >= s.ICYC1 && f.set_up)
        h += format("It stopped during its first cycle, cycle %d; no cycle was completed.", s.ICYC);
    else
        h += s.NJ > 0 ? "It stopped before its first cycle; the page shows the network as far as it was read."
                      : "It stopped before its first cycle, before any of the network was read.";
    h += format(" Exit status %d: %s.</p>\n", o.exit_code, exit_meaning(o.exit_code).c_str());
    h += "<pre class=\"stop-message\">" + html_escape(o.message) + "</pre>\n";
    if (!f.beyond_limit.empty()) {
        h += "<p>At the stop:";
        for (int n : f.beyond_limit)
            h += format(" channel %s (junctions %s&ndash;%s) had a velocity of %s m/s;", html_escape(f.channel(n)).c_str(),
                        html_escape(f.junction(s.JEND[n][1])).c_str(), html_escape(f.junction(s.JEND[n][2])).c_str(),
                        std::isfinite(s.VEL[n]) ? format("%.3f", static_cast<double>(s.VEL[n])).c_str() : "NaN");
        h.back() = '.';
        h += " It is marked in red on the schematic.</p>\n";
    }
    return h + "</section>\n";
}

std::string summary_html(const Run& r, const RunReport& rep, const Outcome& o, const PageFacts& f) {
    const State& s = r.s;
    std::string h = "<section id=\"summary\"><h2>Summary</h2>\n<table class=\"facts\">\n";
    h += row("Titles", html_escape(title_text(s.TITLE1)) + "<br>" + html_escape(title_text(s.TITLE2)));
    h += row("Deck", "<code>" + html_escape(r.opt.deck.empty() ? std::string("(dialogue)") : r.opt.deck) + "</code>");
    std::string network = format("%d junctions, %d channels, %d seaward boundar%s, %d constant and %d variable flow%s",
                                 s.NJ, s.NC, s.NSEA, s.NSEA == 1 ? "y" : "ies", s.NCF, s.NVF, s.NVF == 1 ? "" : "s");
    if (const int n = model_flow_count(r); n > 0)
        network += format(", %d inflow%s and withdrawal%s of the model", n, n == 1 ? "" : "s", n == 1 ? "" : "s");
    if (!f.names.stations.empty()) network += format(", %zu stations", f.names.stations.size());
    h += row("Network", network);
    if (s.NJ == 0 && !f.set_up) return h + row("Run", "nothing was read from the deck") + "</table>\n</section>\n";
    const double t0 = f.set_up ? s.TZERO : s.TZERO * 3600.0;
    const double t1 = f.set_up ? s.TEND : s.TEND * 3600.0;
    h += row("Time span", clock_time(t0) + " to " + clock_time(t1) + format(" (%.2f h)", (t1 - t0) / 3600.0));
    h += row("Step", format("%s s", json_number(s.DELT).c_str()));
    const long done = rep.extremes().samples();
    std::string cycles = format("%d to %d", s.ICYC1, s.NCYC);
    if (o.completed) cycles += format(", all %ld computed", done);
    else cycles += format(", %ld computed before the stop", done);
    h += row("Cycles", cycles);
    if (done > 0) {
        const long w = rep.series().interval();
        std::string series = w == 1 ? format("the starting state and every cycle (%ld points a series)",
                                             rep.series().samples())
                                    : format("the starting state and %ld cycles thinned to intervals of %ld samples, "
                                             "each keeping its lowest and highest value (%zu points a series)",
                                             done, w, rep.series().points().x.size());
        if (!rep.plan().all) series += "; " + kept_series_text(s, rep.plan());
        h += row("Series", series);
    }
    h += row("Wall time", format("%.2f s", o.wall_seconds));
    h += row("Status", o.completed ? std::string("<span class=\"ok\">completed</span> (exit status 0)")
                                   : format("<span class=\"bad\">stopped</span> (exit status %d: %s)", o.exit_code,
                                            exit_meaning(o.exit_code).c_str()));
    const auto& ch = rep.extremes().channels();
    if (!ch.empty() && rep.extremes().samples() > 0) {
        std::size_t v = 0, c = 0;
        for (std::size_t i = 1; i < ch.size(); ++i) {
            if (ch[i].vmax > ch[v].vmax) v = i;
            if (ch[i].courant > ch[c].courant) c = i;
        }
        h += row("Largest |velocity|", format("%.3f m/s in channel %s at cycle %d", static_cast<double>(ch[v].vmax),
                                              html_escape(f.channel_named(static_cast<int>(v) + 1)).c_str(), ch[v].vmax_cycle));
        h += row("Largest Courant number", format("%.3f in channel %s at cycle %d",
                                                  static_cast<double>(ch[c].courant),
                                                  html_escape(f.channel_named(static_cast<int>(c) + 1)).c_str(), ch[c].courant_cycle));
    }
    return h + "</table>\n</section>\n";
}

std::string extremes_html(const State& s, const RunReport& rep, const PageFacts& f) {
    const auto& ch = rep.extremes().channels();
    // A large network lists its fastest channels, in channel order.
    std::vector<std::size_t> listed(ch.size());
    for (std::size_t i = 0; i < ch.size(); ++i) listed[i] = i;
    std::string some;
    if (ch.size() > static_cast<std::size_t>(EXTREMES_ROWS)) {
        std::nth_element(listed.begin(), listed.begin() + EXTREMES_ROWS, listed.end(), [&](std::size_t a, std::size_t b) {
            return ch[a].vmax != ch[b].vmax ? ch[a].vmax > ch[b].vmax : a < b;
        });
        listed.resize(EXTREMES_ROWS);
        std::sort(listed.begin(), listed.end());
        some = format(" The %d channels of the largest |velocity| of the %zu are listed; hover over the schematic "
                      "for any channel's.", EXTREMES_ROWS, ch.size());
    }
    std::string h =
        "<section id=\"extremes\"><h2>Extremes by channel</h2>\n"
        "<p class=\"note\">Over every computed cycle. Courant number: (|v| + &radic;(g&middot;R))&middot;&Delta;t / L, "
        "R the hydraulic radius. Click a heading to sort." + some + "</p>\n";
    if (ch.empty() || rep.extremes().samples() == 0) return h + "<p>No cycle was computed.</p>\n</section>\n";
    h += "<table id=\"extremes-table\" class=\"numbers\">\n<thead><tr><th data-sort=\"num\">Channel</th>"
         "<th>Ends</th><th data-sort=\"num\">Largest |velocity|, m/s</th><th data-sort=\"num\">at cycle</th>"
         "<th data-sort=\"num\">Smallest depth, m</th><th data-sort=\"num\">at cycle</th>"
         "<th data-sort=\"num\">Largest Courant number</th><th data-sort=\"num\">at cycle</th></tr></thead>\n<tbody>\n";
    float vtop = 0, ctop = 0;
    for (const auto& e : ch) vtop = std::max(vtop, e.vmax), ctop = std::max(ctop, e.courant);
    for (std::size_t i : listed) {
        const int n = static_cast<int>(i) + 1;
        const ChannelExtremes& e = ch[i];
        h += format("<tr data-n=\"%d\"><td>%s</td><td>%s&ndash;%s</td><td%s>%.3f</td><td>%d</td><td>%.3f</td>"
                    "<td>%d</td><td%s>%.3f</td><td>%d</td></tr>\n",
                    n, html_escape(f.channel(n)).c_str(), html_escape(f.junction(s.JEND[n][1])).c_str(),
                    html_escape(f.junction(s.JEND[n][2])).c_str(), e.vmax == vtop ? " class=\"top\"" : "",
                    static_cast<double>(e.vmax), e.vmax_cycle, static_cast<double>(e.dmin), e.dmin_cycle,
                    e.courant == ctop ? " class=\"top\"" : "", static_cast<double>(e.courant), e.courant_cycle);
    }
    return h + "</tbody></table>\n</section>\n";
}

// The data the page's script draws from.
std::string data_json(const Run& r, const RunReport& rep, const Outcome& o, const PageFacts& f) {
    const State& s = r.s;
    std::string j = "{\"format\":1";
    j += ",\"titles\":[" + json_string(title_text(s.TITLE1)) + "," +
         json_string(title_text(s.TITLE2)) + "]";
    j += ",\"deck\":" + json_string(r.opt.deck);
    j += std::string(",\"status\":") + (o.completed ? "\"completed\"" : "\"stopped\"");
    j += ",\"exit\":" + std::to_string(o.exit_code);
    j += ",\"message\":" + json_string(o.message);
    j += format(",\"nj\":%d,\"nc\":%d,\"nsea\":%d,\"first_cycle\":%d,\"last_cycle\":%d", s.NJ, s.NC, s.NSEA,
                s.ICYC1, s.NCYC);
    j += ",\"stop_cycle\":" + (o.completed ? std::string("null") : std::to_string(s.ICYC));
    j += ",\"delt\":" + json_number(s.DELT);
    j += ",\"print_list\":" + json_ints(std::span<const int>(s.JPRT + 1, std::clamp(s.NJPRT, 0, MAXJPRT)));
    j += ",\"inflow\":" + json_ints(f.inflow) + ",\"withdrawal\":" + json_ints(f.withdrawal);
    j += ",\"beyond_limit\":" + json_ints(f.beyond_limit);

    const int nj = std::clamp(s.NJ, 0, s.junction_slots()), nc = std::clamp(s.NC, 0, s.channel_slots());
    const ExtremesRecorder& ex = rep.extremes();
    const bool have = ex.samples() > 0;
    std::vector<float> hmin, hmax, hmean, surf, base;
    for (int i = 0; i < nj; ++i) {
        surf.push_back(s.SURF[i + 1]);
        base.push_back(s.YBASE[i + 1]);
        if (have) {
            hmin.push_back(ex.junctions()[i].hmin);
            hmax.push_back(ex.junctions()[i].hmax);
            hmean.push_back(ex.mean_head(i));
        }
    }
    j += ",\"junction\":{\"surf\":" + json_floats(surf) + ",\"base\":" + json_floats(base) +
         ",\"hmin\":" + json_floats(hmin) + ",\"hmax\":" + json_floats(hmax) + ",\"hmean\":" + json_floats(hmean) + "}";

    std::vector<int> ends;
    std::vector<float> len, wid, vmax, dmin, cour, vel;
    std::vector<int> vcyc;
    for (int n = 1; n <= nc; ++n) {
        ends.push_back(s.JEND[n][1]);
        ends.push_back(s.JEND[n][2]);
        len.push_back(s.CLEN[n]);
        wid.push_back(s.WIDTH[n]);
        vel.push_back(s.VEL[n]);
        if (have) {
            const ChannelExtremes& e = ex.channels()[n - 1];
            vmax.push_back(e.vmax);
            vcyc.push_back(e.vmax_cycle);
            dmin.push_back(e.dmin);
            cour.push_back(e.courant);
        }
    }
    j += ",\"channel\":{\"ends\":" + json_ints(ends) + ",\"length\":" + json_floats(len) + ",\"width\":" +
         json_floats(wid) + ",\"vmax\":" + json_floats(vmax) + ",\"vmax_cycle\":" + json_ints(vcyc) +
         ",\"dmin\":" + json_floats(dmin) + ",\"courant\":" + json_floats(cour) + ",\"velocity_now\":" +
         json_floats(vel) + "}";

    // The series: time, then every junction's head and every channel's flow.
    const SeriesRecorder& sr = rep.series();
    const SeriesRecorder::Points pts = sr.points();
    const SeriesPlan& plan = rep.plan();
    const int rec_nj = sr.count() > 0 ? (plan.all ? nj : static_cast<int>(plan.junctions.size())) : 0;
    j += format(",\"series\":{\"form\":\"f32v\",\"samples\":%ld,\"interval\":%ld,\"points\":%zu", sr.samples(),
                sr.interval(), pts.x.size());
    // A thinned page: the junctions and channels the series are of, and why.
    if (!plan.all && sr.count() > 0)
        j += ",\"junctions\":" + json_ints(plan.junctions) + ",\"channels\":" + json_ints(plan.channels) +
             ",\"thinning\":" + json_string(kept_series_text(s, plan));
    j += ",\"time\":\"" + encode_f32v(pts.x) + "\",\"head\":[";
    for (int i = 0; i < rec_nj; ++i) j += (i ? ",\"" : "\"") + encode_f32v(pts.y[i]) + "\"";
    j += "],\"flow\":[";
    for (int i = rec_nj; i < sr.count(); ++i) j += (i > rec_nj ? ",\"" : "\"") + encode_f32v(pts.y[i]) + "\"";
    j += "]}";

    std::vector<std::pair<int, int>> pairs;
    for (std::size_t k = 0; k + 1 < ends.size(); k += 2) pairs.emplace_back(ends[k], ends[k + 1]);
    const ChainagePath path = profile_path(nj, pairs, len, 1);
    std::vector<float> km;
    for (double d : path.distance) km.push_back(static_cast<float>(d / 1000.0));
    j += ",\"profile\":{\"junctions\":" + json_ints(path.junctions) + ",\"km\":" + json_floats(km) + "}";
    if (!f.names.empty()) {
        auto strings = [](const std::vector<std::string>& v) {
            std::string t = "[";
            for (std::size_t i = 0; i < v.size(); ++i) t += (i ? "," : "") + json_string(v[i]);
            return t + "]";
        };
        j += ",\"names\":{\"junction_id\":" + strings(f.names.junction_id) + ",\"junction_name\":" +
             strings(f.names.junction_name) + ",\"channel_id\":" + strings(f.names.channel_id) +
             ",\"channel_name\":" + strings(f.names.channel_name) + "}";
        j += ",\"stations\":[";
        for (std::size_t k = 0; k < f.names.stations.size(); ++k) {
            const StationPoint& st = f.names.stations[k];
            j += (k ? "," : "") + format("{\"name\":%s,\"junction\":%d,\"channel\":%d,\"fraction\":%s,\"from\":%d,"
                                         "\"to\":%d,\"sign\":%d}",
                                         json_string(st.name).c_str(), st.junction, st.channel,
                                         json_number(static_cast<float>(st.fraction)).c_str(), st.from, st.to,
                                         st.sign < 0 ? -1 : 1);
        }
        j += "]";
    }
    j += ",\"uplot\":" + json_string(uplot_version());
    j += ",\"version\":" + json_string(version());
    return j + "}";
}

}  // namespace

PageFacts page_facts(const Run& r, const Outcome& o) {
    const State& s = r.s;
    PageFacts f;
    f.set_up = s.DT > 0;
    if (!o.completed && f.set_up && s.ICYC >= s.ICYC1)
        for (int n = 1; n <= std::min(s.NC, s.channel_slots()); ++n)
            if (!(std::fabs(s.VEL[n]) < VELOCITY_LIMIT)) f.beyond_limit.push_back(n);
    flow_junctions(s, f);
    model_flow_junctions(r, f.inflow, f.withdrawal);
    f.names = model_names(r);
    return f;
}

std::string PageFacts::junction(int j) const { return junction_label(names, j); }
std::string PageFacts::channel(int n) const { return channel_label(names, n); }
std::string PageFacts::junction_named(int j) const {
    const std::string id = junction(j);
    if (j >= 1 && static_cast<std::size_t>(j) <= names.junction_name.size() && !names.junction_name[static_cast<std::size_t>(j) - 1].empty())
        return id + " (" + names.junction_name[static_cast<std::size_t>(j) - 1] + ")";
    return id;
}
std::string PageFacts::channel_named(int n) const {
    const std::string id = channel(n);
    if (n >= 1 && static_cast<std::size_t>(n) <= names.channel_name.size() && !names.channel_name[static_cast<std::size_t>(n) - 1].empty())
        return id + " (" + names.channel_name[static_cast<std::size_t>(n) - 1] + ")";
    return id;
}

std::string RunReport::render(const Run& r, const Outcome& o) const {
    const State& s = r.s;
    const PageFacts f = page_facts(r, o);
    const std::string title = title_text(s.TITLE1);
    std::string h;
    h.reserve(1 << 20);
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"generator\" content=\"rivnet " + html_escape(version()) + " run report\">\n"
         "<link rel=\"icon\" href=\"data:,\">\n<title>" +
         html_escape(title.empty() ? std::string("RIVNET run") : title) + " &mdash; run report</title>\n<style>\n";
    h += assets::uplot_css;
    h += "\n";
    h += assets::page_css;
    h += "</style>\n</head>\n<body class=\"";
    h += o.completed ? "completed" : "stopped";
    h += "\">\n<header><h1>" + html_escape(title.empty() ? "Run of " + r.opt.deck : title) + "</h1><p class=\"subtitle\">" +
         html_escape(title_text(s.TITLE2)) + "</p></header>\n<main>\n";
    h += status_html(r, *this, o, f);
    h += "<div class=\"top-row\">\n" + summary_html(r, *this, o, f) + balance_html(r, *this, f) + "</div>\n";
    h += schematic_html(r, *this, f);
    h += "<section id=\"series\"><h2>Time series</h2>\n"
         "<p class=\"note\">Drag across a plot to zoom in, turn the mouse wheel to zoom about the pointer, "
         "drag with Shift held (or the middle button) to pan, double-click to show everything again.</p>\n";
    if (!plan().all || (plan().max_points < MAX_POINTS && series().interval() > 1))
        h += "<p class=\"note\" id=\"thinning-note\">Thinned to keep the page small enough to open: " +
             html_escape(thinning_words(s, *this)) + ".</p>\n";
    h += 
         "<h3>Seaward boundary heads</h3><div class=\"plot\" id=\"plot-boundary\"></div>\n"
         "<h3>Junction heads</h3><div class=\"picker\" id=\"pick-heads\"></div>"
         "<div class=\"plot\" id=\"plot-heads\"></div>\n"
         "<h3>Channel flows</h3><div class=\"picker\" id=\"pick-flows\"></div>"
         "<div class=\"plot\" id=\"plot-flows\"></div>\n";
    if (!f.names.stations.empty())
        h += "<h3>Stations: heads</h3><div class=\"picker\" id=\"pick-station-heads\"></div>"
             "<div class=\"plot\" id=\"plot-station-heads\"></div>\n"
             "<h3>Stations: flows</h3><p class=\"note\">Positive from the channel's from end to its to end, as the "
             "model gives them.</p><div class=\"picker\" id=\"pick-station-flows\"></div>"
             "<div class=\"plot\" id=\"plot-station-flows\"></div>\n";
    h += "</section>\n";
    h += "<section id=\"profile\"><h2>Longitudinal profile</h2>\n<p class=\"note\" id=\"profile-note\"></p>"
         "<div class=\"plot\" id=\"plot-profile\"></div>\n</section>\n";
    const std::string quality = quality_html(r, *this, f);
    h += quality;
    h += extremes_html(s, *this, f);
    h += "</main>\n<footer>Written by rivnet; plots drawn with uPlot " +
         html_escape(uplot_version()) +
         " (MIT licence).</footer>\n<div id=\"tip\" hidden></div>\n";
    h += "<script type=\"application/json\" id=\"rivnet-data\">" + data_json(r, *this, o, f) + "</script>\n";
    h += "<script>\n";
    h += assets::uplot_js;
    h += "\n</script>\n<script>\n";
    if (s.NJ > SVG_JUNCTIONS && s.NJ <= s.junction_slots()) {
        h += assets::schematic_canvas_js;
        h += "</script>\n<script>\n";
    }
    h += assets::page_js;
    if (!quality.empty()) {
        h += "</script>\n<script>\n";
        h += assets::quality_js;
    }
    h += "</script>\n</body>\n</html>\n";
    return h;
}

}  // namespace rivnet::page

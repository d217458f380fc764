// The deck's part of a model description: the card images of the run's
// deck, in deck order (docs/deck-format.md): titles, program control,
// output control and print list, summary, junctions, channels, constant
// and variable flows, the deck's forms of the boundaries, the wind table.
// Every field keeps the place it came from, for a refusal of the run's
// reader. A step of ModelReading (model/model_reading.h).
#include <algorithm>
#include <cmath>

#include "model/cards.h"
#include "model/model_reading.h"

namespace rivnet::model_reading {

using namespace model_cards;
using namespace model_rows;

void Cards::place(int w, const std::string& where) {
    const int c = static_cast<int>(line.size());
    line_fields.push_back({c + 1, c + w, where});
}

void Cards::I(int w, long long v, const std::string& where) {
    std::string f;
    if (!ifld(w, v, f)) refuse(where + ": " + std::to_string(v) + " does not fit the deck's " + std::to_string(w) + "-column field");
    place(w, where);
    line += f;
}

void Cards::F(int w, double v, const std::string& where) {
    std::string f;
    if (!ffld(w, v, f)) refuse(where + ": " + std::to_string(v) + " does not fit the deck's " + std::to_string(w) + "-column field");
    place(w, where);
    line += f;
}

void Cards::when(const std::vector<double>& t, const std::string& where) {
    if (t.size() != 3) refuse(where + ": a time is [day, hour, minute]");
    F(5, t[0], where);
    line += ' ';
    I(2, static_cast<long long>(t[1]), where);
    I(2, static_cast<long long>(t[2]), where);
}

void Cards::end() {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\r\n";
    line.clear();
    fields.push_back(std::move(line_fields));
    line_fields.clear();
}

namespace {

// The header card of a group: the model's [headers] text, or the default.
void header_card(ModelReading& r, const char* key, const char* dflt) {
    r.k.card(sub(r.doc, "headers", r.F)[key].value_or(std::string(dflt)));
}

}  // namespace

void ModelReading::write_deck_part() {
    write_control_cards();
    write_network_cards();
    write_flow_cards();
    write_boundary_cards();
    write_wind_cards();
}

// Titles, program control, output control and the print list, summary.
void ModelReading::write_control_cards() {
    std::vector<std::string> title{"", ""};
    if (const toml::node* t = doc.get("title")) {
        if (auto s = t->value<std::string>()) title[0] = *s;
        else if (const toml::array* a = t->as_array())
            for (std::size_t i = 0; i < 2 && i < a->size(); ++i) title[i] = (*a)[i].value_or(std::string());
    }
    for (auto& s : title)
        if (s.size() > 80) refuse(line_of(F, doc.get("title")) + ": a title line holds at most 80 characters");
    k.card(title[0]);
    k.card(title[1]);
    header_card(*this, "control", "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END");
    const std::string rw = line_of(F, &run);
    auto time_of = [&](const toml::table& t, const char* key, std::vector<double> dflt) {
        const toml::node* n = t.get(key);
        return n ? numbers(n, key, F) : dflt;
    };
    k.I(5, nj, rw);
    k.I(5, nc, rw);
    k.I(5, static_cast<long long>(num(run, "cycles", 0, F)), line_of(F, run.get("cycles")));
    if (!run.contains("step")) refuse(rw + ": [run] has no step (DELT, s)");
    k.F(5, num(run, "step", 0, F), line_of(F, run.get("step")));
    k.I(5, jcunit, rw);
    if (!run.contains("start")) refuse(rw + ": [run] has no start ([day, hour, minute])");
    k.when(time_of(run, "start", {}), line_of(F, run.get("start")));
    if (run.contains("end")) {
        k.when(time_of(run, "end", {}), line_of(F, run.get("end")));
    } else if (num(run, "cycles", 0, F) > 0) {
        // No end given: the end of the cycles, so that the listing reports
        // the run's own span (the ending time is only reported).
        const std::vector<double> st = time_of(run, "start", {});
        if (st.size() == 3) {
            const double end = (st[0] - 1) * 86400 + st[1] * 3600 + st[2] * 60 + num(run, "cycles", 0, F) * num(run, "step", 0, F);
            const double day = std::floor(end / 86400), rest = end - day * 86400;
            const double hour = std::floor(rest / 3600), minute = std::floor((rest - hour * 3600) / 60);
            std::string f;
            if (ffld(5, day + 1, f) && end >= 0) k.when({day + 1, hour, minute}, line_of(F, run.get("cycles")));
        }
    }
    k.end();
    const toml::table& out = sub(doc, "output", F);
    header_card(*this, "output", "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST");
    std::vector<int> plist;
    if (const toml::node* n = out.get("print_list")) {
        Row r;
        r.file = F;
        r.t = &out;
        for (const auto& id : r.ids("print_list")) plist.push_back(jnum(id, line_of(F, n)));
    }
    k.F(10, num(out, "print_start", 0, F), line_of(F, out.get("print_start")));
    k.F(10, num(out, "print_interval", 0, F), line_of(F, out.get("print_interval")));
    k.I(5, static_cast<long long>(plist.size()), line_of(F, out.get("print_list")));
    k.end();
    for (std::size_t i = 0; i < std::max<std::size_t>(plist.size(), 1); i += 16) {
        for (std::size_t q = i; q < plist.size() && q < i + 16; ++q) k.I(5, plist[q], line_of(F, out.get("print_list")));
        k.end();
    }
    const toml::table& sm = sub(doc, "summary", F);
    header_card(*this, "summary", "SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP");
    const std::string sw = line_of(F, &sm);
    k.I(5, static_cast<long long>(num(sm, "option", 0, F)), sw);
    k.when(time_of(sm, "start", {1, 0, 0}), sw);
    double period = num(sm, "period", 0, F);
    if (!sm.contains("period") && num(sm, "option", 0, F) == 0) {
        // No summary asked for: its period is the run's length (whole tenths
        // of an hour, at most 9999 h), so that the cycle scratch file is
        // started again at the end of the run rather than after every cycle.
        auto hours = [](const std::vector<double>& t) {
            double h = 0;
            for (std::size_t i = 0; i < t.size() && i < 3; ++i) h += t[i] * (i == 0 ? 24.0 : i == 1 ? 1.0 : 1 / 60.0);
            return h;
        };
        double length = 0;
        const double cycles = num(run, "cycles", 0, F), step = num(run, "step", 0, F);
        if (cycles > 0) length = cycles * step / 3600;
        else if (run.contains("end")) length = hours(time_of(run, "end", {})) - hours(time_of(run, "start", {}));
        period = std::clamp(std::floor(length * 10) / 10, 0.0, 9999.0);
    }
    k.F(5, period, sw);
    k.I(5, static_cast<long long>(num(sm, "nodyn", 1, F)), sw);
    k.I(5, static_cast<long long>(num(sm, "nskip", 1, F)), sw);
    k.end();
}

// The junction cards (channels entering each junction, listed or derived
// from the channel ends; surfaces given, from a storage table or half the
// plan area of the channels entering) and the channel cards (a section
// channel at its initial level, a structure's stub, a channel of a bed
// level at the initial depth).
void ModelReading::write_network_cards() {
    header_card(*this, "junctions", "JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING");
    jchan.assign(static_cast<std::size_t>(nj) + 1, {});
    if (!restart) {
        for (const Junction& j : junctions) {
            if (j.row.has("channels"))
                for (const auto& id : j.row.ids("channels")) jchan[static_cast<std::size_t>(j.number)].push_back(cnum(id, j.row.where("channels")));
        }
        for (std::size_t n = 0; n < channels.size(); ++n)
            for (int e : {channels[n].from, channels[n].to}) {
                const Junction& j = junctions[static_cast<std::size_t>(order[static_cast<std::size_t>(e - 1)])];
                if (j.row.has("channels")) continue;
                auto& l = jchan[static_cast<std::size_t>(e)];
                if (l.empty() || l.back() != static_cast<int>(n) + 1) l.push_back(static_cast<int>(n) + 1);
            }
        for (int jn = 1; jn <= nj; ++jn) {
            const Junction& j = junctions[static_cast<std::size_t>(order[static_cast<std::size_t>(jn - 1)])];
            const auto& l = jchan[static_cast<std::size_t>(jn)];
            if (l.size() > static_cast<std::size_t>(MAXJC))
                refuse(j.row.where() + ": junction \"" + j.id + "\" has " + std::to_string(l.size()) +
                       " channels; a junction takes at most " + std::to_string(MAXJC));
            double surf = 0;
            if (is_storage[static_cast<std::size_t>(jn)]) surf = storage[static_cast<std::size_t>(jn)].at(head_real(jn));
            else if (j.row.has("surface")) surf = j.row.num("surface");
            else
                for (int n : l) {
                    const std::size_t i = static_cast<std::size_t>(n - 1);
                    const Row& c = channels[i].row;
                    if (channels[i].structure) continue;
                    double a = 0, w = 0, p = 0;
                    if (section_of[i]) section_now(i, a, w, p);
                    else w = c.num("width");
                    surf += w * c.num("length") / 2.0;
                }
            const std::string w = j.row.where();
            k.I(5, jn, w);
            k.F(10, head0[static_cast<std::size_t>(jn)].value_or(0), j.row.where("head"));
            k.F(10, surf, j.row.where("surface"));
            k.F(10, j.row.num("base", 0), j.row.where("base"));
            for (int n : l) k.I(5, n, w);
            k.end();
        }
    }
    header_card(*this, "channels", "CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS");
    if (!restart) {
        for (std::size_t n = 0; n < channels.size(); ++n) {
            const Channel& c = channels[n];
            const Row& r = c.row;
            if (c.structure) {
                // The structure's stub: a channel the junction lists name,
                // whose flow the structure's law sets.
                k.I(5, static_cast<long long>(n) + 1, r.where());
                for (double v : {1000.0, 1.0, 1.0, 0.0, 0.03, 0.0}) k.F(10, v, r.where());
                k.I(5, c.from, r.where());
                k.I(5, c.to, r.where());
                k.end();
                continue;
            }
            if (section_of[n]) {
                for (const char* key : {"length", "manning"})
                    if (!r.has(key)) refuse(r.where() + ": channel \"" + c.id + "\" has no " + key);
                double a = 0, w = 0, p = 0;
                section_now(n, a, w, p);
                if (!(a > 0) || !(w > 0))
                    refuse(r.where("section") + ": channel \"" + c.id + "\" is dry at the initial water level");
                const std::string w0 = r.where();
                k.I(5, static_cast<long long>(n) + 1, w0);
                k.F(10, r.num("length"), r.where("length"));
                k.F(10, w, r.where("section"));
                k.F(10, a / w, r.where("section"));
                k.F(10, r.num("direction", 0), r.where("direction"));
                k.F(10, r.num("manning"), r.where("manning"));
                k.F(10, r.num("velocity", 0), r.where("velocity"));
                k.I(5, c.from, w0);
                k.I(5, c.to, w0);
                k.end();
                continue;
            }
            for (const char* key : {"length", "width", "manning"})
                if (!r.has(key)) refuse(r.where() + ": channel \"" + c.id + "\" has no " + key);
            double depth = 0;
            if (r.has("depth")) {
                depth = r.num("depth");
            } else if (r.has("bed")) {
                if (!head0[static_cast<std::size_t>(c.from)] || !head0[static_cast<std::size_t>(c.to)])
                    refuse(r.where("bed") + ": channel \"" + c.id +
                           "\" is given by its bed level, and needs the initial heads of both its ends "
                           "([initial] level or heads, or each junction's head)");
                depth = static_cast<double>(static_cast<float>((head_real(c.from) + head_real(c.to)) / 2.0 - r.num("bed")));
                if (!(depth > 0))
                    refuse(r.where("bed") + ": channel \"" + c.id + "\" has its bed at or above the initial water level");
            } else {
                refuse(r.where() + ": channel \"" + c.id + "\" has neither depth nor bed");
            }
            const std::string w = r.where();
            k.I(5, static_cast<long long>(n) + 1, w);
            k.F(10, r.num("length"), r.where("length"));
            k.F(10, r.num("width"), r.where("width"));
            k.F(10, depth, r.where("depth"));
            k.F(10, r.num("direction", 0), r.where("direction"));
            k.F(10, r.num("manning"), r.where("manning"));
            k.F(10, r.num("velocity", 0), r.where("velocity"));
            k.I(5, c.from, w);
            k.I(5, c.to, w);
            k.end();
        }
    }
}

// The constant and the variable flows.
void ModelReading::write_flow_cards() {
    const toml::table& flows = sub(doc, "flows", F);
    header_card(*this, "constant_flows", "CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)");
    {
        std::vector<std::pair<int, double>> cf;
        if (const toml::array* a = flows["constant"].as_array(); a && !a->empty() && (*a)[0].is_array()) {
            for (const auto& e : *a) {
                const toml::array* p = e.as_array();
                if (!p || p->size() != 2) refuse(line_of(F, &e) + ": a constant flow is [junction, flow]");
                std::string id = (*p)[0].value_exact<std::string>() ? *(*p)[0].value_exact<std::string>()
                                                                     : std::to_string((*p)[0].value_or<int64_t>(0));
                cf.emplace_back(jnum(id, line_of(F, &e)), (*p)[1].value_or(0.0));
            }
        } else {
            for (Row& r : rd.rows(flows, "constant")) cf.emplace_back(jnum(r.id("junction"), r.where("junction")), r.num("flow"));
        }
        k.I(5, static_cast<long long>(cf.size()), line_of(F, flows.get("constant")));
        k.end();
        for (auto [j, q] : cf) {
            k.I(10, j, line_of(F, flows.get("constant")));
            k.F(10, q, line_of(F, flows.get("constant")));
            k.end();
        }
    }
    header_card(*this, "variable_flows", "VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)");
    {
        std::vector<Row> vf = rd.rows(flows, "variable");
        k.I(5, static_cast<long long>(vf.size()), line_of(F, flows.get("variable")));
        k.end();
        for (Row& r : vf) {
            std::vector<std::vector<double>> pts;
            if (const toml::node* p = r.t ? r.t->get("points") : nullptr; p && p->is_array()) {
                for (const auto& e : *p->as_array()) pts.push_back(numbers(&e, "a variable-flow point", F));
            } else if (r.t && p) {
                for (Row& q : rd.rows(*r.t, "points"))
                    pts.push_back({q.num("day"), q.num("hour"), q.num("minute"), q.num("flow")});
            }
            k.I(10, jnum(r.id("junction"), r.where("junction")), r.where());
            k.I(10, static_cast<long long>(pts.size()), r.where());
            k.end();
            for (std::size_t i = 0; i < std::max<std::size_t>(pts.size(), 1); i += 4) {
                for (std::size_t q = i; q < pts.size() && q < i + 4; ++q) {
                    if (pts[q].size() != 4) refuse(r.where("points") + ": a point is [day, hour, minute, flow]");
                    k.when({pts[q][0], pts[q][1], pts[q][2]}, r.where("points"));
                    k.F(10, pts[q][3], r.where("points"));
                }
                k.end();
            }
        }
    }
}

// The deck's boundary forms: harmonic, table, fitted (or an option alone).
void ModelReading::write_boundary_cards() {
    header_card(*this, "boundaries", "SEAWARD BOUNDARIES");
    k.I(5, static_cast<long long>(deck_b.size()), F);
    k.end();
    auto entries = [&](const Row& b, const char* key, const char* value) {
        std::vector<std::vector<double>> es;
        if (!b.has(key)) refuse(b.where() + ": this boundary has no " + key);
        if (b.t && b.t->get(key)->is_array()) {
            for (const auto& e : *b.t->get(key)->as_array()) es.push_back(numbers(&e, key, F));
        } else {
            for (Row& q : rd.rows(*b.t, key)) es.push_back({q.num("day"), q.num("hour"), q.num("minute"), q.num(value)});
        }
        return es;
    };
    auto entry_cards = [&](const std::vector<std::vector<double>>& es, const std::string& w) {
        for (std::size_t i = 0; i < std::max<std::size_t>(es.size(), 1); i += 4) {
            for (std::size_t q = i; q < es.size() && q < i + 4; ++q) {
                if (es[q].size() != 4) refuse(w + ": an entry is [day, hour, minute, head]");
                k.when({es[q][0], es[q][1], es[q][2]}, w);
                k.F(10, es[q][3], w);
            }
            k.end();
        }
    };
    for (const Boundary& bb : deck_b) {
        const Row& b = bb.row;
        const std::string type = b.id("type"), w = b.where();
        if (type == "harmonic") {
            k.I(5, 1, w);
            k.end();
            k.F(10, b.num("period", 0), b.where("period"));
            k.F(10, b.num("origin", 0), b.where("origin"));
            k.end();
            const std::vector<double> c = numbers(b.t->get("coefficients"), "coefficients", F);
            if (c.size() != 7) refuse(b.where("coefficients") + ": coefficients hold 7 values: A0, A1, A2, A3, B1, B2, B3");
            for (double v : c) k.F(10, v, b.where("coefficients"));
            k.end();
        } else if (type == "table") {
            const auto es = entries(b, "entries", "head");
            k.I(5, 3, w);
            k.blank(5);
            k.I(5, static_cast<long long>(es.size()), w);
            k.blank(20);
            k.F(5, b.num("scale", 1.0), b.where("scale"));
            k.end();
            entry_cards(es, b.where("entries"));
        } else if (type == "fitted") {
            const auto es = entries(b, "observations", "head");
            k.I(5, 2, w);
            k.blank(5);
            k.I(5, static_cast<long long>(es.size()), w);
            k.I(5, static_cast<long long>(b.num("iterations", 100)), b.where("iterations"));
            k.F(5, b.num("residual", 0.0001), b.where("residual"));
            k.F(5, b.num("time_shift", 0), b.where("time_shift"));
            k.F(5, b.num("phase_shift", 0), b.where("phase_shift"));
            k.F(5, b.num("scale", 1.0), b.where("scale"));
            k.end();
            k.F(10, b.num("period"), b.where("period"));
            k.F(10, b.num("origin", 0), b.where("origin"));
            k.end();
            entry_cards(es, b.where("observations"));
        } else {
            k.I(5, static_cast<long long>(b.num("option")), w);
            k.end();
        }
    }
}

// The wind table (its entries; a wind series is the model's own).
void ModelReading::write_wind_cards() {
    const toml::table& wind = sub(doc, "wind", F);
    header_card(*this, "wind", "WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)");
    {
        std::vector<std::vector<double>> we;
        if (wind.contains("series") && wind.contains("entries"))
            refuse(line_of(F, wind.get("series")) + ": [wind] has both entries and a series; give one");
        if (const toml::node* n = wind.get("entries"); n && n->is_array()) {
            for (const auto& e : *n->as_array()) we.push_back(numbers(&e, "a wind entry", F));
        } else if (n) {
            for (Row& q : rd.rows(wind, "entries"))
                we.push_back({q.num("day"), q.num("hour"), q.num("minute"), q.num("speed"), q.num("direction")});
        }
        k.I(5, static_cast<long long>(we.size()), line_of(F, wind.get("entries")));
        k.end();
        const std::string w = line_of(F, wind.get("entries"));
        if (!we.empty())
            for (std::size_t i = 0; i < we.size(); i += 4) {
                for (std::size_t q = i; q < we.size() && q < i + 4; ++q) {
                    if (we[q].size() != 5) refuse(w + ": a wind entry is [day, hour, minute, speed, direction]");
                    k.when({we[q][0], we[q][1], we[q][2]}, w);
                    k.F(5, we[q][3], w);
                    k.F(5, we[q][4], w);
                }
                k.end();
            }
    }
}

}  // namespace rivnet::model_reading

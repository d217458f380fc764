// Reading structures, section tables and storage tables (model/read_links.h).
#include "model/read_links.h"

#include <cmath>
#include <limits>

namespace rivnet::model_rows {

namespace {

// Rows of numbers [a, b, ...] of `width` values from `key` of the row: a
// TOML list of lists, or a CSV file named by a string with columns `names`.
// Each row keeps its place for a refusal.
struct NumberRow {
    std::vector<double> v;
    std::string where;
    std::vector<std::string> at;     // the place of each value (a CSV row's column)
    const std::string& place(std::size_t c) const { return c < at.size() ? at[c] : where; }
};

std::vector<NumberRow> number_rows(Reader& rd, const Row& r, const std::string& key,
                                   const std::vector<std::string>& names) {
    std::vector<NumberRow> out;
    const std::string what = key + " rows [" + [&] {
        std::string s;
        for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
        return s;
    }() + "]";
    if (r.t) {
        const toml::node* n = r.t->get(key);
        if (auto file = n->value_exact<std::string>()) {
            for (Row& c : rd.csv_rows(rd.path_of(*file), r.where(key) + ": " + key)) {
                NumberRow nr;
                for (const auto& name : names) {
                    if (!c.has(name)) refuse(c.where() + ": the " + key + " table has no " + name);
                    nr.v.push_back(c.num(name));
                    nr.at.push_back(c.where(name));
                }
                nr.where = c.where();
                out.push_back(std::move(nr));
            }
            return out;
        }
        const toml::array* a = n->as_array();
        if (!a) refuse(r.where(key) + ": " + key + " must be a list of " + what + " or the name of a CSV file");
        for (const auto& e : *a) {
            NumberRow nr;
            nr.v = numbers(&e, what, r.file);
            if (nr.v.size() != names.size()) refuse(line_of(r.file, &e) + ": " + key + " holds " + what);
            nr.where = line_of(r.file, &e);
            out.push_back(std::move(nr));
        }
        return out;
    }
    // A CSV row of the network: the cell names a CSV file.
    for (Row& c : rd.csv_rows(rd.path_of(r.cells.at(key)), r.where(key) + ": " + key)) {
        NumberRow nr;
        for (const auto& name : names) {
            if (!c.has(name)) refuse(c.where() + ": the " + key + " table has no " + name);
            nr.v.push_back(c.num(name));
            nr.at.push_back(c.where(name));
        }
        nr.where = c.where();
        out.push_back(std::move(nr));
    }
    return out;
}

std::string text_of(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Each column of `rows` against the row before: elevations strictly
// increasing, the columns named in `rising` never falling.
void refuse_unless_monotone(const std::vector<NumberRow>& rows, const std::vector<std::string>& names,
                            const std::vector<bool>& rising, const std::string& what) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!(rows[i].v[0] > rows[i - 1].v[0]))
            refuse(rows[i].place(0) + ": the " + what + " is not monotone: " + names[0] + " " + text_of(rows[i].v[0]) +
                   " is not above the row before (" + text_of(rows[i - 1].v[0]) + ")");
        for (std::size_t c = 1; c < names.size(); ++c)
            if (rising[c] && rows[i].v[c] < rows[i - 1].v[c])
                refuse(rows[i].place(c) + ": the " + what + " is not monotone: " + names[c] + " " + text_of(rows[i].v[c]) +
                       " at " + names[0] + " " + text_of(rows[i].v[0]) + " is below the row before (" +
                       text_of(rows[i - 1].v[c]) + ")");
    }
    for (const NumberRow& r : rows)
        for (std::size_t c = 1; c < names.size(); ++c)
            if (r.v[c] < 0) refuse(r.place(c) + ": the " + what + " has a negative " + names[c]);
}

double number(const Row& r, const std::string& key) {
    if (!r.has(key)) refuse(r.where() + ": this structure has no " + key);
    return r.num(key);
}

double positive(const Row& r, const std::string& key) {
    const double v = number(r, key);
    if (!(v > 0)) refuse(r.where(key) + ": " + key + " must be above 0");
    return v;
}

// `sections = "FILE.csv"`: one table with columns id, elevation, area,
// width, perimeter, the rows of each section together, in rising elevation.
void read_section_file(Reader& rd, const toml::table& doc, std::map<std::string, Section>& out) {
    const std::vector<std::string> names = {"elevation", "area", "width", "perimeter"};
    std::map<std::string, std::vector<NumberRow>> rows;
    std::vector<std::string> order;
    for (Row& c : rd.rows(doc, "sections")) {
        if (!c.has("id")) refuse(c.where() + ": a section row needs an id");
        const std::string id = c.id("id");
        if (!rows.count(id)) order.push_back(id);
        NumberRow nr;
        for (const auto& name : names) {
            if (!c.has(name)) refuse(c.where() + ": the section table has no " + name);
            nr.v.push_back(c.num(name));
            nr.at.push_back(c.where(name));
        }
        nr.where = c.where();
        rows[id].push_back(std::move(nr));
    }
    for (const std::string& id : order) {
        const auto& rs = rows[id];
        if (rs.size() < 2) refuse(rs.front().where + ": section \"" + id + "\" needs at least 2 rows");
        refuse_unless_monotone(rs, names, {true, true, false, true}, "section table of \"" + id + "\"");
        if (!(rs.back().v[2] > 0)) refuse(rs.back().where + ": the top row of a section table needs a width above 0");
        Section s;
        s.id = id;
        for (const NumberRow& nr : rs) {
            s.z.push_back(nr.v[0]);
            s.area.push_back(nr.v[1]);
            s.width.push_back(nr.v[2]);
            s.perimeter.push_back(nr.v[3]);
        }
        out[id] = std::move(s);
    }
}

}  // namespace

std::map<std::string, Section> read_sections(Reader& rd, const toml::table& doc) {
    std::map<std::string, Section> out;
    if (const toml::node* n = doc.get("sections"); n && n->is_string()) {
        read_section_file(rd, doc, out);
        return out;
    }
    for (Row& r : rd.rows(doc, "sections")) {
        Section s;
        if (!r.has("id")) refuse(r.where() + ": a section needs an id");
        s.id = r.id("id");
        if (out.count(s.id)) refuse(r.where("id") + ": the section ID \"" + s.id + "\" is given twice");
        if (r.has("table")) {
            const std::vector<std::string> names = {"elevation", "area", "width", "perimeter"};
            const auto rows = number_rows(rd, r, "table", names);
            if (rows.size() < 2) refuse(r.where("table") + ": a section table needs at least 2 rows");
            refuse_unless_monotone(rows, names, {true, true, false, true}, "section table of \"" + s.id + "\"");
            for (const NumberRow& nr : rows) {
                s.z.push_back(nr.v[0]);
                s.area.push_back(nr.v[1]);
                s.width.push_back(nr.v[2]);
                s.perimeter.push_back(nr.v[3]);
            }
            if (!(s.width.back() > 0)) refuse(rows.back().where + ": the top row of a section table needs a width above 0");
        } else if (r.has("trapezoid")) {
            const toml::table* t = r.t ? r.t->get("trapezoid")->as_table() : nullptr;
            if (!t) refuse(r.where("trapezoid") + ": trapezoid must be a table { bed, bottom, side, height }");
            Row tr;
            tr.file = r.file;
            tr.t = t;
            for (const char* key : {"bed", "bottom", "side"})
                if (!tr.has(key)) refuse(tr.where() + ": a trapezoid needs bed, bottom and side");
            const double bed = tr.num("bed"), b = tr.num("bottom"), m = tr.num("side");
            const double height = tr.num("height", 20.0);
            if (!(b >= 0) || !(m >= 0) || !(b > 0 || m > 0) || !(height > 0))
                refuse(tr.where() + ": a trapezoid needs bottom >= 0, side >= 0 (not both 0) and height > 0");
            // Tabulated in 400 layers, the area exact at each row.
            const int layers = 400;
            for (int i = 0; i <= layers; ++i) {
                const double y = height * i / layers;
                s.z.push_back(bed + y);
                s.area.push_back((b + m * y) * y);
                s.width.push_back(b + 2 * m * y);
                s.perimeter.push_back(b + 2 * y * std::sqrt(1 + m * m));
            }
        } else {
            refuse(r.where() + ": section \"" + s.id + "\" needs a table or a trapezoid");
        }
        out[s.id] = std::move(s);
    }
    return out;
}

Curve read_storage(Reader& rd, const Row& junction) {
    const std::vector<std::string> names = {"elevation", "area"};
    std::vector<NumberRow> rows;
    if (!junction.t && junction.cells.at("storage").find(':') != std::string::npos) {
        // A CSV cell of pairs "elevation:area elevation:area ...".
        for (const std::string& pair : junction.ids("storage")) {
            const std::size_t colon = pair.find(':');
            NumberRow nr;
            nr.v.resize(2);
            if (colon == std::string::npos || !text_number(pair.substr(0, colon), nr.v[0]) ||
                !text_number(pair.substr(colon + 1), nr.v[1]))
                refuse(junction.where("storage") + ": \"" + pair + "\" is not elevation:area");
            nr.where = junction.where("storage");
            rows.push_back(std::move(nr));
        }
    } else {
        rows = number_rows(rd, junction, "storage", names);
    }
    if (rows.size() < 2) refuse(junction.where("storage") + ": a storage table needs at least 2 rows");
    refuse_unless_monotone(rows, names, {true, false}, "storage table");
    Curve c;
    for (const NumberRow& nr : rows) {
        if (!(nr.v[1] > 0)) refuse(nr.where + ": a storage area must be above 0");
        c.x.push_back(nr.v[0]);
        c.y.push_back(nr.v[1]);
    }
    return c;
}

Structure read_structure(const Row& r, int from, int to, double bed) {
    Structure st;
    st.from = from;
    st.to = to;
    const std::string type = r.has("type") ? r.id("type") : "";
    st.one_way = r.has("one_way") && r.t && r.t->get("one_way")->value_or(false);
    auto schedule = [&](const std::string& value) {
        if (!r.has("schedule")) return;
        if (r.has("series")) refuse(r.where("series") + ": give a schedule or a series, not both");
        const toml::array* a = r.t ? r.t->get("schedule")->as_array() : nullptr;
        if (!a) refuse(r.where("schedule") + ": schedule must be a list of [hours, " + value + "]");
        double last = -std::numeric_limits<double>::infinity();
        for (const auto& e : *a) {
            const std::vector<double> p = numbers(&e, "schedule rows [hours, " + value + "]", r.file);
            if (p.size() != 2) refuse(line_of(r.file, &e) + ": a schedule row is [hours, " + value + "]");
            if (!(p[0] > last))
                refuse(line_of(r.file, &e) + ": the schedule's time " + text_of(p[0]) +
                       " h is not later than the row before (" + text_of(last) + " h); its times go backwards or repeat");
            if (p[1] < 0) refuse(line_of(r.file, &e) + ": a schedule's " + value + " must be 0 or more");
            last = p[0];
            st.schedule.x.push_back(p[0] * 3600.0);
            st.schedule.y.push_back(p[1]);
        }
        if (st.schedule.x.empty()) refuse(r.where("schedule") + ": the schedule has no rows");
    };
    if (type == "weir") {
        st.kind = Structure::Kind::Weir;
        st.crest = number(r, "crest");
        st.width = positive(r, "width");
        st.coefficient = r.num("coefficient", 1.0);
        st.exponent = r.num("submergence_exponent", 1.5);
        if (std::isfinite(bed) && st.crest < bed)
            refuse(r.where("crest") + ": the weir's crest (" + text_of(st.crest) + " m) is below the bed (" +
                   text_of(bed) + " m)");
    } else if (type == "gate") {
        st.kind = Structure::Kind::Gate;
        st.crest = number(r, "sill");
        st.width = positive(r, "width");
        st.opening = r.num("opening", 0);
        st.coefficient = r.num("coefficient", 0.6);
        st.weir_coefficient = r.num("weir_coefficient", 1.0);
        if (std::isfinite(bed) && st.crest < bed)
            refuse(r.where("sill") + ": the gate's sill (" + text_of(st.crest) + " m) is below the bed (" +
                   text_of(bed) + " m)");
        schedule("opening");
        if (!r.has("schedule") && !r.has("opening") && !r.has("series"))
            refuse(r.where() + ": a gate needs opening, schedule or series");
        if (r.has("rule")) {
            const std::string rule = r.id("rule");
            if (rule == "forward") st.rule = Structure::Rule::Forward;
            else if (rule == "reverse") st.rule = Structure::Rule::Reverse;
            else if (rule == "difference_below") {
                st.rule = Structure::Rule::DifferenceBelow;
                st.rule_limit = positive(r, "difference");
            } else
                refuse(r.where("rule") + ": rule \"" + rule + "\" is none of forward, reverse, difference_below");
        }
    } else if (type == "orifice") {
        st.kind = Structure::Kind::Orifice;
        st.crest = number(r, "invert");
        st.width = positive(r, "area");
        st.coefficient = r.num("coefficient", 1.0);
        if (std::isfinite(bed) && st.crest < bed)
            refuse(r.where("invert") + ": the orifice's invert (" + text_of(st.crest) + " m) is below the bed (" +
                   text_of(bed) + " m)");
    } else if (type == "culvert") {
        st.kind = Structure::Kind::Culvert;
        st.crest = number(r, "invert");
        st.diameter = positive(r, "diameter");
        st.length = positive(r, "length");
        st.manning = r.num("manning", 0.013);
        st.entrance = r.num("entrance_loss", 0.5);
        st.exit = r.num("exit_loss", 1.0);
        if (r.has("barrels")) {
            const double b = r.num("barrels");
            if (!(b >= 1 && b <= 1000 && b == std::floor(b))) refuse(r.where("barrels") + ": barrels must be a whole number from 1 to 1000");
            st.barrels = static_cast<int>(b);
        }
        if (r.has("flap") && r.t && r.t->get("flap")->value_or(false)) st.one_way = true;
        if (std::isfinite(bed) && st.crest < bed)
            refuse(r.where("invert") + ": the culvert's invert (" + text_of(st.crest) + " m) is below the bed (" +
                   text_of(bed) + " m)");
    } else if (type == "pump") {
        st.kind = Structure::Kind::Pump;
        st.flow = r.num("flow", 0);
        schedule("flow");
        if (!r.has("schedule") && !r.has("flow") && !r.has("series"))
            refuse(r.where() + ": a pump needs flow, schedule or series");
        st.stop_level = r.num("stop_level", -1e30);
        st.start_level = r.num("start_level", st.stop_level);
        if (st.start_level < st.stop_level) refuse(r.where("start_level") + ": start_level must not be below stop_level");
    } else {
        refuse(r.where("type") + ": structure type \"" + type + "\" is none of weir, gate, orifice, culvert, pump");
    }
    if (r.has("series") && st.kind != Structure::Kind::Gate && st.kind != Structure::Kind::Pump)
        refuse(r.where("series") + ": a series gives a gate's opening or a pump's flow; a " + type + " takes none");
    return st;
}

void check_structure_series(const Row& r, const Structure& st) {
    const SampledSeries& s = *st.series;
    const char* value = st.kind == Structure::Kind::Gate ? "opening" : "flow";
    for (std::size_t k = 0; k < s.v.size(); ++k)
        if (!(s.v[k] >= 0))
            refuse(r.where("series") + ": " + s.where + ", sample " + std::to_string(k + 1) + " (" +
                   text_of(s.t[k] / 3600.0) + " h): a " + (st.kind == Structure::Kind::Gate ? "gate's " : "pump's ") +
                   value + " must be 0 or more, not " + text_of(s.v[k]));
}

void read_wetting_drying(const std::string& file, const toml::table& run, LinkSet& k) {
    if (const toml::node* n = run.get("wetting_drying")) {
        auto v = n->value_exact<bool>();
        if (!v) refuse(line_of(file, n) + ": wetting_drying must be true or false");
        k.wetting_drying = *v;
    }
    k.dry_depth = num(run, "dry_depth", k.dry_depth, file);
    k.shallow_depth = num(run, "shallow_depth", std::max(k.shallow_depth, 2 * k.dry_depth), file);
    k.wet_depth = num(run, "wet_depth", std::max(k.wet_depth, 1.5 * k.shallow_depth), file);
    if (!(k.dry_depth > 0) || !(k.shallow_depth > k.dry_depth) || !(k.wet_depth > k.shallow_depth))
        refuse(line_of(file, &run) + ": wetting and drying needs 0 < dry_depth < shallow_depth < wet_depth");
}

}  // namespace rivnet::model_rows

// Reading a quality scenario, QUALITY.toml: the constituents, the scheme,
// the dispersion, the sea boundaries, the inflows' concentrations, the
// initial state and the outputs. Every refusal names the file and the line.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "engine/stop.h"
#include "records/series.h"
#include "transport/transport.h"

namespace rivnet::transport {

namespace fs = std::filesystem;

struct SeriesRef {
    std::shared_ptr<SampledSeries> s;
};

double Value::series_at(double seconds) const { return static_cast<double>(series->s->at(seconds)); }

namespace {

[[noreturn]] void refuse(const std::string& message) { stop_run(Exit::InputError, "rivnet: " + message); }

std::string at_line(const std::string& file, const toml::node* n) {
    if (n && n->source().begin.line > 0) return file + ", line " + std::to_string(n->source().begin.line);
    return file;
}

struct Reader {
    std::string file, base;
    int nj = 0, nc = 0;
    int (*junction_of)(const void*, const std::string&) = nullptr;
    const void* ctx = nullptr;
    SeriesFiles files;

    std::string where(const toml::node* n) const { return at_line(file, n); }
    std::string path_of(const std::string& name) const {
        return fs::path(name).is_absolute() ? name : (fs::path(base) / name).string();
    }

    void only(const toml::table& t, const std::set<std::string>& known, const std::string& what) const {
        for (const auto& [k, v] : t) {
            if (known.count(std::string(k.str()))) continue;
            std::string list;
            for (const auto& s : known) list += (list.empty() ? "" : ", ") + s;
            refuse(where(&v) + ": \"" + std::string(k.str()) + "\" is not a key of " + what + " (" + list + ")");
        }
    }
    double number(const toml::node* n, const std::string& key) const {
        if (auto v = n->value<double>(); v && std::isfinite(*v)) return *v;
        refuse(where(n) + ": " + key + " must be a number");
    }
    double number(const toml::table& t, const std::string& key, double dflt) const {
        const toml::node* n = t.get(key);
        return n ? number(n, key) : dflt;
    }
    std::string text(const toml::table& t, const std::string& key, const std::string& dflt) const {
        const toml::node* n = t.get(key);
        if (!n) return dflt;
        if (auto s = n->value_exact<std::string>()) return *s;
        refuse(where(n) + ": " + key + " must be a string");
    }
    const toml::table& table(const toml::table& t, const std::string& key) const {
        static const toml::table empty;
        const toml::node* n = t.get(key);
        if (!n) return empty;
        if (const toml::table* s = n->as_table()) return *s;
        refuse(where(n) + ": " + key + " must be a table");
    }
    std::vector<const toml::table*> tables(const toml::table& t, const std::string& key) const {
        std::vector<const toml::table*> out;
        const toml::node* n = t.get(key);
        if (!n) return out;
        const toml::array* a = n->as_array();
        if (!a) refuse(where(n) + ": " + key + " must be a list of tables ([[" + key + "]])");
        for (const auto& e : *a) {
            if (const toml::table* s = e.as_table()) out.push_back(s);
            else refuse(where(&e) + ": each entry of " + key + " must be a table");
        }
        return out;
    }
    int junction(const toml::table& t, const std::string& what) const {
        const toml::node* n = t.get("junction");
        if (!n) refuse(where(&t) + ": " + what + " names no junction");
        int j = 0;
        if (auto i = n->value_exact<int64_t>()) {
            j = *i >= 1 && *i <= nj ? static_cast<int>(*i) : -1;
            if (j < 0)
                refuse(where(n) + ": junction " + std::to_string(*i) + " is not in the network (junctions 1 to " +
                       std::to_string(nj) + ")");
        } else if (auto s = n->value_exact<std::string>()) {
            // An ID (a string) means a model's junction, never a number.
            if (!junction_of)
                refuse(where(n) + ": the junction \"" + *s + "\" is an ID; without the model description " +
                       "(--model MODEL.toml) junctions are numbers, 1 to " + std::to_string(nj));
            j = junction_of(ctx, *s);
            if (j <= 0) refuse(where(n) + ": the junction \"" + *s + "\" is not in the model");
        } else {
            refuse(where(n) + ": junction must be a number or an ID");
        }
        return j;
    }
    // A concentration: a number, or a series { file, column, time, time_unit, scale, outside }.
    Value value(const toml::node* n, const std::string& key) {
        Value v;
        v.where = where(n);
        if (auto d = n->value<double>()) {
            if (!std::isfinite(*d)) refuse(v.where + ": " + key + " must be a finite number");
            v.constant = static_cast<float>(*d);
            return v;
        }
        const toml::table* s = n->as_table();
        if (!s) refuse(v.where + ": " + key + " must be a number or a series { file = ..., column = ... }");
        only(*s, {"file", "column", "time", "time_unit", "scale", "outside"}, "a series");
        auto f = (*s)["file"].value<std::string>();
        if (!f) refuse(v.where + ": the series names no file");
        auto col = (*s)["column"].value<std::string>();
        if (!col) refuse(v.where + ": the series names no column");
        TimeAxis axis;
        axis.column = text(*s, "time", "time");
        axis.unit = text(*s, "time_unit", "h");
        if (axis.unit != "s" && axis.unit != "min" && axis.unit != "h" && axis.unit != "d")
            refuse(v.where + ": time_unit \"" + axis.unit + "\" is none of s, min, h, d");
        const std::string outside = text(*s, "outside", "refuse");
        if (outside != "hold" && outside != "refuse") refuse(v.where + ": outside must be \"hold\" or \"refuse\"");
        v.series = std::make_shared<SeriesRef>();
        v.series->s = files.get(path_of(*f), *col, axis, outside == "hold", number(*s, "scale", 1.0), v.where);
        return v;
    }
};

// What a kind of constituent sets unless the user says otherwise.
struct Kind {
    const char* name;
    const char* units;
    const char* standard_name;
    const char* long_name;
    double growth;
};
constexpr Kind KINDS[] = {
    {"salinity", "1e-3", "sea_water_salinity", "salinity", 0},
    {"conductivity", "uS cm-1", "", "specific electrical conductance", 0},
    {"tracer", "1", "", "conservative tracer", 0},
    {"decaying", "1", "", "tracer with first-order decay", 0},
    {"age", "days", "", "age of the water since it entered through a boundary or an inflow", 1},
};

}  // namespace

Scenario read_scenario(const std::string& path, int nj, int nc,
                       int (*junction_of)(const void*, const std::string&), const void* ctx) {
    Reader rd;
    rd.file = path;
    rd.base = fs::path(path).parent_path().string();
    if (rd.base.empty()) rd.base = ".";
    rd.nj = nj;
    rd.nc = nc;
    rd.junction_of = junction_of;
    rd.ctx = ctx;
    if (!fs::is_regular_file(path)) refuse("the quality scenario " + path + " does not exist or is not a file");
    toml::table doc;
    try {
        doc = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        refuse(path + ", line " + std::to_string(e.source().begin.line) + ", column " +
               std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
    }
    Scenario sc;
    sc.path = path;
    rd.only(doc, {"title", "scheme", "temperature", "dispersion", "constituents", "sea", "inflows", "initial", "output"},
            "the quality scenario");
    sc.title = rd.text(doc, "title", "");
    const std::string scheme = rd.text(doc, "scheme", "upwind");
    if (scheme == "upwind") sc.scheme = Scheme::Upwind;
    else if (scheme == "limited") sc.scheme = Scheme::Limited;
    else refuse(rd.where(doc.get("scheme")) + ": scheme \"" + scheme + "\" is neither \"upwind\" nor \"limited\"");
    // The temperature: a constant, or a series as the concentrations' are.
    if (const toml::node* tn = doc.get("temperature")) {
        if (tn->as_table()) sc.temperature_series = rd.value(tn, "temperature");
        else sc.temperature = rd.number(tn, "temperature");
    }

    // Constituents.
    std::set<std::string> names;
    for (const toml::table* t : rd.tables(doc, "constituents")) {
        rd.only(*t, {"name", "kind", "units", "standard_name", "long_name", "initial", "inflow", "decay", "theta", "growth"},
                "a constituent");
        Constituent c;
        c.where = rd.where(t);
        c.name = rd.text(*t, "name", "");
        if (c.name.empty()) refuse(c.where + ": the constituent has no name");
        if (c.name == "junction")
            refuse(rd.where(t->get("name")) + ": \"junction\" cannot name a constituent (it names the junction of a boundary)");
        // The name names the constituent's CSV files and NetCDF variables:
        // no folder, nothing outside the file's name.
        if (c.name == "." || c.name == ".." ||
            std::any_of(c.name.begin(), c.name.end(), [](char ch) {
                return ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 32 || ch == 127;
            }))
            refuse(rd.where(t->get("name")) + ": the constituent's name \"" + c.name +
                   "\" names files of its own (NAME.csv): it cannot hold a / or \\ or a control character");
        if (!names.insert(c.name).second) refuse(rd.where(t->get("name")) + ": the constituent \"" + c.name + "\" is given twice");
        const std::string kind = rd.text(*t, "kind", c.name == "salinity" || c.name == "age" ? c.name : "tracer");
        const Kind* k = nullptr;
        for (const Kind& kk : KINDS)
            if (kind == kk.name) k = &kk;
        if (!k)
            refuse(rd.where(t->get("kind")) + ": kind \"" + kind +
                   "\" is none of salinity, conductivity, tracer, decaying, age");
        c.units = rd.text(*t, "units", k->units);
        c.standard_name = rd.text(*t, "standard_name", k->standard_name);
        c.long_name = rd.text(*t, "long_name", k->long_name);
        c.initial = static_cast<float>(rd.number(*t, "initial", 0.0));
        c.inflow = static_cast<float>(rd.number(*t, "inflow", 0.0));
        c.decay_per_day = rd.number(*t, "decay", 0.0);
        c.theta = rd.number(*t, "theta", 1.0);
        if (!(c.theta > 0)) refuse(rd.where(t->get("theta")) + ": theta must be greater than 0");
        c.growth_per_day = rd.number(*t, "growth", k->growth);
        if (kind != "decaying" && c.decay_per_day != 0)
            refuse(rd.where(t->get("decay")) + ": a " + kind + " constituent does not decay; give kind = \"decaying\"");
        sc.constituents.push_back(std::move(c));
    }
    if (sc.constituents.empty()) refuse(path + ": the scenario names no constituent ([[constituents]] name = ...)");
    auto index_of = [&](const std::string& name) {
        for (std::size_t i = 0; i < sc.constituents.size(); ++i)
            if (sc.constituents[i].name == name) return static_cast<int>(i);
        return -1;
    };
    auto names_list = [&] {
        std::string l;
        for (const auto& c : sc.constituents) l += (l.empty() ? "" : ", ") + c.name;
        return l;
    };
    // The per-constituent values of a boundary or an inflow.
    auto concentrations = [&](const toml::table& t, const std::string& what, bool inflow) {
        std::vector<Value> v(sc.constituents.size());
        for (std::size_t k = 0; k < v.size(); ++k) v[k].constant = inflow ? sc.constituents[k].inflow : 0.0f;
        for (const auto& [key, node] : t) {
            const std::string name(key.str());
            if (name == "junction") continue;
            const int k = index_of(name);
            if (k < 0)
                refuse(rd.where(&node) + ": \"" + name + "\" is not a constituent of this scenario (" + names_list() +
                       "), in " + what);
            v[k] = rd.value(&node, name);
        }
        return v;
    };

    // Dispersion.
    const toml::table& disp = rd.table(doc, "dispersion");
    rd.only(disp, {"default", "channels"}, "[dispersion]");
    sc.dispersion = rd.number(disp, "default", 0.0);
    if (sc.dispersion < 0) refuse(rd.where(disp.get("default")) + ": the dispersion coefficient must not be negative");
    sc.dispersion_at.assign(nc + 1, -1.0);
    for (const toml::table* t : rd.tables(disp, "channels")) {
        rd.only(*t, {"channel", "coefficient"}, "a channel's dispersion");
        const toml::node* cn = t->get("channel");
        auto ch = cn ? cn->value_exact<int64_t>() : std::nullopt;
        if (!ch) refuse(rd.where(t) + ": the dispersion entry names no channel (a number)");
        if (*ch < 1 || *ch > nc)
            refuse(rd.where(cn) + ": channel " + std::to_string(*ch) + " is not in the network (channels 1 to " +
                   std::to_string(nc) + ")");
        const toml::node* vn = t->get("coefficient");
        if (!vn) refuse(rd.where(t) + ": the dispersion entry gives no coefficient");
        const double d = rd.number(vn, "coefficient");
        if (d < 0) refuse(rd.where(vn) + ": the dispersion coefficient must not be negative");
        sc.dispersion_at[*ch] = d;
    }

    // Boundaries and inflows.
    std::set<int> seen;
    for (const toml::table* t : rd.tables(doc, "sea")) {
        SeaBoundary b;
        b.where = rd.where(t);
        b.junction = rd.junction(*t, "a sea boundary");
        if (!seen.insert(b.junction).second)
            refuse(b.where + ": junction " + std::to_string(b.junction) + " is a sea boundary twice");
        b.concentration = concentrations(*t, "a sea boundary", false);
        sc.sea.push_back(std::move(b));
    }
    std::set<int> inflow_seen;
    for (const toml::table* t : rd.tables(doc, "inflows")) {
        Inflow f;
        f.where = rd.where(t);
        f.junction = rd.junction(*t, "an inflow");
        if (seen.count(f.junction))
            refuse(f.where + ": junction " + std::to_string(f.junction) + " is a sea boundary; an inflow there carries nothing");
        if (!inflow_seen.insert(f.junction).second)
            refuse(f.where + ": junction " + std::to_string(f.junction) + " has two inflow concentrations");
        f.concentration = concentrations(*t, "an inflow", true);
        sc.inflows.push_back(std::move(f));
    }

    // Initial concentrations: a CSV of junction and one column per constituent.
    const toml::table& init = rd.table(doc, "initial");
    rd.only(init, {"file", "from"}, "[initial]");
    if (const toml::node* fn = init.get("from")) {
        // The end of a previous quality run (its NAME.QSTATE).
        if (init.get("file"))
            refuse(rd.where(fn) + ": [initial] takes either from (a previous run's state) or file, not both");
        sc.carried = read_state(rd.path_of(rd.text(init, "from", "")), rd.where(fn), nj, sc.constituents);
    }
    if (const toml::node* fn = init.get("file")) {
        const std::string f = rd.path_of(rd.text(init, "file", ""));
        sc.initial_file = f;
        std::FILE* in = std::fopen(f.c_str(), "rb");
        if (!in) refuse(rd.where(fn) + ": the file " + f + " does not exist or cannot be read");
        std::string textv;
        char buf[65536];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;) textv.append(buf, got);
        std::fclose(in);
        std::vector<std::string> header;
        std::vector<int> column_of;   // constituent of each column, -1 junction
        std::vector<char> given(nj + 1, 0);
        for (auto& c : sc.constituents) c.initial_at.assign(nj + 1, c.initial);
        int row = 0;
        std::size_t pos = 0;
        while (pos < textv.size()) {
            std::size_t end = textv.find('\n', pos);
            if (end == std::string::npos) end = textv.size();
            std::string line = textv.substr(pos, end - pos);
            pos = end + 1;
            ++row;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cells(1);
            for (char ch : line) {
                if (ch == ',') cells.emplace_back();
                else if (ch != ' ') cells.back() += ch;
            }
            const std::string at = f + ", row " + std::to_string(row);
            if (header.empty()) {
                header = cells;
                for (const auto& h : header) {
                    if (h == "junction") column_of.push_back(-1);
                    else if (index_of(h) >= 0) column_of.push_back(index_of(h));
                    else refuse(at + ": \"" + h + "\" is not a constituent of this scenario (" + names_list() + ")");
                }
                if (std::find(column_of.begin(), column_of.end(), -1) == column_of.end())
                    refuse(at + ": the file has no column \"junction\"");
                continue;
            }
            if (cells.size() != header.size()) refuse(at + ": " + std::to_string(cells.size()) + " cells where the header has " + std::to_string(header.size()));
            int j = 0;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (column_of[c] != -1) continue;
                auto r = std::from_chars(cells[c].data(), cells[c].data() + cells[c].size(), j);
                if (r.ec != std::errc() || r.ptr != cells[c].data() + cells[c].size() || j < 1 || j > nj)
                    refuse(at + ", column " + std::to_string(c + 1) + " (junction): \"" + cells[c] +
                           "\" is not a junction of the network (1 to " + std::to_string(nj) + ")");
            }
            given[j] = 1;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (column_of[c] < 0) continue;
                double v = 0;
                auto r = std::from_chars(cells[c].data(), cells[c].data() + cells[c].size(), v);
                if (r.ec != std::errc() || r.ptr != cells[c].data() + cells[c].size() || !std::isfinite(v))
                    refuse(at + ", column " + std::to_string(c + 1) + " (" + header[c] + "): \"" + cells[c] + "\" is not a number");
                sc.constituents[column_of[c]].initial_at[j] = static_cast<float>(v);
            }
        }
    }

    const toml::table& out = rd.table(doc, "output");
    rd.only(out, {"every", "netcdf", "csv"}, "[output]");
    if (const toml::node* e = out.get("every")) {
        auto v = e->value_exact<int64_t>();
        if (!v || *v < 1 || *v > 1000000) refuse(rd.where(e) + ": every must be a whole number of quality steps, 1 or more");
        sc.record_every = static_cast<int>(*v);
    }
    sc.netcdf = rd.text(out, "netcdf", "");
    sc.csv_dir = rd.text(out, "csv", "");
    return sc;
}

void check_series_span(const Scenario& sc, double t0, double t1) {
    auto check = [&](const Value& v) {
        if (!v.series || v.series->s->hold || v.series->s->t.empty()) return;
        const SampledSeries& s = *v.series->s;
        const double first = s.t.front(), last = s.t.back();
        char span[160];
        if (first > t0 || last < t1) {
            std::snprintf(span, sizeof span, "runs from %.6g h to %.6g h; the quality run needs %.6g h to %.6g h",
                          first / 3600, last / 3600, t0 / 3600, t1 / 3600);
            refuse(v.where + ": the series (" + s.where + ") " + span +
                   " (outside = \"hold\" keeps its end values)");
        }
    };
    for (const auto& b : sc.sea)
        for (const auto& v : b.concentration) check(v);
    for (const auto& f : sc.inflows)
        for (const auto& v : f.concentration) check(v);
    check(sc.temperature_series);
}

}  // namespace rivnet::transport

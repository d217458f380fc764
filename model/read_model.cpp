// Reading a model description: TOML (and CSV tables) into the card images
// of the deck's part and the ModelRun of the rest.
//
// The deck's part follows the cards of docs/deck-format.md in deck order:
// title, [run], [output], [summary], [network], [flows], the deck's forms of
// [[boundaries]] and [wind]. The model adds: IDs and names of junctions and
// channels, a channel's bed level instead of its depth, [initial] heads,
// boundaries of a level, a series or tidal constituents, [[inflows]] and
// [[withdrawals]] (constants or series) and [[stations]]. The steps of the
// reading are ModelReading's (model/model_reading.h); here are their order,
// the file's top level and the lookups every step shares.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "engine/stop.h"
#include "model/model.h"
#include "model/model_reading.h"

namespace rivnet {

namespace fs = std::filesystem;
using namespace model_rows;

namespace model_reading {

namespace {

// The file parsed (a TOML syntax error refused with its line and column).
Reader opened(const std::string& path) {
    Reader rd;
    rd.file = path;
    rd.base = fs::path(path).parent_path().string();
    if (rd.base.empty()) rd.base = ".";
    try {
        rd.doc = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        refuse(path + ", line " + std::to_string(e.source().begin.line) + ", column " +
               std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
    }
    return rd;
}

// [run], once every top-level key is known and [run] is there.
const toml::table& run_table(const toml::table& doc, const std::string& F) {
    static const std::set<std::string> known = {"title", "run", "output", "summary", "network", "flows", "boundaries",
                                                "wind", "headers", "initial", "inflows", "withdrawals", "stations",
                                                "structures", "sections"};
    for (const auto& [k, v] : doc)
        if (!known.count(std::string(k.str())))
            refuse(line_of(F, &v) + ": unknown table or key \"" + std::string(k.str()) +
                   "\" (known: boundaries, flows, headers, initial, inflows, network, output, run, sections, "
                   "stations, structures, summary, title, wind, withdrawals)");
    if (!doc.contains("run")) refuse(F + ": [run] is missing");
    return sub(doc, "run", F);
}

}  // namespace

ModelReading::ModelReading(const std::string& path, ModelRun& model)
    : rd(opened(path)), m(model), doc(rd.doc), F(rd.file), run(run_table(doc, F)), net(sub(doc, "network", F)) {
    m.path = path;
    if (auto d = run["reference_date"].value<std::string>()) {
        m.reference_date = *d;
        if (!parse_iso_date(*d, rd.axis.reference_days))
            refuse(line_of(F, run.get("reference_date")) + ": reference_date \"" + *d + "\" is not a date (YYYY-MM-DD)");
        rd.axis.have_reference = true;
    }
    if (auto c = net["crs"].value<std::string>()) m.crs = *c;
    // A key written after [network] belongs to it: a table of stations or
    // inflows put there would otherwise be left out without a word.
    for (const auto& [k, v] : net)
        if (k.str() != "crs" && k.str() != "junctions" && k.str() != "channels")
            refuse(line_of(F, &v) + ": unknown key \"" + std::string(k.str()) +
                   "\" in [network] (known: channels, crs, junctions); a key after [network] belongs to it: "
                   "put it before the first table, or in a table of its own");
    jcunit = static_cast<long long>(num(run, "restart_unit", 0, F));
    restart = jcunit != 0 && jcunit != 5;
}

int ModelReading::junction_index(const std::string& id, const std::string& where) const {
    auto it = jpos.find(id);
    if (it == jpos.end()) refuse(where + ": there is no junction with the ID \"" + id + "\"");
    return it->second;
}

int ModelReading::jnum(const std::string& id, const std::string& where) const {
    if (restart) {
        double v = 0;
        if (!text_number(id, v) || v < 1 || v > nj) refuse(where + ": there is no junction " + id);
        return static_cast<int>(v);
    }
    return junctions[static_cast<std::size_t>(junction_index(id, where))].number;
}

int ModelReading::cnum(const std::string& id, const std::string& where) const {
    auto it = cpos.find(id);
    if (it == cpos.end()) refuse(where + ": there is no channel with the ID \"" + id + "\"");
    return it->second + 1;
}

double ModelReading::head_real(int j) const {
    return static_cast<double>(static_cast<float>(head0[static_cast<std::size_t>(j)].value_or(0)));
}

void ModelReading::section_now(std::size_t n, double& a, double& w, double& p) const {
    const Channel& c = channels[n];
    double level = (head_real(c.from) + head_real(c.to)) / 2.0;
    if (links->wetting_drying) level = std::max(level, section_of[n]->bed() + links->dry_depth);
    section_of[n]->at(level, a, w, p);
}

std::shared_ptr<SampledSeries> ModelReading::series_of(const Row& r, const std::string& key, double scale,
                                                       const char* value_key, bool scaled) {
    const toml::node* n = r.t ? r.t->get(key) : nullptr;
    const toml::table* s = n ? n->as_table() : nullptr;
    if (!s) refuse(r.where(key) + ": " + key + " must be a table { file = ..., column = ... }");
    const std::string sw = line_of(F, n);
    auto file = (*s)["file"].value<std::string>();
    if (!file) refuse(sw + ": the series names no file");
    const bool netcdf = file->size() > 3 && file->substr(file->size() - 3) == ".nc";
    auto column = (*s)[value_key ? value_key : netcdf && s->contains("variable") ? "variable" : "column"].value<std::string>();
    if (!column)
        refuse(sw + (value_key ? std::string(": the series names no ") + value_key + " (its column or variable)"
                     : netcdf  ? ": the series names no variable"
                               : ": the series names no column"));
    if (netcdf) {
        const std::string outside = (*s)["outside"].value_or(std::string("refuse"));
        if (outside != "hold" && outside != "refuse") refuse(sw + ": outside must be \"hold\" or \"refuse\"");
        return rd.files.get_netcdf(rd.path_of(*file), *column, (*s)["at"].value_or(std::string()), rd.axis,
                                   outside == "hold", scaled ? scale * num(*s, "scale", 1.0, F) : 1.0, sw);
    }
    TimeAxis axis = rd.axis;
    axis.column = (*s)["time"].value_or(std::string("time"));
    axis.unit = (*s)["time_unit"].value_or(std::string("h"));
    if (axis.unit != "s" && axis.unit != "min" && axis.unit != "h" && axis.unit != "d" && axis.unit != "date")
        refuse(sw + ": time_unit \"" + axis.unit + "\" is none of s, min, h, d, date");
    if (axis.unit == "date" && !axis.have_reference)
        refuse(sw + ": a series with dates needs [run] reference_date (the date of day 1, 00:00)");
    const std::string outside = (*s)["outside"].value_or(std::string("refuse"));
    if (outside != "hold" && outside != "refuse") refuse(sw + ": outside must be \"hold\" or \"refuse\"");
    return rd.files.get(rd.path_of(*file), *column, axis, outside == "hold",
                        scaled ? scale * num(*s, "scale", 1.0, F) : 1.0, sw);
}

}  // namespace model_reading

bool is_model_path(const std::string& path) { return path.size() > 5 && path.ends_with(".toml"); }

int ModelRun::junction_of(const std::string& id) const {
    for (std::size_t j = 1; j < junction_id.size(); ++j)
        if (junction_id[j] == id) return static_cast<int>(j);
    return 0;
}

std::string read_model(const std::string& path, ModelRun& m) {
    model_reading::ModelReading r(path, m);
    r.read_junctions_and_channels();
    r.read_boundary_junctions();
    r.number_the_network();
    r.read_initial_heads();
    r.read_sections_and_storage();
    r.write_deck_part();
    r.read_model_forcing();
    r.assemble_links();
    m.card_fields = std::move(r.k.fields);
    return r.k.text;
}

}  // namespace rivnet

// Reading a model description: TOML (and CSV tables) into the card images
// of the deck's part and the ModelRun of the rest.
//
// The deck's part follows the cards of docs/deck-format.md in deck order:
// title, [run], [output], [summary], [network], [flows], the deck's forms of
// [[boundaries]] and [wind]. The model adds: IDs and names of junctions and
// channels, a channel's bed level instead of its depth, [initial] heads,
// boundaries of a level, a series or tidal constituents, [[inflows]] and
// [[withdrawals]] (constants or series) and [[stations]].
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <charconv>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <limits>
#include <optional>
#include <set>

#include "engine/stop.h"
#include "model/cards.h"
#include "model/initial_from.h"
#include "model/model.h"
#include "model/tide.h"
#include "model/rows.h"
#include "model/read_links.h"
#include "structures/links.h"

namespace rivnet {

namespace fs = std::filesystem;
using namespace model_cards;
using namespace model_rows;

namespace {

// The card writer: fields that do not fit name the value's place.
struct Cards {
    std::string text;
    std::string line;
    std::vector<std::vector<ModelRun::CardField>> fields;   // per card line: where each field came from
    std::vector<ModelRun::CardField> line_fields;
    void place(int w, const std::string& where) {
        const int c = static_cast<int>(line.size());
        line_fields.push_back({c + 1, c + w, where});
    }
    void I(int w, long long v, const std::string& where) {
        std::string f;
        if (!ifld(w, v, f)) refuse(where + ": " + std::to_string(v) + " does not fit the deck's " + std::to_string(w) + "-column field");
        place(w, where);
        line += f;
    }
    void F(int w, double v, const std::string& where) {
        std::string f;
        if (!ffld(w, v, f)) refuse(where + ": " + std::to_string(v) + " does not fit the deck's " + std::to_string(w) + "-column field");
        place(w, where);
        line += f;
    }
    void blank(int w) { line += std::string(static_cast<std::size_t>(w), ' '); }
    void when(const std::vector<double>& t, const std::string& where) {
        if (t.size() != 3) refuse(where + ": a time is [day, hour, minute]");
        F(5, t[0], where);
        line += ' ';
        I(2, static_cast<long long>(t[1]), where);
        I(2, static_cast<long long>(t[2]), where);
    }
    void end() {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\r\n";
        line.clear();
        fields.push_back(std::move(line_fields));
        line_fields.clear();
    }
    void card(const std::string& s) {
        line = s;
        end();
    }
};

struct Junction {
    std::string id, name;
    Row row;
    int number = 0;          // internal
};

struct Channel {
    std::string id, name;
    Row row;
    int from = 0, to = 0;    // internal junction numbers
    bool structure = false;  // a [[structures]] entry: a link whose flow follows its law
};

double standard_or_given_speed(const Row& c) {
    const std::string name = c.has("name") ? c.id("name") : "";
    if (c.has("speed")) return c.num("speed");
    const double s = constituent_speed(name);
    if (s > 0) return s;
    refuse(c.where("name") + ": the constituent \"" + name +
           "\" has no standard speed known to the program; give its speed (degrees per hour)");
}

// A key of `table` (the model's [name]) that is none of `known`.
void refuse_unknown_keys(const toml::table& table, const std::string& name, const std::vector<std::string>& known,
                         const std::string& F) {
    for (const auto& [k, v] : table) {
        if (std::find(known.begin(), known.end(), std::string(k.str())) != known.end()) continue;
        std::string list;
        for (const auto& n : known) list += (list.empty() ? "" : ", ") + n;
        refuse(line_of(F, &v) + ": unknown key \"" + std::string(k.str()) + "\" in [" + name + "] (known: " + list + ")");
    }
}

// [initial] from = "RUN.nc" (time = hours or a date, or cycle = N) or a
// restart deck: every junction's head from that state, in place of the
// heads given otherwise.
void initial_from(const Reader& rd, const toml::table& init, ModelRun& m, const std::vector<Channel>& channels,
                  std::vector<std::optional<double>>& head0) {
    const std::string& F = rd.file;
    InitialFrom from;
    const toml::node* f = init.get("from");
    from.where = line_of(F, f);
    auto name = f->value<std::string>();
    if (!name) refuse(from.where + ": from must name a file (a run's NetCDF file, or a restart deck)");
    for (const char* other : {"level", "heads"})
        if (init.contains(other))
            refuse(line_of(F, init.get(other)) + ": [initial] takes its heads from " + *name + "; " + other +
                   " cannot be given too");
    from.path = rd.path_of(*name);
    from.reference_days = rd.axis.have_reference ? rd.axis.reference_days : 10957.0;   // 2000-01-01
    if (init.contains("time") && init.contains("cycle"))
        refuse(line_of(F, init.get("cycle")) + ": give the time or the cycle of the state, not both");
    if (const toml::node* t = init.get("time")) {
        from.time_where = line_of(F, t);
        if (auto d = t->value_exact<std::string>()) {
            double days = 0;
            if (!parse_iso_date(*d, days)) refuse(from.time_where + ": time "" + *d + "" is neither hours nor a date");
            from.time = (days - from.reference_days) * 86400.0;
            from.time_text = *d;
        } else if (auto h = t->value<double>()) {
            from.time = *h * 3600.0;
            char b[48];
            std::snprintf(b, sizeof b, "%.6g h", *h);
            from.time_text = b;
        } else {
            refuse(from.time_where + ": time must be hours from day 1, 00:00, or a date");
        }
    } else if (const toml::node* c = init.get("cycle")) {
        from.time_where = line_of(F, c);
        auto n = c->value_exact<int64_t>();
        if (!n) refuse(from.time_where + ": cycle must be a whole number");
        from.cycle = static_cast<long>(*n);
        from.time_text = std::to_string(*n);
    }
    std::vector<std::pair<int, int>> ends(channels.size() + 1);
    for (std::size_t n = 0; n < channels.size(); ++n) ends[n + 1] = {channels[n].from, channels[n].to};
    const std::vector<double> h = heads_from_state(from, m, ends);
    for (std::size_t j = 1; j < h.size() && j < head0.size(); ++j) head0[j] = h[j];
}

// [wind] series = { file, speed, direction, ... }: the speed (m/s, times
// `scale`) and the direction (degrees) in place of the deck's wind table;
// their times must stay apart as the 32-bit seconds the wind is taken in.
template <class SeriesOf>
void read_wind_series(ModelRun& m, const toml::table& wind, SeriesOf& series_of, const std::string& F) {
    Row w;
    w.file = F;
    w.t = &wind;
    m.wind_speed = series_of(w, "series", 1.0, "speed");
    m.wind_direction = series_of(w, "series", 1.0, "direction", false);
    for (const auto& s : {m.wind_speed, m.wind_direction})
        for (std::size_t k = 1; k < s->t.size(); ++k)
            if (!(static_cast<float>(s->t[k]) > static_cast<float>(s->t[k - 1])))
                refuse(w.where("series") + ": " + s->where + ": samples " + std::to_string(k) + " and " +
                       std::to_string(k + 1) + " fall at the same time in the wind's 32-bit seconds");
}

}  // namespace

bool is_model_path(const std::string& path) { return path.size() > 5 && path.ends_with(".toml"); }

int ModelRun::junction_of(const std::string& id) const {
    for (std::size_t j = 1; j < junction_id.size(); ++j)
        if (junction_id[j] == id) return static_cast<int>(j);
    return 0;
}

std::string read_model(const std::string& path, ModelRun& m) {
    Reader rd;
    rd.file = path;
    rd.base = fs::path(path).parent_path().string();
    if (rd.base.empty()) rd.base = ".";
    m.path = path;
    try {
        rd.doc = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        refuse(path + ", line " + std::to_string(e.source().begin.line) + ", column " +
               std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
    }
    const toml::table& doc = rd.doc;
    const std::string& F = rd.file;
    static const std::set<std::string> known = {"title", "run", "output", "summary", "network", "flows", "boundaries",
                                                "wind", "headers", "initial", "inflows", "withdrawals", "stations",
                                                "structures", "sections"};
    for (const auto& [k, v] : doc)
        if (!known.count(std::string(k.str())))
            refuse(line_of(F, &v) + ": unknown table or key \"" + std::string(k.str()) +
                   "\" (known: boundaries, flows, headers, initial, inflows, network, output, run, sections, "
                   "stations, structures, summary, title, wind, withdrawals)");
    if (!doc.contains("run")) refuse(F + ": [run] is missing");
    const toml::table& run = sub(doc, "run", F);
    const toml::table& net = sub(doc, "network", F);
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

    // ---- Junctions and channels, with their IDs --------------------------
    const long long jcunit = static_cast<long long>(num(run, "restart_unit", 0, F));
    const bool restart = jcunit != 0 && jcunit != 5;
    std::vector<Junction> junctions;
    std::map<std::string, int> jpos;   // ID -> index in file order
    for (Row& r : rd.rows(net, "junctions")) {
        Junction j;
        j.id = r.has("id") ? r.id("id") : r.has("number") ? r.id("number") : r.has("junction") ? r.id("junction")
                                                                          : std::to_string(junctions.size() + 1);
        j.name = r.has("name") ? r.id("name") : "";
        if (jpos.count(j.id))
            refuse(r.where() + ": the junction ID \"" + j.id + "\" is given twice (first at " +
                   junctions[static_cast<std::size_t>(jpos[j.id])].row.where() + ")");
        jpos[j.id] = static_cast<int>(junctions.size());
        j.row = std::move(r);
        junctions.push_back(std::move(j));
    }
    std::vector<Channel> channels;
    std::map<std::string, int> cpos;
    for (Row& r : rd.rows(net, "channels")) {
        Channel c;
        c.id = r.has("id") ? r.id("id") : r.has("number") ? r.id("number") : std::to_string(channels.size() + 1);
        c.name = r.has("name") ? r.id("name") : "";
        if (cpos.count(c.id))
            refuse(r.where() + ": the channel ID \"" + c.id + "\" is given twice (first at " +
                   channels[static_cast<std::size_t>(cpos[c.id])].row.where() + ")");
        cpos[c.id] = static_cast<int>(channels.size());
        c.row = std::move(r);
        channels.push_back(std::move(c));
    }
    // Structures are links after the channels, in one numbering with them.
    for (Row& r : rd.rows(doc, "structures")) {
        Channel c;
        if (!r.has("id")) refuse(r.where() + ": a structure needs an id");
        c.id = r.id("id");
        c.name = r.has("name") ? r.id("name") : "";
        c.structure = true;
        if (cpos.count(c.id))
            refuse(r.where() + ": the channel or structure ID \"" + c.id + "\" is given twice (first at " +
                   channels[static_cast<std::size_t>(cpos[c.id])].row.where() + ")");
        cpos[c.id] = static_cast<int>(channels.size());
        c.row = std::move(r);
        channels.push_back(std::move(c));
    }
    auto junction_index = [&](const std::string& id, const std::string& where) {
        auto it = jpos.find(id);
        if (it == jpos.end()) refuse(where + ": there is no junction with the ID \"" + id + "\"");
        return it->second;
    };

    // ---- Boundaries: the deck's forms first, then the model's ------------
    struct B {
        Row row;
        bool deck;
        int jindex;
    };
    std::vector<B> deck_b, model_b;
    {
        int k = 0;
        for (Row& r : rd.rows(doc, "boundaries")) {
            ++k;
            const std::string type = r.has("type") ? r.id("type") : "";
            const bool deck = type == "harmonic" || type == "fitted" || type == "table" || type == "option";
            if (!deck && type != "level" && type != "series" && type != "constituents")
                refuse(r.where("type") + ": boundary type \"" + type +
                       "\" is none of harmonic, fitted, table, level, series, constituents");
            int jx;
            if (restart) {
                // The junctions come from the restart input, numbered as there.
                double v = 0;
                const std::string id = r.has("junction") ? r.id("junction") : std::to_string(k);
                if (!text_number(id, v) || v != k)
                    refuse(r.where("junction") + ": in a restart run boundary " + std::to_string(k) +
                           " is junction " + std::to_string(k));
                jx = k - 1;
            } else if (r.has("junction")) jx = junction_index(r.id("junction"), r.where("junction"));
            else if (deck && k <= static_cast<int>(junctions.size())) jx = k - 1;
            else refuse(r.where() + ": this boundary names no junction");
            (deck ? deck_b : model_b).push_back({std::move(r), deck, jx});
        }
    }
    if (deck_b.size() > static_cast<std::size_t>(MAXSEA))
        refuse(deck_b[MAXSEA].row.where() + ": at most " + std::to_string(MAXSEA) +
               " boundaries of the deck's forms (harmonic, fitted, table); give the others as constituents or series");

    // Internal numbers: boundary junctions first, then the others in file order.
    const int nj = restart ? static_cast<int>(num(run, "junction_count", 0, F)) : static_cast<int>(junctions.size());
    const int nc = restart ? static_cast<int>(num(run, "channel_count", 0, F)) : static_cast<int>(channels.size());
    std::vector<int> order;   // internal number - 1 -> file index
    {
        std::vector<char> taken(std::max<std::size_t>(junctions.size(), static_cast<std::size_t>(std::max(nj, 0))), 0);
        for (const auto* list : {&deck_b, &model_b})
            for (const B& b : *list) {
                if (taken[static_cast<std::size_t>(b.jindex)])
                    refuse(b.row.where() + ": junction \"" + junctions[static_cast<std::size_t>(b.jindex)].id +
                           "\" has a boundary already");
                taken[static_cast<std::size_t>(b.jindex)] = 1;
                order.push_back(b.jindex);
            }
        for (std::size_t j = 0; j < junctions.size(); ++j)
            if (!taken[j]) order.push_back(static_cast<int>(j));
        if (restart) order.clear();
    }
    m.junction_id.assign(static_cast<std::size_t>(nj) + 1, "");
    m.junction_name.assign(static_cast<std::size_t>(nj) + 1, "");
    m.x.assign(static_cast<std::size_t>(nj) + 1, 0);
    m.y.assign(static_cast<std::size_t>(nj) + 1, 0);
    for (std::size_t n = 0; n < order.size(); ++n) {
        Junction& j = junctions[static_cast<std::size_t>(order[n])];
        j.number = static_cast<int>(n) + 1;
        m.junction_id[n + 1] = j.id;
        m.junction_name[n + 1] = j.name;
        if (j.row.has("x") && j.row.has("y")) {
            m.x[n + 1] = j.row.num("x");
            m.y[n + 1] = j.row.num("y");
            m.has_xy = true;
        }
    }
    if (restart)
        for (int j = 1; j <= nj; ++j) m.junction_id[static_cast<std::size_t>(j)] = std::to_string(j);
    auto jnum = [&](const std::string& id, const std::string& where) {
        if (restart) {
            double v = 0;
            if (!text_number(id, v) || v < 1 || v > nj) refuse(where + ": there is no junction " + id);
            return static_cast<int>(v);
        }
        return junctions[static_cast<std::size_t>(junction_index(id, where))].number;
    };
    m.channel_id.assign(static_cast<std::size_t>(nc) + 1, "");
    m.channel_name.assign(static_cast<std::size_t>(nc) + 1, "");
    m.channel_from.assign(static_cast<std::size_t>(nc) + 1, 0);
    for (int n = 1; n <= nc; ++n) m.channel_id[static_cast<std::size_t>(n)] = std::to_string(n);
    for (std::size_t n = 0; n < channels.size(); ++n) {
        Channel& c = channels[n];
        std::vector<std::string> ends;
        if (c.row.has("ends")) ends = c.row.ids("ends");
        else if (c.row.has("from") && c.row.has("to")) ends = {c.row.id("from"), c.row.id("to")};
        if (ends.size() != 2) refuse(c.row.where() + ": a channel needs its two ends (ends = [from, to], or from and to)");
        c.from = jnum(ends[0], c.row.where(c.row.has("ends") ? "ends" : "from"));
        c.to = jnum(ends[1], c.row.where(c.row.has("ends") ? "ends" : "to"));
        m.channel_id[n + 1] = c.id;
        m.channel_name[n + 1] = c.name;
        m.channel_from[n + 1] = c.from;
    }
    auto cnum = [&](const std::string& id, const std::string& where) {
        auto it = cpos.find(id);
        if (it == cpos.end()) refuse(where + ": there is no channel with the ID \"" + id + "\"");
        return it->second + 1;
    };

    // ---- Initial heads -------------------------------------------------------
    const toml::table& init = sub(doc, "initial", F);
    refuse_unknown_keys(init, "initial", {"cycle", "from", "heads", "level", "time"}, F);
    refuse_unknown_keys(sub(doc, "wind", F), "wind", {"entries", "series"}, F);
    std::vector<std::optional<double>> head0(static_cast<std::size_t>(nj) + 1);
    if (init.contains("level"))
        for (int j = 1; j <= nj; ++j) head0[static_cast<std::size_t>(j)] = num(init, "level", 0, F);
    for (Row& r : rd.rows(init, "heads")) {
        const std::string key = r.has("junction") ? "junction" : "id";
        if (!r.has(key) || !r.has("head")) refuse(r.where() + ": an initial head needs junction and head");
        head0[static_cast<std::size_t>(jnum(r.id(key), r.where(key)))] = r.num("head");
    }
    for (const Junction& j : junctions)
        if (j.row.has("head")) head0[static_cast<std::size_t>(j.number)] = j.row.num("head");
    if (init.contains("from")) {
        if (restart) refuse(line_of(F, init.get("from")) + ": a restart run takes its heads from its restart input");
        initial_from(rd, init, m, channels, head0);
    }
    // The head a card carries, as the deck reads it (a 32-bit real).
    auto head_real = [&](int j) { return static_cast<double>(static_cast<float>(head0[static_cast<std::size_t>(j)].value_or(0))); };

    // ---- Sections, storage, structures ---------------------------------------
    // A restart run takes its network from the restart input, which holds
    // none of them: a model that gives them is refused rather than run without.
    if (restart)
        for (const char* key : {"structures", "sections"})
            if (const toml::node* n = doc.get(key))
                refuse(line_of(F, n) + ": a restart run takes its network from the restart input; it cannot take " + key);
    const std::map<std::string, Section> sections = read_sections(rd, doc);
    auto links = std::make_shared<LinkSet>();
    read_wetting_drying(F, run, *links);
    links->sections.reserve(sections.size());
    std::map<std::string, const Section*> section_at;
    for (const auto& [id, sec] : sections) {
        links->sections.push_back(sec);
        links->sections.back().tabulate_friction();
        section_at[id] = &links->sections.back();
    }
    // The section of channel n (0-based file index), or null.
    std::vector<const Section*> section_of(channels.size(), nullptr);
    for (std::size_t n = 0; n < channels.size(); ++n) {
        const Row& r = channels[n].row;
        if (channels[n].structure || !r.has("section")) continue;
        const std::string id = r.id("section");
        if (!section_at.count(id)) refuse(r.where("section") + ": there is no section with the ID \"" + id + "\"");
        section_of[n] = section_at[id];
        if (!head0[static_cast<std::size_t>(channels[n].from)] || !head0[static_cast<std::size_t>(channels[n].to)])
            refuse(r.where("section") + ": channel \"" + channels[n].id +
                   "\" has a section table, and needs the initial heads of both its ends "
                   "([initial] level or heads, or each junction's head)");
    }
    // A section channel at the initial mean of its end heads: area, top width, perimeter.
    // (With wetting and drying, a channel dry at the start is taken at its dry depth.)
    auto section_now = [&](std::size_t n, double& a, double& w, double& p) {
        const Channel& c = channels[n];
        double level = (head_real(c.from) + head_real(c.to)) / 2.0;
        if (links->wetting_drying) level = std::max(level, section_of[n]->bed() + links->dry_depth);
        section_of[n]->at(level, a, w, p);
    };
    std::vector<Curve> storage(static_cast<std::size_t>(nj) + 1);
    std::vector<char> is_storage(static_cast<std::size_t>(nj) + 1, 0);
    for (const Junction& j : junctions) {
        if (!j.row.has("storage")) continue;
        storage[static_cast<std::size_t>(j.number)] = read_storage(rd, j.row);
        is_storage[static_cast<std::size_t>(j.number)] = 1;
        if (j.row.has("surface"))
            refuse(j.row.where("surface") + ": junction \"" + j.id + "\" has a storage table; its surface follows from it");
        if (!head0[static_cast<std::size_t>(j.number)])
            refuse(j.row.where("storage") + ": junction \"" + j.id + "\" has a storage table, and needs its initial head");
    }

    // ---- The deck's part -------------------------------------------------
    Cards k;
    std::vector<std::string> title{"", ""};
    if (const toml::node* t = doc.get("title")) {
        if (auto s = t->value<std::string>()) title[0] = *s;
        else if (const toml::array* a = t->as_array())
            for (std::size_t i = 0; i < 2 && i < a->size(); ++i) title[i] = (*a)[i].value_or(std::string());
    }
    for (auto& s : title)
        if (s.size() > 80) refuse(line_of(F, doc.get("title")) + ": a title line holds at most 80 characters");
    const toml::table& headers = sub(doc, "headers", F);
    auto header = [&](const char* key, const char* dflt) { k.card(headers[key].value_or(std::string(dflt))); };
    k.card(title[0]);
    k.card(title[1]);
    header("control", "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END");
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
    header("output", "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST");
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
    header("summary", "SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP");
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

    header("junctions", "JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING");
    std::vector<std::vector<int>> jchan(static_cast<std::size_t>(nj) + 1);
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
    header("channels", "CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS");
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

    // The deck's flows.
    const toml::table& flows = sub(doc, "flows", F);
    header("constant_flows", "CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)");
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
    header("variable_flows", "VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)");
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

    // The deck's boundary forms.
    header("boundaries", "SEAWARD BOUNDARIES");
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
    for (const B& bb : deck_b) {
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
    const toml::table& wind = sub(doc, "wind", F);
    header("wind", "WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)");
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

    // ---- The model's own forcing -------------------------------------------
    m.deck_boundaries = static_cast<int>(deck_b.size());
    // `value_key` names the key that holds the column (or variable) when it
    // is not "column" ("variable" for NetCDF): a wind series has two.
    auto series_of = [&](const Row& r, const std::string& key, double scale, const char* value_key = nullptr,
                         bool scaled = true) {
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
    };
    for (B& bb : model_b) {
        const Row& b = bb.row;
        ModelBoundary mb;
        mb.junction = static_cast<int>(m.boundaries.size()) + m.deck_boundaries + 1;
        const std::string type = b.id("type");
        if (type == "level") {
            mb.kind = ModelBoundary::Kind::Level;
            if (!b.has("level")) refuse(b.where() + ": a level boundary needs level");
            mb.level = b.num("level");
        } else if (type == "series") {
            mb.kind = ModelBoundary::Kind::Series;
            mb.series = series_of(b, "series", 1.0);
        } else {
            mb.kind = ModelBoundary::Kind::Constituents;
            mb.level = b.num("mean", 0);
            if (b.has("origin")) {
                if (auto d = b.t->get("origin")->value_exact<std::string>()) {
                    double days = 0;
                    if (!parse_iso_date(*d, days) || !rd.axis.have_reference)
                        refuse(b.where("origin") + ": origin \"" + *d + "\" needs to be a date and [run] reference_date given");
                    mb.origin = (days - rd.axis.reference_days) * 86400.0;
                } else {
                    mb.origin = b.num("origin") * 3600.0;
                }
            }
            for (Row& c : rd.rows(*b.t, "constituents")) {
                Constituent k2;
                k2.name = c.has("name") ? c.id("name") : "";
                k2.speed = standard_or_given_speed(c);
                k2.amplitude = c.num("amplitude", 0);
                k2.phase = c.num("phase", 0);
                mb.constituents.push_back(k2);
            }
            if (mb.constituents.empty()) refuse(b.where() + ": a constituents boundary lists no constituents");
        }
        m.boundaries.push_back(std::move(mb));
    }
    for (auto [key, sign] : {std::pair{"inflows", -1.0}, {"withdrawals", 1.0}}) {
        for (Row& r : rd.rows(doc, key)) {
            ModelFlow f;
            f.sign = sign;
            f.name = r.has("name") ? r.id("name") : "";
            if (!r.has("junction")) refuse(r.where() + ": this flow names no junction");
            f.junction = jnum(r.id("junction"), r.where("junction"));
            if (r.has("series")) f.series = series_of(r, "series", 1.0);
            else if (r.has("flow")) f.constant = r.num("flow");
            else refuse(r.where() + ": a flow needs flow (m3/s) or series");
            m.flows.push_back(std::move(f));
        }
    }
    if (wind.contains("series")) read_wind_series(m, wind, series_of, F);
    m.QMODEL.assign(static_cast<std::size_t>(nj) + 1, 0.0f);
    {
        std::vector<char> seen(static_cast<std::size_t>(nj) + 1, 0);
        for (const ModelFlow& f : m.flows)
            if (!seen[static_cast<std::size_t>(f.junction)]) {
                seen[static_cast<std::size_t>(f.junction)] = 1;
                m.flow_junctions.push_back(f.junction);
            }
    }
    for (Row& r : rd.rows(doc, "stations")) {
        Station st;
        if (!r.has("name")) refuse(r.where() + ": a station needs a name");
        st.name = r.id("name");
        if (r.has("junction")) {
            st.junction = jnum(r.id("junction"), r.where("junction"));
        } else if (r.has("channel")) {
            st.channel = cnum(r.id("channel"), r.where("channel"));
            st.fraction = r.num("fraction", 0.5);
            if (!(st.fraction >= 0 && st.fraction <= 1)) refuse(r.where("fraction") + ": fraction must be 0 to 1");
        } else {
            refuse(r.where() + ": station \"" + st.name + "\" needs a junction or a channel");
        }
        for (const Station& o : m.stations)
            if (o.name == st.name) refuse(r.where("name") + ": the station name \"" + st.name + "\" is given twice");
        m.stations.push_back(std::move(st));
    }

    // ---- The links: structures, section channels, surface junctions ---------
    if (!restart) {
        auto bed_of = [&](std::size_t n) {
            const Row& r = channels[n].row;
            if (section_of[n]) return section_of[n]->bed();
            if (r.has("bed")) return r.num("bed");
            return std::numeric_limits<double>::quiet_NaN();
        };
        for (std::size_t n = 0; n < channels.size(); ++n) {
            const Channel& c = channels[n];
            if (c.structure) {
                // The bed next to it: its own `bed`, or the lowest bed of the
                // channels at its two ends (when they give one).
                double bed = c.row.has("bed") ? c.row.num("bed") : std::numeric_limits<double>::quiet_NaN();
                if (!c.row.has("bed"))
                    for (std::size_t o = 0; o < channels.size(); ++o) {
                        const Channel& e = channels[o];
                        if (e.structure || (e.from != c.from && e.to != c.from && e.from != c.to && e.to != c.to)) continue;
                        const double b = bed_of(o);
                        if (std::isfinite(b) && !(b >= bed)) bed = b;
                    }
                Structure st = read_structure(c.row, c.from, c.to, bed);
                if (c.row.has("series")) {
                    // Read and sampled as a boundary's series is (CSV or
                    // NetCDF; `outside` holds or stops the run).
                    st.series = series_of(c.row, "series", 1.0);
                    check_structure_series(c.row, st);
                }
                st.id = c.id;
                st.channel = static_cast<int>(n) + 1;
                links->structures.push_back(std::move(st));
            } else if (section_of[n]) {
                links->section_channels.push_back({static_cast<int>(n) + 1, section_of[n], c.row.num("manning"), false});
            }
        }
        for (int jn = 1; jn <= nj; ++jn) {
            const Junction& j = junctions[static_cast<std::size_t>(order[static_cast<std::size_t>(jn - 1)])];
            SurfaceJunction sj;
            sj.junction = jn;
            if (is_storage[static_cast<std::size_t>(jn)]) {
                sj.is_storage = true;
                sj.storage = storage[static_cast<std::size_t>(jn)];
            } else if (!j.row.has("surface")) {
                for (int n : jchan[static_cast<std::size_t>(jn)]) {
                    const std::size_t i = static_cast<std::size_t>(n - 1);
                    if (channels[i].structure) continue;
                    if (section_of[i]) sj.channels.push_back({n, channels[i].row.num("length") / 2.0});
                    else sj.fixed += channels[i].row.num("width") * channels[i].row.num("length") / 2.0;
                }
                if (sj.channels.empty()) continue;
            } else {
                continue;
            }
            links->surfaces.push_back(std::move(sj));
        }
        if (!links->structures.empty() || !links->section_channels.empty() || !links->surfaces.empty())
            m.links = std::move(links);
    }
    m.card_fields = std::move(k.fields);
    return k.text;
}

}  // namespace rivnet

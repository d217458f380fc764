// The network of a model description: junctions, channels and structures
// with their IDs, the boundaries' junctions, the internal numbering
// (boundary junctions first), the initial heads, the sections and storage
// tables, and at the end the links the run takes from them (structures,
// section channels, surface junctions). Steps of ModelReading
// (model/model_reading.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/initial_from.h"
#include "model/model_reading.h"
#include "model/read_links.h"

namespace rivnet::model_reading {

using namespace model_rows;

namespace {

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

}  // namespace

void ModelReading::read_junctions_and_channels() {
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
}

// Boundaries: the deck's forms first, then the model's.
void ModelReading::read_boundary_junctions() {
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
}

// Internal numbers: boundary junctions first, then the others in file order.
void ModelReading::number_the_network() {
    nj = restart ? static_cast<int>(num(run, "junction_count", 0, F)) : static_cast<int>(junctions.size());
    nc = restart ? static_cast<int>(num(run, "channel_count", 0, F)) : static_cast<int>(channels.size());
    {
        std::vector<char> taken(std::max<std::size_t>(junctions.size(), static_cast<std::size_t>(std::max(nj, 0))), 0);
        for (const auto* list : {&deck_b, &model_b})
            for (const Boundary& b : *list) {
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
}

void ModelReading::read_initial_heads() {
    const toml::table& init = sub(doc, "initial", F);
    refuse_unknown_keys(init, "initial", {"cycle", "from", "heads", "level", "time"}, F);
    refuse_unknown_keys(sub(doc, "wind", F), "wind", {"entries", "series"}, F);
    head0.assign(static_cast<std::size_t>(nj) + 1, std::nullopt);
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
}

// A restart run takes its network from the restart input, which holds
// none of its sections, storage or structures: a model that gives them is
// refused rather than run without.
void ModelReading::read_sections_and_storage() {
    if (restart)
        for (const char* key : {"structures", "sections"})
            if (const toml::node* n = doc.get(key))
                refuse(line_of(F, n) + ": a restart run takes its network from the restart input; it cannot take " + key);
    sections = read_sections(rd, doc);
    links = std::make_shared<LinkSet>();
    read_wetting_drying(F, run, *links);
    links->sections.reserve(sections.size());
    std::map<std::string, const Section*> section_at;
    for (const auto& [id, sec] : sections) {
        links->sections.push_back(sec);
        links->sections.back().tabulate_friction();
        section_at[id] = &links->sections.back();
    }
    section_of.assign(channels.size(), nullptr);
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
    storage.assign(static_cast<std::size_t>(nj) + 1, Curve());
    is_storage.assign(static_cast<std::size_t>(nj) + 1, 0);
    for (const Junction& j : junctions) {
        if (!j.row.has("storage")) continue;
        storage[static_cast<std::size_t>(j.number)] = read_storage(rd, j.row);
        is_storage[static_cast<std::size_t>(j.number)] = 1;
        if (j.row.has("surface"))
            refuse(j.row.where("surface") + ": junction \"" + j.id + "\" has a storage table; its surface follows from it");
        if (!head0[static_cast<std::size_t>(j.number)])
            refuse(j.row.where("storage") + ": junction \"" + j.id + "\" has a storage table, and needs its initial head");
    }
}

// The links: structures, section channels, surface junctions.
void ModelReading::assemble_links() {
    if (restart) return;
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

}  // namespace rivnet::model_reading

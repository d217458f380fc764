// The model's own forcing beyond the deck's cards: its boundaries (a
// level, a series or tidal constituents), [[inflows]] and [[withdrawals]]
// (constants or series), the [wind] series, and the [[stations]] its
// outputs name. A step of ModelReading (model/model_reading.h).
#include "model/model_reading.h"
#include "model/tide.h"

namespace rivnet::model_reading {

using namespace model_rows;

namespace {

double standard_or_given_speed(const Row& c) {
    const std::string name = c.has("name") ? c.id("name") : "";
    if (c.has("speed")) return c.num("speed");
    const double s = constituent_speed(name);
    if (s > 0) return s;
    refuse(c.where("name") + ": the constituent \"" + name +
           "\" has no standard speed known to the program; give its speed (degrees per hour)");
}

// [wind] series = { file, speed, direction, ... }: the speed (m/s, times
// `scale`) and the direction (degrees) in place of the deck's wind table;
// their times must stay apart as the 32-bit seconds the wind is taken in.
void read_wind_series(ModelReading& r, const toml::table& wind) {
    ModelRun& m = r.m;
    Row w;
    w.file = r.F;
    w.t = &wind;
    m.wind_speed = r.series_of(w, "series", 1.0, "speed");
    m.wind_direction = r.series_of(w, "series", 1.0, "direction", false);
    for (const auto& s : {m.wind_speed, m.wind_direction})
        for (std::size_t k = 1; k < s->t.size(); ++k)
            if (!(static_cast<float>(s->t[k]) > static_cast<float>(s->t[k - 1])))
                refuse(w.where("series") + ": " + s->where + ": samples " + std::to_string(k) + " and " +
                       std::to_string(k + 1) + " fall at the same time in the wind's 32-bit seconds");
}

}  // namespace

void ModelReading::read_model_forcing() {
    m.deck_boundaries = static_cast<int>(deck_b.size());
    for (Boundary& bb : model_b) {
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
    if (const toml::table& wind = sub(doc, "wind", F); wind.contains("series")) read_wind_series(*this, wind);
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
}

}  // namespace rivnet::model_reading

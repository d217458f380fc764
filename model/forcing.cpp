// The model's forcing as the step reads it: boundary heads at a stage time,
// and the inflows and withdrawals of a cycle.
#include <cmath>
#include <numbers>

#include <filesystem>
#include <system_error>

#include "run/run.h"
#include "model/model.h"
#include "structures/links.h"

namespace rivnet {

// Head of model boundary i at t seconds (the stage time of the step, as the
// deck's boundaries take it):
//   Level:        the level;
//   Series:       the series sampled at t (model/series.h);
//   Constituents: mean + sum of A cos(speed (t - origin) - phase), speed in
//                 degrees per hour and phase in degrees, in double precision,
//                 rounded once to a 32-bit real.
real model_boundary_head(Run& r, int i, real t) {
    ModelBoundary& b = r.model->boundaries[static_cast<std::size_t>(i - r.model->deck_boundaries - 1)];
    switch (b.kind) {
    case ModelBoundary::Kind::Level:
        return static_cast<real>(b.level);
    case ModelBoundary::Kind::Series:
        return b.series->at(static_cast<double>(t));
    case ModelBoundary::Kind::Constituents: {
        constexpr double deg = std::numbers::pi / 180.0;
        const double hours = (static_cast<double>(t) - b.origin) / 3600.0;
        double h = b.level;
        for (const Constituent& c : b.constituents)
            h += c.amplitude * std::cos((c.speed * hours - c.phase) * deg);
        return static_cast<real>(h);
    }
    }
    return 0.0f;
}

// The model's flows at the end of the step (TIME, the instant at which the
// deck's variable flows are taken): each junction's sum, in the order the
// model lists them (inflows, then withdrawals), added to QINOUT.
void add_model_flows(Run& r) {
    ModelRun& m = *r.model;
    State& s = r.s;
    for (int j : m.flow_junctions) m.QMODEL[static_cast<std::size_t>(j)] = 0.0f;
    for (ModelFlow& f : m.flows) {
        const double q = f.series ? static_cast<double>(f.series->at(static_cast<double>(s.TIME))) : f.constant;
        real& acc = m.QMODEL[static_cast<std::size_t>(f.junction)];
        acc = static_cast<real>(static_cast<double>(acc) + f.sign * q);
    }
    for (int j : m.flow_junctions) s.QINOUT[j] = store(wide(s.QINOUT[j]) + m.QMODEL[static_cast<std::size_t>(j)]);
}

int model_deck_boundaries(const Run& r) { return r.model->deck_boundaries; }

void add_model_boundaries(Run& r) {
    r.s.NSEA = r.model->deck_boundaries + static_cast<int>(r.model->boundaries.size());
}

void balance_model_flows(Run& r) {
    if (r.model->links) balance_links(r, *r.model->links);
    State::Continuity& b = r.s.balance;
    b.model_flow = r.model->QMODEL.data();
    for (int j : r.model->flow_junctions) {
        if (j < r.s.JFIRST) continue;
        bool have = false;
        for (int k = 1; k <= b.nflow; ++k) have = have || b.flow_junction[static_cast<std::size_t>(k)] == j;
        if (have) continue;
        b.flow_junction.push_back(j);
        ++b.nflow;
    }
}

bool open_model(Run& r, const std::string& path) {
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(path, ec)) return false;
    auto m = std::make_shared<ModelRun>();
    std::string text = read_model(path, *m);
    const int nj = static_cast<int>(m->junction_id.size()) - 1;
    const int nc = static_cast<int>(m->channel_id.size()) - 1;
    // No capacities but memory: the tables take the model's network.
    if (nj > r.opt.junction_capacity()) r.opt.max_junctions = std::min(nj, MAX_CAPACITY);
    if (nc > r.opt.channel_capacity()) r.opt.max_channels = std::min(nc, MAX_CAPACITY);
    r.model = std::move(m);
    // Its warnings name the place in the model and its IDs.
    r.warning_words = [model = r.model.get()](const std::string& given) {
        return model_ids(*model, model_message(*model, given));
    };
    r.io.open_text(U_DECK, path, std::move(text));
    return true;
}

}  // namespace rivnet

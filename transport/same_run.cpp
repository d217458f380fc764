// The quality run inside the hydraulic run: the scenario is read against
// the run's network before the first summary block, every block reaches the
// transport as the summary file holds it (rounded as its text form when the
// file is text), and the quality files are written when the run ends.
#include "transport/same_run.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "api/front_end.h"
#include "engine/stop.h"
#include "model/model.h"
#include "records/fields.h"
#include "rivnet/simulation.h"
#include "transport/transport.h"

namespace rivnet {

namespace {

// The quality run a Run carries: it listens to the run's summary blocks.
struct QualityRun : SummaryListener {
    std::string scenario;                       // the QUALITY.toml
    std::unique_ptr<transport::Transport> t;    // null until the scenario is read
    transport::HydroStep pending;               // the block being written
    bool binary = false;
    // Every state of the quality run (its start and the end of each step),
    // for the run's recorder: the cycle and [constituent][junction - 1].
    std::vector<int> state_cycle;
    std::vector<std::vector<std::vector<float>>> state;
    bool keep_states = false;
    void keep_state();

    void block_start(Run& r, bool binary, int cycle, const real* vol) override;
    void block_flows(Run& r, bool binary) override;
};

using transport::as_text_field;

float field(bool binary, float v, int w, int d) { return binary ? v : as_text_field(v, w, d); }

int model_junction(const void* ctx, const std::string& id) {
    return static_cast<const ModelRun*>(ctx)->junction_of(id);
}

// Reads the scenario against the network as the summary header gives it.
void ready(Run& r, QualityRun& q, bool binary) {
    if (q.t) return;
    const State& s = r.s;
    if (s.SUMRY < 1 || s.SUMRY > 3 || s.NODYN < 1)
        stop_run(Exit::InputError, "rivnet: --quality " + q.scenario +
                                       ": the deck writes no hydraulic summary (summary option " +
                                       std::to_string(s.SUMRY) +
                                       "); the quality run takes its hydraulics from it (give SUMRY 1 or 2)");
    transport::Network n;
    n.nj = s.NJ;
    n.nc = s.NC;
    n.delt = field(binary, s.DELT, 10, 4);
    n.nodyn = s.NODYN;
    n.tzero = field(binary, s.TZERO, 10, 0);
    n.clock_cycle = s.ICYC1 - 1;   // the clock reads TZERO before the run's first cycle (a restart run goes on counting)
    n.clen.assign(n.nc + 1, 0);
    n.width.assign(n.nc + 1, 0);
    n.jend1.assign(n.nc + 1, 0);
    n.jend2.assign(n.nc + 1, 0);
    n.surf.assign(n.nj + 1, 0);
    for (int c = 1; c <= n.nc; ++c) {
        n.clen[c] = field(binary, s.CLEN[c], 20, 4);
        n.width[c] = field(binary, s.WIDTH[c], 20, 4);
        n.jend1[c] = s.JEND[c][1];
        n.jend2[c] = s.JEND[c][2];
    }
    for (int j = 1; j <= n.nj; ++j) n.surf[j] = field(binary, s.SURF[j], 20, 4);
    const ModelRun* m = r.model.get();
    if (m) {
        transport::label_with_model(n, *m);
        transport::take_structures(n, *m);
    }
    transport::Scenario sc = transport::read_scenario(q.scenario, n.nj, n.nc, m ? model_junction : nullptr, m);
    for (const auto& b : sc.sea)
        if (b.junction > s.NSEA)
            stop_run(Exit::InputError, "rivnet: " + b.where + ": junction " + std::to_string(b.junction) +
                                           " is no seaward boundary of the run (those are junctions 1 to " +
                                           std::to_string(s.NSEA) + ")");
    for (int j = 1; j <= s.NSEA; ++j) {
        bool given = false;
        for (const auto& b : sc.sea) given = given || b.junction == j;
        if (!given)
            stop_run(Exit::InputError, "rivnet: " + q.scenario + ": junction " + std::to_string(j) +
                                           " is a seaward boundary of the run; give its sea concentrations in a [[sea]] table");
    }
    transport::check_series_span(sc, n.time_at(s.ISUMB), n.time_at(s.NCYC));
    q.binary = binary;
    q.t = std::make_unique<transport::Transport>(std::move(n), std::move(sc));
}


void QualityRun::block_start(Run& r, bool binary, int cycle, const real* vol) {
    ready(r, *this, binary);
    const State& s = r.s;
    transport::HydroStep& h = pending;
    h.cycle = cycle;
    h.vol.assign(s.NJ + 1, 0);
    h.qj.assign(s.NJ + 1, 0);
    h.segdep.assign(s.NJ + 1, 0);
    for (int j = 1; j <= s.NJ; ++j) {
        h.vol[j] = field(binary, vol[j], 20, 5);
        h.qj[j] = field(binary, s.QJAVG[j], 20, 5);
        h.segdep[j] = field(binary, s.SEGDEP[j], 20, 5);
    }
}

void QualityRun::block_flows(Run& r, bool binary) {
    const State& s = r.s;
    transport::HydroStep& h = pending;
    h.qavg.assign(s.NC + 1, 0);
    for (int n = 1; n <= s.NC; ++n) h.qavg[n] = field(binary, s.QAVG[n], 20, 5);
    const bool first = !t->started();
    t->step(h);
    if (!keep_states) return;
    if (first && !t->records().empty()) {   // the start of the quality run
        const transport::Record& r0 = t->records().front();
        state_cycle.push_back(r0.cycle);
        auto& c = state.emplace_back();
        for (const auto& k : r0.c) c.emplace_back(k.begin() + 1, k.end());
    }
    keep_state();
}

void QualityRun::keep_state() {
    const int nk = static_cast<int>(t->scenario().constituents.size()), nj = t->network().nj;
    state_cycle.push_back(t->last_cycle);
    auto& c = state.emplace_back(static_cast<std::size_t>(nk), std::vector<float>(static_cast<std::size_t>(nj)));
    for (int k = 0; k < nk; ++k)
        for (int j = 1; j <= nj; ++j) c[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)] = t->concentration(k, j);
}

// The quality run as an attachment of the simulation.
class QualityAttachment : public Attachment {
public:
    explicit QualityAttachment(std::string scenario) : q_(std::make_shared<QualityRun>()) {
        q_->scenario = std::move(scenario);
    }
    void begin(Simulation& sim) override {
        FrontEnd::run(sim).summary_listener = q_;
        // The quality files go beside the listing (named while the run's
        // files are open; they are closed when the attachments finish).
        dir_ = std::filesystem::path(FrontEnd::run(sim).io.file_name(U_LISTING)).parent_path().string();
        if (read_at_begin_) ready(FrontEnd::run(sim), *q_, FrontEnd::run(sim).s.SUMRY == 1);
        // Read before the first cycle's end, so that a bad scenario stops the
        // run at once (the summary writer reads it itself when a block comes
        // first).
        std::shared_ptr<QualityRun> q = q_;
        sim.on_cycle([q](const Simulation& s) {
            if (!q->t) ready(const_cast<Run&>(FrontEnd::run(s)), *q, FrontEnd::run(s).s.SUMRY == 1);
        });
    }
    std::string finish(const Simulation& sm, const RunResult& res) noexcept override {
        try {
            if (!q_->t || !q_->t->started()) return {};
            const std::string& dir = dir_;
            const std::string source = std::string("the same run (") + (q_->binary ? "binary" : "text") +
                                       " summary of " + sm.deck_path() + ")" +
                                       (res.status == RunStatus::Completed ? "" : "; the hydraulic run stopped: " + res.message);
            return transport::write_quality_files(*q_->t, dir, source);
        } catch (const std::exception& e) {
            return std::string("rivnet: cannot write the quality files: ") + e.what();
        }
    }

    // A snapshot keeps the quality run's state (and the block being
    // written); a restore puts it back and forgets the states after it, so
    // that the blocks the run writes again are carried as the first time.
    // Without a kept state (the scenario was read after the snapshot), the
    // quality run starts again with the next block it is handed.
    std::shared_ptr<const void> keep() const override {
        auto k = std::make_shared<Kept>();
        if (q_->t) k->t = q_->t->keep();
        k->pending = q_->pending;
        k->states = q_->state_cycle.size();
        return k;
    }
    void restore(const void* kept, int cycle) override {
        QualityRun& q = *q_;
        if (!q.t) return;
        const Kept* k = static_cast<const Kept*>(kept);
        if (k && k->t) {
            q.t->restore(*k->t);
            q.pending = k->pending;
            q.state_cycle.resize(std::min(q.state_cycle.size(), k->states));
            q.state.resize(q.state_cycle.size());
            return;
        }
        // Nothing kept: forget the states after `cycle`.
        while (!q.state_cycle.empty() && q.state_cycle.back() > cycle) {
            q.state_cycle.pop_back();
            q.state.pop_back();
        }
        if (q.t->started() && q.t->last_cycle > cycle)
            q.t = std::make_unique<transport::Transport>(q.t->network(), q.t->scenario());
    }

    // Reads the scenario when the run is set up (for the recorder).
    void read_at_begin() { read_at_begin_ = true; }
    const std::shared_ptr<QualityRun>& quality() const { return q_; }

private:
    struct Kept {
        std::shared_ptr<const transport::Transport::Kept> t;
        transport::HydroStep pending;
        std::size_t states = 0;
    };
    std::shared_ptr<QualityRun> q_;
    bool read_at_begin_ = false;
    std::string dir_;   // the listing's folder
};

// The constituents of the quality run as the recorder's series.
class QualitySeries : public ComputedSeries {
public:
    explicit QualitySeries(std::shared_ptr<QualityRun> q) : q_(std::move(q)) {}
    std::vector<RecordedNetwork::Computed> describe() const override {
        std::vector<RecordedNetwork::Computed> out;
        if (!q_->t) return out;
        for (const transport::Constituent& c : q_->t->scenario().constituents)
            out.push_back({c.name, c.units, c.standard_name, c.long_name});
        return out;
    }
    std::string schedule() const override {
        if (!q_->t) return {};
        const transport::Network& n = q_->t->network();
        char dt[32];
        std::snprintf(dt, sizeof dt, "%.2f", static_cast<double>(n.nodyn) * static_cast<double>(n.delt));
        return "a quality step every " + std::to_string(n.nodyn) + " cycles (NODYN), " + dt + " s";
    }
    int at(int cycle, bool final, std::vector<std::vector<float>>& out) const override {
        const std::vector<int>& cs = q_->state_cycle;
        // The quality run has not come past `cycle`: its next step may still end there or before it.
        if (!final && (cs.empty() || cs.back() < cycle)) return NOT_YET;
        const auto after = std::upper_bound(cs.begin(), cs.end(), cycle);
        if (after == cs.begin()) return NONE;
        const std::size_t i = static_cast<std::size_t>(after - cs.begin()) - 1;
        for (std::size_t k = 0; k < out.size() && k < q_->state[i].size(); ++k) out[k] = q_->state[i][k];
        return cs[i];
    }

private:
    std::shared_ptr<QualityRun> q_;
};

}  // namespace

QualityOutputs quality_outputs(const std::string& scenario) {
    auto a = std::make_shared<QualityAttachment>(scenario);
    a->read_at_begin();
    a->quality()->keep_states = true;
    return {a, std::make_shared<QualitySeries>(a->quality())};
}

void attach_quality(Simulation& sim, const std::string& scenario) {
    FrontEnd::attach(sim, std::make_shared<QualityAttachment>(scenario));
}

namespace transport {

float as_text_field(float v, int w, int d) {
    char buf[72];
    fields::put_fixed(buf, w, d, v);
    const char* b = buf;
    const char* e = buf + w;
    while (b < e && *b == ' ') ++b;
    float out = 0;
    if (b < e && *b == '+') ++b;
    if (std::from_chars(b, e, out).ec != std::errc()) return v;   // asterisks: the file cannot hold it
    return out;
}

}  // namespace transport

}  // namespace rivnet

// The run's data outputs: the recorder attached to a simulation, and the
// sinks the options choose.
#include "results/outputs.h"

#include "balance/balance.h"
#include "model/model.h"
#include "model/names.h"
#include "results/sinks.h"

namespace rivnet {

Recording::Recording(RecorderOptions opt, std::function<void(const Run&, RecordedNetwork&)> describe)
    : rec_(opt), describe_(std::move(describe)) {}

void Recording::begin(Simulation& sim) {
    const Run& r = FrontEnd::run(sim);
    run_ = &r;
    RecordedNetwork net = describe_run(r, sim.deck_path());
    if (describe_) describe_(r, net);
    rec_.start(r, std::move(net));
    observer_ = sim.on_cycle([this](const Simulation& s) {
        if (rec_.stopped()) {
            // The simulation is its owner's, never const itself.
            const_cast<Simulation&>(s).remove_observer(observer_);
            return;
        }
        rec_.observe(FrontEnd::run(s));
    });
}

std::string Recording::finish(const Simulation& sim, const RunResult& res) noexcept {
    try {
        const Run& r = FrontEnd::run(sim);
        return rec_.finish(run_status(r, res), balance_of(r.s));
    } catch (const std::exception& e) {
        return std::string("rivnet: cannot complete the data outputs: ") + e.what();
    }
}

void Recording::restore(const void* kept, int cycle) {
    if (run_) rec_.restore(*run_, cycle, kept);
}

std::shared_ptr<Recording> data_outputs(const ResultOptions& o) {
    if (o.netcdf.empty() && o.csv_dir.empty()) return nullptr;
    RecorderOptions ro;
    ro.every = o.record_every;
    auto rec = std::make_shared<Recording>(ro, [o](const Run& r, RecordedNetwork& net) {
        const std::string& date = !o.reference_date.empty() ? o.reference_date
                                  : r.model                  ? r.model->reference_date
                                                             : o.reference_date;
        if (!date.empty()) {
            const auto d = parse_reference_date(date);
            if (!d)
                stop_run(Exit::Usage, "rivnet: --reference-date \"" + date +
                                          "\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM");
            net.reference = *d;
            net.reference_given = true;
        }
        if (!o.coordinates.empty()) net.layout = read_coordinates(o.coordinates, r.s.NJ, parse_epsg(o.crs));
    });
    // The sinks, one line each.
    if (!o.netcdf.empty()) rec->add_sink(netcdf_sink(o.netcdf));
    if (!o.csv_dir.empty()) rec->add_sink(csv_sink(o.csv_dir));
    return rec;
}

std::string run_status(const Run& r, const RunResult& result) {
    return run_status(result.status == RunStatus::Completed, ended_cycle(r.s), result.message);
}

}  // namespace rivnet

// The run's data outputs: recorder and sinks; the balance file of a run.
#include "results/outputs.h"

#include "model/names.h"
#include "results/balance.h"
#include "results/sinks.h"

namespace rivnet {

void RunOutputs::start(Run& r, const std::string& deck) {
    const ResultOptions& o = r.opt.results;
    if (!o.any()) return;
    RecorderOptions ro;
    ro.every = o.record_every;
    ro.keep_series = o.keep_series;
    auto rec = std::make_unique<Recorder>(ro);
    RecordedNetwork net = describe_run(r, deck);
    if (!o.reference_date.empty()) {
        const auto d = parse_reference_date(o.reference_date);
        if (!d)
            stop_run(Exit::Usage, "rivnet: --reference-date \"" + o.reference_date +
                                      "\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM");
        net.reference = *d;
        net.reference_given = true;
    }
    if (!o.coordinates.empty()) net.layout = read_coordinates(o.coordinates, r.s.NJ, parse_epsg(o.crs));
    if (!o.netcdf.empty()) rec->add_sink(netcdf_sink(o.netcdf));
    if (!o.csv_dir.empty()) rec->add_sink(csv_sink(o.csv_dir));
    rec->start(r, std::move(net));
    recorder_ = std::move(rec);
    Recorder* p = recorder_.get();
    observe_cycles(r, [p](const Run& x) { p->observe(x); });
}

std::string RunOutputs::finish(const Run& r, const std::string& status) noexcept {
    if (finished_ || !recorder_) return {};
    finished_ = true;
    try {
        return recorder_->finish(status, balance_of(r.s));
    } catch (const std::exception& e) {
        return std::string("rivnet: cannot complete the data outputs: ") + e.what();
    }
}

void attach_outputs(Simulation& sim) {
    Run& r = sim.engine_run();
    if (!r.opt.results.any()) return;
    auto out = std::make_shared<RunOutputs>();
    try {
        out->start(r, sim.deck_path());
    } catch (const RunStop& e) {
        // The simulation is set up and not yet running: its first cycle
        // carries the stop, so that it ends as every stopped run does.
        auto stop = std::make_shared<RunStop>(e);
        observe_cycles(r, [stop](const Run&) { throw *stop; });
        return;
    }
    sim.on_end_files([out](const Simulation& s, const RunResult& res) {
        return out->finish(s.engine_run(), run_status(s.engine_run(), res));
    });
}

std::string run_status(bool completed, int cycle, const std::string& message) {
    if (completed) return "completed";
    std::string first = message.substr(0, message.find('\n'));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
    const std::size_t lead = first.find_first_not_of(' ');
    first = lead == std::string::npos ? std::string() : first.substr(lead);
    return "stopped at cycle " + std::to_string(cycle) + (first.empty() ? "" : ": " + first);
}

std::string run_status(const Run& r, const RunResult& result) {
    if (result.status == RunStatus::Completed) return "completed";
    // A completed run whose files of the end failed stopped after its last cycle.
    return run_status(false, std::max(std::min(r.s.ICYC, r.s.NCYC), r.s.ICYC1), result.message);
}

std::string write_run_balance(const Run& r, const std::string& listing, const std::string& deck,
                              const RunResult& result) {
    const std::string path = balance_file_name(listing);
    try {
        const std::string why =
            write_balance_file(path, balance_of(r.s), r.s, deck, run_status(r, result), model_names(r));
        if (!why.empty()) return "rivnet: cannot write the balance file " + path + " (" + why + ")";
    } catch (const std::exception& e) {
        return std::string("rivnet: cannot write the balance file ") + path + ": " + e.what();
    }
    return {};
}

}  // namespace rivnet

// The run's data outputs: recorder, sinks and the balance file.
#include "results/outputs.h"

#include "results/balance.h"
#include "results/sinks.h"

namespace rivnet {

void RunOutputs::start(Run& r, const std::string& deck, const std::string& listing) {
    const ResultOptions& o = r.opt.results;
    deck_ = deck;
    balance_path_ = balance_file_name(listing);
    started_ = true;
    if (!o.any()) return;
    RecorderOptions ro;
    ro.every = o.record_every;
    ro.keep_series = o.keep_series;
    recorder_ = std::make_unique<Recorder>(ro);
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
    if (!o.netcdf.empty()) recorder_->add_sink(netcdf_sink(o.netcdf));
    if (!o.csv_dir.empty()) recorder_->add_sink(csv_sink(o.csv_dir));
    recorder_->start(r, std::move(net));
    Recorder* rec = recorder_.get();
    observe_cycles(r, [rec](const Run& x) { rec->observe(x); });
}

std::string RunOutputs::finish(const Run& r, bool completed, const std::string& message) noexcept {
    if (finished_ || !started_) return {};
    finished_ = true;
    try {
        const Balance b = balance_of(r.s);
        const int cycle = completed ? b.last_cycle : r.s.ICYC;
        const std::string status = b.started || completed ? run_status(completed, cycle, message)
                                                          : run_status(false, r.s.ICYC1 - 1, message);
        if (recorder_) recorder_->finish(status, b);
        if (!write_balance_file(balance_path_, b, r.s, deck_, status))
            return "rivnet: cannot write the balance file " + balance_path_;
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string run_status(bool completed, int cycle, const std::string& message) {
    if (completed) return "completed";
    std::string first = message.substr(0, message.find('\n'));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
    const std::size_t lead = first.find_first_not_of(' ');
    first = lead == std::string::npos ? std::string() : first.substr(lead);
    return "stopped at cycle " + std::to_string(cycle) + (first.empty() ? "" : ": " + first);
}

}  // namespace rivnet

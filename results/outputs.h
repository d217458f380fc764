// The data outputs of one run: a recorder with its NetCDF and CSV sinks, as
// the command line's --netcdf, --csv, --record-every, --reference-date,
// --coordinates and --crs ask for them, attached to a Simulation by its
// front end. (The balance file NAME.BAL is written at the end of every run
// by the simulation itself: balance/balance.h.)
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/front_end.h"
#include "run/run.h"
#include "results/options.h"
#include "results/recorder.h"

namespace rivnet {

// A recorder attached to a simulation: it starts when the run is set up (or
// when attached to a running one), observes every cycle, goes back with a
// restore and closes its sinks when the run ends.
class Recording : public Attachment {
public:
    // `describe` (when set) completes the description of the run (the
    // reference date, the coordinates) before the recording starts; it may
    // stop the run.
    explicit Recording(RecorderOptions opt,
                       std::function<void(const Run&, RecordedNetwork&)> describe = {});
    void add_sink(std::shared_ptr<RecordSink> sink) { rec_.add_sink(std::move(sink)); }
    void add_computed(std::shared_ptr<const ComputedSeries> c) { rec_.add_computed(std::move(c)); }
    Recorder& recorder() { return rec_; }
    const Recorder& recorder() const { return rec_; }
    // Records nothing more; the observer leaves the run at its next cycle.
    void stop() { rec_.stop(); }

    void begin(Simulation& sim) override;
    std::string finish(const Simulation& sim, const RunResult& res) noexcept override;
    std::shared_ptr<const void> keep() const override { return rec_.keep(); }
    void restore(const void* kept, int cycle) override;

private:
    Recorder rec_;
    std::function<void(const Run&, RecordedNetwork&)> describe_;
    const Run* run_ = nullptr;
    int observer_ = -1;
};

// The recording of the data outputs that `o` asks for (null when none). A
// model description's reference date dates the records when `o` gives none.
std::shared_ptr<Recording> data_outputs(const ResultOptions& o);

// The status of a simulation's result, for the files.
std::string run_status(const Run& r, const RunResult& result);

}  // namespace rivnet

// The run report: one self-contained HTML page of a run (summary, network
// schematic, time series, longitudinal profile, extremes), written at the
// end of the run and also when the run stops.
//
//     RunReport rep("run.html");
//     set_up(run);
//     rep.begin(run);                  // records the starting state, then every cycle
//     ...
//     rep.write(run, Outcome{...});    // at the end or the stop
//
// The page's series are the records of a results recorder (results/
// recorder.h) taken at every cycle, from the starting state on, and thinned
// as they come (report/recorder.h); the page carries them exactly
// (report/encode.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/run.h"
#include "report/recorder.h"
#include "results/recorder.h"
#include "rivnet/simulation.h"

namespace rivnet::page {

// How the run ended, for the page.
struct Outcome {
    bool completed = false;
    int exit_code = 0;
    std::string message;        // the stop message ("" when completed)
    double wall_seconds = 0;    // from the start of the run to now
};

class RunReport {
public:
    explicit RunReport(std::string path, int max_points = MAX_POINTS);

    const std::string& path() const { return path_; }
    // Stops the run with a file error when the page could not be written
    // where asked (its folder missing or not writable), before any work.
    void check_writable() const;
    // After the set-up, before the first cycle: fixes the layout (a
    // coordinates file that is refused stops the run), records the starting
    // state and observes every cycle of the run from now on (the report
    // must then stay where it is for as long as the run goes on).
    void begin(Run& r);
    // The page as text.
    std::string render(const Run& r, const Outcome& outcome) const;
    // Writes the page, replacing the file only when it is complete; stops
    // the run with a file error when it cannot.
    void write(const Run& r, const Outcome& outcome) const;

    // Series 0..NJ-1 are the junction heads, NJ..NJ+NC-1 the channel flows;
    // x is the model time in seconds. The first sample is the starting state.
    const SeriesRecorder& series() const { return series_; }
    const ExtremesRecorder& extremes() const { return extremes_; }
    // The layout fixed when the recording began (network_layout), if it did.
    const NodeLayout* layout() const { return recorder_ ? &recorder_->network().layout : nullptr; }

private:
    std::string path_;
    SeriesRecorder series_;
    ExtremesRecorder extremes_;
    std::unique_ptr<Recorder> recorder_;
};

// The report of a run that asked for one (Options::report, the command
// line's --report, SimulationOptions::report): it adds itself to the run's
// per-cycle observers, times the run and writes the page when it ends.
class ReportSession {
public:
    // Nothing (nullptr) when the run's options ask for no report. Stops the
    // run with a file error when the page could not be written.
    static std::unique_ptr<ReportSession> start(Run& r);
    // The run is set up (RunReport::begin).
    void begin(Run& r) { report_.begin(r); }
    // The run has ended, completed or stopped (`result` says which): writes
    // the page. Returns "" or why the page could not be written (the
    // simulation then makes a completed run a file error, exit status 4,
    // before its restart deck is put in place). Once only.
    std::string finish(const Run& r, const RunResult& result) noexcept;

private:
    explicit ReportSession(std::string path) : report_(std::move(path)) {}
    RunReport report_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool done_ = false;
};

}  // namespace rivnet::page

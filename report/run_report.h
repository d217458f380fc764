// The run report: one self-contained HTML page of a run (summary, network
// schematic, time series, longitudinal profile, extremes), written at the
// end of the run and also when the run stops.
//
//     auto rep = std::make_shared<RunReport>("run.html");
//     Simulation sim = FrontEnd::open(deck, opt, {rep});   // the page at the run's end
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

#include "run/run.h"
#include "report/recorder.h"
#include "report/thinning.h"
#include "api/front_end.h"
#include "results/outputs.h"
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

// The page of a run, attached to its simulation by the front end: it checks
// that the page can be written before the run's first file, records the
// starting state and every cycle (results/recorder.h: the page is one of
// the recorder's sinks, and goes back with a restore), and writes the page
// when the run ends.
class RunReport : public Attachment {
public:
    // `coordinates`: the junction coordinates file the schematic takes ("" =
    // the schematic layout).
    explicit RunReport(std::string path, int max_points = MAX_POINTS, std::string coordinates = {},
                       std::string crs = {});
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    const std::string& path() const { return path_; }
    // The page's size budget in bytes (PAGE_BUDGET unless set before the run
    // starts): the series are planned to keep within it, and a page that
    // still comes out larger says so, on the page and on standard error.
    void set_budget(long bytes) { budget_ = bytes; }
    long budget() const { return budget_; }
    // Stops the run with a file error when the page could not be written
    // where asked (its folder missing or not writable), before any work.
    void check_writable() const;
    // The page as text.
    std::string render(const Run& r, const Outcome& outcome) const;
    // Writes the page, replacing the file only when it is complete; stops
    // the run with a file error when it cannot.
    void write(const Run& r, const Outcome& outcome) const;

    // Series 0..NJ-1 are the junction heads, NJ..NJ+NC-1 the channel flows
    // (or the plan's, below);
    // x is the model time in seconds. The first sample is the starting state.
    const SeriesRecorder& series() const;
    const ExtremesRecorder& extremes() const;
    // Which series the page keeps, at how many points (report/thinning.h):
    // with plan().all false, series 0.. are plan().junctions' heads, then
    // plan().channels' flows.
    const SeriesPlan& plan() const;
    // The layout fixed when the recording began (network_layout), if it did.
    const NodeLayout* layout() const;
    const std::string& coordinates() const { return coordinates_; }
    const std::string& crs() const { return crs_; }
    // The constituents of a quality run in the same run (report/
    // quality_section.cpp draws them); null: none.
    void add_quality(std::shared_ptr<const ComputedSeries> q) { quality_ = std::move(q); }
    const ComputedSeries* quality() const { return quality_.get(); }

    // The attachment: check() before the listing, begin() at the set-up
    // (a coordinates file that is refused stops the run there), finish()
    // writes the page ("" or why it could not be written: the simulation
    // then makes a completed run a file error, exit status 4, before its
    // restart deck is put in place).
    void check(const Run&) override { check_writable(); }
    void begin(Simulation& sim) override;
    std::string finish(const Simulation& sim, const RunResult& result) noexcept override;
    std::shared_ptr<const void> keep() const override;
    void restore(const void* kept, int cycle) override;

    struct Page;   // the page's sink (run_report.cpp)

private:
    std::string path_;
    std::string coordinates_, crs_;
    long budget_ = PAGE_BUDGET;
    std::shared_ptr<Page> page_;
    std::shared_ptr<Recording> recording_;
    std::shared_ptr<const ComputedSeries> quality_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool done_ = false;
};

}  // namespace rivnet::page

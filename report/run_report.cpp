// The run report's recording (a results recorder and the page's sink), its
// write (a file replaced whole) and the simulation's session.
#include "report/run_report.h"

#include <algorithm>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "report/encode.h"
#include "report/page_parts.h"
#include "report/thinning.h"

namespace rivnet::page {

// The page's sink: each record's heads and flows, thinned as they come, and
// the extremes of every cycle (the starting state is in the series, not in
// the extremes).
// When the plan keeps some series only, the row holds those, junctions
// first, so the memory the series take is bounded by the plan.
struct RunReport::Page : RecordSink {
    explicit Page(int max_points) : max_points(max_points), series(max_points) {}
    int max_points;
    SeriesPlan plan;        // fixed when the recording starts
    SeriesRecorder series;
    ExtremesRecorder extremes;
    const RecordedNetwork* net = nullptr;
    bool started = false;   // the starting state has been taken
    std::vector<float> row;

    void begin(const RecordedNetwork& n) override {
        net = &n;
        series = SeriesRecorder(plan.max_points > 0 ? plan.max_points : max_points);
        series.reset(plan.count(n.junctions, n.channels));
        extremes.reset(n.junctions, n.channels);
        row.assign(static_cast<std::size_t>(plan.count(n.junctions, n.channels)), 0.0f);
        started = false;
    }
    void record(const Frame& f) override {
        if (plan.all) {
            std::copy(f.head.begin(), f.head.end(), row.begin());
            std::copy(f.flow.begin(), f.flow.end(), row.begin() + net->junctions);
        } else {
            std::size_t k = 0;
            for (int j : plan.junctions) row[k++] = f.head[static_cast<std::size_t>(j) - 1];
            for (int n : plan.channels) row[k++] = f.flow[static_cast<std::size_t>(n) - 1];
        }
        series.add(static_cast<float>(f.time), row.data());   // TIME is a 32-bit real: exact
        if (started) extremes.add(f, *net);
        started = true;
    }
    std::string finish(const std::string&, const Balance&) noexcept override { return {}; }

    struct Kept {
        SeriesRecorder series;
        ExtremesRecorder extremes;
        bool started;
    };
    std::shared_ptr<const void> keep() const override {
        return std::make_shared<Kept>(Kept{series, extremes, started});
    }
    void rewind(std::size_t, const void* kept) override {
        if (!kept) return;   // the page records from the set-up on: a snapshot always keeps it
        const auto& k = *static_cast<const Kept*>(kept);
        series = k.series;
        extremes = k.extremes;
        started = k.started;
    }
};

RunReport::RunReport(std::string path, int max_points, std::string coordinates, std::string crs)
    : path_(std::move(path)),
      coordinates_(std::move(coordinates)),
      crs_(std::move(crs)),
      page_(std::make_shared<Page>(max_points)) {
    RecorderOptions every_cycle;
    every_cycle.every = 1;
    recording_ = std::make_shared<Recording>(every_cycle, [this](const Run& r, RecordedNetwork& net) {
        const int constituents = quality_ ? std::max<int>(static_cast<int>(quality_->describe().size()), 1) : 0;
        page_->plan = plan_series(r, page_->max_points, budget_, constituents);
        if (!coordinates_.empty())
            net.layout = network_layout(r, coordinates_, crs_);   // a coordinates file that is refused stops the run here
    });
    recording_->add_sink(page_);
}

const SeriesRecorder& RunReport::series() const { return page_->series; }
const ExtremesRecorder& RunReport::extremes() const { return page_->extremes; }
const SeriesPlan& RunReport::plan() const { return page_->plan; }
const NodeLayout* RunReport::layout() const { return page_->net ? &page_->net->layout : nullptr; }

void RunReport::begin(Simulation& sim) { recording_->begin(sim); }
std::shared_ptr<const void> RunReport::keep() const { return recording_->keep(); }
void RunReport::restore(const void* kept, int cycle) { recording_->restore(kept, cycle); }

namespace {

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
    stop_run(Exit::FileError, "rivnet: cannot write the run report " + path + ": " + why);
}

}  // namespace

void RunReport::check_writable() const {
    const std::string why = check_replaceable(path_);
    if (!why.empty()) cannot_write(path_, why);
}

void RunReport::write(const Run& r, const Outcome& outcome) const {
    std::string page = render(r, outcome);
    // Over its budget in spite of the plan: written all the same, but the
    // page and the run say that a browser may not open it.
    std::string over;
    if (static_cast<long>(page.size()) > budget_) {
        over = over_budget(static_cast<long>(page.size()), budget_);
        const std::string note = "<p class=\"over-budget\" id=\"over-budget\">This page may be too large for a "
                                 "browser: " + html_escape(over) + ".</p>\n";
        const auto at = page.find("<main>\n");
        if (at != std::string::npos) page.insert(at + 7, note);
    }
    const std::string why = replace_file(path_, page);
    if (!why.empty()) cannot_write(path_, why);
    if (!over.empty() && r.opt.warnings) {   // where the run's warnings go
        std::fprintf(r.opt.warnings, "rivnet: warning: the run report %s: %s\n", path_.c_str(), over.c_str());
        std::fflush(r.opt.warnings);
    }
}

std::string RunReport::finish(const Simulation& sim, const RunResult& result) noexcept {
    if (done_) return {};
    done_ = true;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const bool completed = result.status == RunStatus::Completed;
    try {
        write(FrontEnd::run(sim), Outcome{completed, result.exit_code, result.message, wall});
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "rivnet: cannot write the run report " + path_;
    }
    return {};
}

}  // namespace rivnet::page

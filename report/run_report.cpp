// The run report's recording (a results recorder and the page's sink), its
// write (a file replaced whole) and the simulation's session.
#include "report/run_report.h"

#include <algorithm>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "report/page_parts.h"

namespace rivnet::page {

// Records a run as it goes and turns the recording into one page on disk. begin() hooks two
// consumers to the run's cycles: a results recorder, whose sink thins heads and flows into
// series_, and extremes_, which reads the full state. write() renders the page and replaces the
// file. ReportSession drives this in order: start() checks the path before any work, begin()
// follows the set-up, and finish() writes once.
RunReport::RunReport(std::string path, int max_points) : path_(std::move(path)), series_(max_points) {}

namespace {

// The page's series: each record's heads and flows, thinned as they come.
class PageSeries : public RecordSink {
public:
    explicit PageSeries(SeriesRecorder& series) : series_(series) {}
    void begin(const RecordedNetwork& net) override {
        nj_ = net.junctions;
        series_.reset(net.junctions + net.channels);
        row_.assign(static_cast<std::size_t>(net.junctions + net.channels), 0.0f);
    }
    void record(const Frame& f) override {
        // Heads fill the first nj_ places and flows follow: with 3 junctions, channel 1 is series
        // 3, counted from 0.
        std::copy(f.head.begin(), f.head.end(), row_.begin());
        std::copy(f.flow.begin(), f.flow.end(), row_.begin() + nj_);
        series_.add(static_cast<float>(f.time), row_.data());   // TIME is a 32-bit real: exact
    }
    std::string finish(const std::string&, const Balance&) noexcept override { return {}; }

private:
    SeriesRecorder& series_;
    int nj_ = 0;
    std::vector<float> row_;
};

}  // namespace

void RunReport::begin(Run& r) {
    RecorderOptions every_cycle;
    every_cycle.every = 1;
    auto rec = std::make_unique<Recorder>(every_cycle);
    rec->add_sink(std::make_unique<PageSeries>(series_));
    RecordedNetwork net = describe_run(r, r.opt.deck);   // the schematic layout
    if (!r.opt.results.coordinates.empty())
        net.layout = network_layout(r);   // a coordinates file that is refused stops the run here
    extremes_.reset(r.s.NJ, r.s.NC);
    rec->start(r, std::move(net));
    recorder_ = std::move(rec);
    // The observer holds plain pointers to the recorder and to the member extremes_; moving or
    // destroying the report during the run would leave them dangling.
    Recorder* p = recorder_.get();
    ExtremesRecorder* ex = &extremes_;
    observe_cycles(r, [p, ex](const Run& x) {
        p->observe(x);
        ex->add(x.s);
    });
}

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
    const std::string why = replace_file(path_, render(r, outcome));
    if (!why.empty()) cannot_write(path_, why);
}

std::unique_ptr<ReportSession> ReportSession::start(Run& r) {
    if (r.opt.report.empty()) return nullptr;
    // The private constructor is out of reach of make_unique. The clock starts here, so the wall
    // time includes the set-up.
    std::unique_ptr<ReportSession> session(new ReportSession(r.opt.report));
    session->report_.check_writable();
    return session;
}

std::string ReportSession::finish(const Run& r, const RunResult& result) noexcept {
    if (done_) return {};
    // Set before the write, so a failed write is not tried again; later calls return an empty
    // string.
    done_ = true;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const bool completed = result.status == RunStatus::Completed;
    try {
        // Since finish() is noexcept, an exception from rendering or writing has to become the
        // returned text.
        report_.write(r, Outcome{completed, result.exit_code, result.message, wall});
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "rivnet: cannot write the run report " + report_.path();
    }
    return {};
}

}  // namespace rivnet::page

// The engine API: a run opened, stepped, observed, copied and ended through
// one object. The run's own routines do the work; this file sequences them
// (set-up, cycles, end line, restart deck, closing the files) and turns a
// stopped run into a result.
#include "rivnet/simulation.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "api/run_files.h"
#include "api/simulation_impl.h"
#include "engine/messages.h"
#include "engine/run.h"
#include "hydraulics/hydraulics.h"
#include "report/run_report.h"
#include "restart/restart.h"
#include "results/outputs.h"

namespace rivnet {
namespace fs = std::filesystem;


Simulation::Simulation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
Simulation::Simulation(Simulation&& o) noexcept : impl_(std::move(o.impl_)) {
    if (impl_) impl_->owner = this;
}
Simulation& Simulation::operator=(Simulation&& o) noexcept {
    impl_ = std::move(o.impl_);
    if (impl_) impl_->owner = this;
    return *this;
}
Simulation::~Simulation() = default;

Simulation Simulation::adopt(std::unique_ptr<Run> run, const std::string& listing, const std::string& dump) {
    auto impl = std::make_unique<Impl>();
    impl->deck = run->opt.deck;
    impl->run = std::move(run);
    Simulation sim(std::move(impl));
    Impl& m = *sim.impl_;
    m.guarded([&] {
        Run& r = *m.run;
        m.report = page::ReportSession::start(r);
        open_output(r, U_LISTING, listing, "listing file");
        open_output(r, U_DUMP, dump, "dump file");
        if (r.opt.quiet) r.io.set_quiet(true);
        GETMES(r, 2);
        r.s.ISOPEN = 0;
        set_up(r);
        m.listing = listing;
        begin_cycles(r);
        if (m.report) m.report->begin(r);
        m.result.cycle = m.completed_cycle();
        if (!cycles_left(r)) m.complete();
    });
    return sim;
}

namespace {

std::unique_ptr<Run> new_run(SimulationOptions& opt) {
    auto run = std::make_unique<Run>();
    if (opt.work_dir.empty()) opt.work_dir = ".";
    std::error_code ec;
    fs::create_directories(opt.work_dir, ec);
    run->opt.quiet = opt.quiet;
    run->opt.work_dir = opt.work_dir;
    run->opt.restart_from = opt.restart_from;
    run->opt.message_file = opt.message_file;
    run->opt.report = opt.report;
    run->opt.max_junctions = opt.max_junctions;
    run->opt.max_channels = opt.max_channels;
    run->opt.strict = opt.strict;
    run->io.set_quiet(opt.quiet);
    if (!opt.quiet) run->opt.message_file = find_message_file(*run);
    return run;
}

}  // namespace

Simulation Simulation::adopt_stopped(std::unique_ptr<Run> run, int exit_code, const std::string& message,
                                     bool to_listing) {
    auto impl = std::make_unique<Impl>();
    impl->deck = run->opt.deck;
    impl->run = std::move(run);
    Simulation sim(std::move(impl));
    try {
        sim.impl_->report = page::ReportSession::start(*sim.impl_->run);
    } catch (const RunStop&) {
        // A page that cannot be written is not written; the run's own stop
        // is the one to report.
    }
    sim.impl_->stopped(RunStop(static_cast<Exit>(exit_code), message, to_listing));
    sim.impl_->result.cycle = 0;
    return sim;
}

Simulation Simulation::open(const std::string& deck_path, SimulationOptions opt) {
    std::unique_ptr<Run> run = new_run(opt);
    run->opt.deck = deck_path;
    for (auto [what, n] : {std::pair{"max_junctions", opt.max_junctions}, {"max_channels", opt.max_channels}})
        if (n < 0 || n > MAX_CAPACITY)
            return adopt_stopped(std::move(run), static_cast<int>(Exit::Usage),
                                 std::string("rivnet: ") + what + " is " + std::to_string(n) +
                                     "; it must be 0 (200) or 1 to " + std::to_string(MAX_CAPACITY),
                                 false);
    OutputNames names;
    try {
        if (!opt.out_dir.empty()) {
            std::error_code ec;
            fs::create_directories(opt.out_dir, ec);
        }
        names = open_batch_deck(*run, opt.out_dir);
    } catch (const RunStop& e) {
        return adopt_stopped(std::move(run), static_cast<int>(e.code), e.what(), e.to_listing);
    }
    run->opt.write_restart = opt.write_restart;
    return adopt(std::move(run), names.listing, names.dump);
}

Simulation Simulation::from_text(const std::string& text, const std::string& name, SimulationOptions opt) {
    if (opt.work_dir.empty()) opt.work_dir = ".";
    std::error_code ec;
    fs::create_directories(opt.work_dir, ec);
    const fs::path deck = fs::path(opt.work_dir) / fs::path(name).filename();
    std::FILE* f = std::fopen(deck.string().c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0) ok = false;
    }
    if (!ok) {
        std::unique_ptr<Run> run = new_run(opt);
        return adopt_stopped(std::move(run), static_cast<int>(Exit::FileError),
                             "rivnet: cannot write the deck " + deck.string(), false);
    }
    if (opt.out_dir.empty()) opt.out_dir = opt.work_dir;
    return open(fs::absolute(deck, ec).string(), std::move(opt));
}

const RunResult& Simulation::step(long n) {
    Impl& m = *impl_;
    if (m.result.status != RunStatus::Running || n == 0) return m.result;
    m.guarded([&] {
        Run& r = *m.run;
        run_cycles(r, n);
        m.result.cycle = m.completed_cycle();
        if (!cycles_left(r)) m.complete();
    });
    return m.result;
}

void Simulation::interrupt(int signal) noexcept { impl_->run->interrupt_signal.store(signal); }

RunStatus Simulation::status() const { return impl_->result.status; }
const RunResult& Simulation::result() const { return impl_->result; }
int Simulation::cycle() const { return impl_->result.status == RunStatus::Running ? impl_->completed_cycle() : impl_->result.cycle; }
int Simulation::first_cycle() const { return impl_->run->s.ICYC1; }
int Simulation::last_cycle() const { return impl_->run->s.NCYC; }
float Simulation::time() const { return impl_->run->s.TIME; }
float Simulation::time_step() const { return impl_->run->s.DELT; }
int Simulation::junctions() const { return impl_->run->s.NJ; }
int Simulation::channels() const { return impl_->run->s.NC; }
int Simulation::boundaries() const { return impl_->run->s.NSEA; }
std::string Simulation::deck_path() const { return impl_->deck; }
const State& Simulation::state() const { return impl_->run->s; }
Run& Simulation::engine_run() { return *impl_->run; }
const Run& Simulation::engine_run() const { return *impl_->run; }

namespace {
std::span<const float> from1(const real* table, int n) { return {table + 1, static_cast<std::size_t>(n)}; }
}  // namespace

std::span<const float> Simulation::heads() const { return from1(state().HEAD, junctions()); }
std::span<const float> Simulation::volumes() const { return from1(state().VOL, junctions()); }
std::span<const float> Simulation::velocities() const { return from1(state().VEL, channels()); }
std::span<const float> Simulation::flows() const { return from1(state().FLOW, channels()); }
std::span<const float> Simulation::areas() const { return from1(state().AREA, channels()); }
std::span<const float> Simulation::depths() const { return from1(state().DEPTH, channels()); }
std::span<const float> Simulation::surface_areas() const { return from1(state().SURF, junctions()); }
std::span<const float> Simulation::base_elevations() const { return from1(state().YBASE, junctions()); }
std::span<const float> Simulation::lengths() const { return from1(state().CLEN, channels()); }
std::span<const float> Simulation::widths() const { return from1(state().WIDTH, channels()); }
std::span<const float> Simulation::roughness() const { return from1(state().ROUGH, channels()); }

std::vector<std::pair<int, int>> Simulation::channel_ends() const {
    const State& s = state();
    std::vector<std::pair<int, int>> ends;
    ends.reserve(static_cast<std::size_t>(s.NC));
    for (int n = 1; n <= s.NC; ++n) ends.emplace_back(s.JEND[n][1], s.JEND[n][2]);
    return ends;
}

// ---- Observers ---------------------------------------------------------------------

int Simulation::on_cycle(CycleObserver f) {
    Impl& m = *impl_;
    const int engine_id = m.run->on_cycle.add([&m, f = std::move(f)](const Run&) {
        m.in_cycle = true;
        try {
            f(*m.owner);
        } catch (...) {
            m.in_cycle = false;
            throw;
        }
        m.in_cycle = false;
    });
    m.cycle_ids.emplace_back(++m.last_id, engine_id);
    return m.last_id;
}

void Simulation::on_end_files(EndWriter f) {
    Impl& m = *impl_;
    m.end_writers.emplace_back(++m.last_id, std::move(f));
}

int Simulation::on_end(EndObserver f) {
    Impl& m = *impl_;
    m.end_observers.emplace_back(++m.last_id, std::move(f));
    return m.last_id;
}

void Simulation::remove_observer(int id) {
    Impl& m = *impl_;
    for (auto it = m.cycle_ids.begin(); it != m.cycle_ids.end(); ++it)
        if (it->first == id) {
            m.run->on_cycle.remove(it->second);
            m.cycle_ids.erase(it);
            return;
        }
    std::erase_if(m.end_observers, [id](const auto& e) { return e.first == id; });
}

}  // namespace rivnet

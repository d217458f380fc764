// The engine API: a run opened, stepped, observed, copied and ended through
// one object. The run's own routines do the work; this file sequences them
// (set-up, cycles, end line, restart deck, closing the files) and turns a
// stopped run into a result.
#include "rivnet/simulation.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "api/run_files.h"
#include "engine/messages.h"
#include "engine/run.h"
#include "hydraulics/hydraulics.h"
#include "report/run_report.h"
#include "restart/restart.h"
#include "results/outputs.h"

namespace rivnet {
namespace fs = std::filesystem;

struct Simulation::Snapshot {
    State state;
    std::shared_ptr<const UnitsSnapshot> files;
    RunResult result;
};

struct Simulation::Impl {
    std::unique_ptr<Run> run;
    RunResult result;
    std::string deck;
    Simulation* owner = nullptr;   // kept current across moves
    bool in_cycle = false;         // an observer of the cycle just computed is running
    std::vector<std::pair<int, EndObserver>> end_observers;
    std::string listing;           // set once the run is set up: NAME.BAL goes beside it
    std::vector<std::pair<int, int>> cycle_ids;   // (API id, engine id)
    int last_id = 0;
    std::unique_ptr<page::ReportSession> report;   // the run report page, when asked for

    void stopped(const RunStop& e) {
        Run& r = *run;
        end_screen_line_quietly(r);
        result.status = RunStatus::Stopped;
        result.exit_code = static_cast<int>(e.code);
        result.message = e.what();
        result.cycle = completed_cycle();
        if (e.to_listing) {
            try { write_on_listing(r, result.message); } catch (...) {}
        }
        try { r.io.close_all(false); } catch (...) {}
        ended();
    }

    void internal_error(const std::string& what) {
        stopped(RunStop(Exit::Internal,
                        "rivnet: internal error (a fault of the program, not of the deck)" +
                            (what.empty() ? "" : ": " + what),
                        true));
    }

    // Runs `f`, turning a stop into the result.
    template <class F>
    void guarded(F f) {
        try {
            f();
        } catch (const RunStop& e) {
            stopped(e);
        } catch (const std::exception& e) {
            internal_error(e.what());
        } catch (...) {
            internal_error("");
        }
    }

    // The last cycle computed; during a cycle's observers, that cycle.
    int completed_cycle() const {
        const State& s = run->s;
        return in_cycle ? s.ICYC : std::min(s.ICYC, s.NCYC + 1) - 1;
    }

    // The end of a completed run: the end line, then the restart deck
    // (written to a temporary file, renamed into place when complete).
    void complete() {
        Run& r = *run;
        write_end_line(r);
        if (r.s.JCUNIT != U_DECK) r.io.close(r.s.JCUNIT);
        if (r.opt.write_restart) {
            // The deck goes to a temporary file that replaces RESTART.OUT
            // only when it is complete, and only when every other file of
            // the run is written and closed: a listing that cannot take its
            // last records keeps the previous deck.
            open_output(r, U_RESTART, r.fixed_file("RESTART.OUT"), "restart deck", true);
            RESTRT(r);
            for (int unit : {U_LISTING, U_DUMP, U_SUMMARY, U_SCRATCH, U_DECK, U_MESSAGES}) r.io.close(unit);
            r.io.flush_all();
            r.io.close(U_RESTART);
        }
        end_screen_line(r);
        r.io.close_all(true);
        result.status = RunStatus::Completed;
        result.exit_code = 0;
        result.message.clear();
        result.cycle = r.s.NCYC;
        ended();
    }

    void ended() {
        // The continuity balance of every run that reached its cycles.
        if (!listing.empty()) {
            const std::string failed = write_run_balance(*run, listing, deck, result);
            if (!failed.empty() && result.status == RunStatus::Completed) {
                result.status = RunStatus::Stopped;
                result.exit_code = static_cast<int>(Exit::FileError);
                result.message = failed;
            }
        }
        if (report) report->ended(*run, result);
        for (auto& [id, f] : end_observers) f(*owner, result);
    }
};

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

// ---- Parameters ---------------------------------------------------------------

namespace {
[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

void check_running(const Simulation::Impl& m) {
    if (m.result.status != RunStatus::Running)
        refuse("the run has ended; its parameters can no longer change");
}
}  // namespace

void Simulation::set_roughness(int channel, float n) {
    check_running(*impl_);
    State& s = impl_->run->s;
    if (channel < 1 || channel > s.NC)
        refuse("channel " + std::to_string(channel) + " is not a channel of the deck (1.." +
               std::to_string(s.NC) + ")");
    if (!(n > 0.0f) || !std::isfinite(n))
        refuse("channel " + std::to_string(channel) + ", Manning's n: " + std::to_string(n) +
               " is not a positive roughness");
    s.ROUGH[channel] = n;
    s.GNSQ[channel] = store(wide(s.ROUGH[channel]) * s.ROUGH[channel] * s.G);
}

void Simulation::set_constant_flow(int index, float q) {
    check_running(*impl_);
    State& s = impl_->run->s;
    if (index < 1 || index > s.NCF)
        refuse("constant flow " + std::to_string(index) + " is not a constant flow of the deck (1.." +
               std::to_string(s.NCF) + ")");
    if (!std::isfinite(q)) refuse("constant flow " + std::to_string(index) + ": the flow is not a number");
    s.QCF[index] = q;
    // A later card for the same junction replaces an earlier one, as in the deck.
    const int j = s.JCF[index];
    for (int i = 1; i <= s.NCF; ++i)
        if (s.JCF[i] == j) s.QJC[j] = s.QCF[i];
}

namespace {
State& harmonic_boundary(Simulation::Impl& m, int boundary) {
    check_running(m);
    State& s = m.run->s;
    if (boundary < 1 || boundary > s.NSEA)
        refuse("seaward boundary " + std::to_string(boundary) + " is not a boundary of the deck (1.." +
               std::to_string(s.NSEA) + ")");
    if (s.ITIDE[boundary] != 1 && s.ITIDE[boundary] != 2)
        refuse("seaward boundary " + std::to_string(boundary) +
               " is a tabulated boundary; it has no harmonics");
    return s;
}
}  // namespace

void Simulation::set_boundary_harmonic(int boundary, int k, float amplitude, float phase_degrees) {
    State& s = harmonic_boundary(*impl_, boundary);
    if (k < 1 || k > 3) refuse("harmonic " + std::to_string(k) + " is not 1, 2 or 3");
    if (!std::isfinite(amplitude) || !std::isfinite(phase_degrees))
        refuse("seaward boundary " + std::to_string(boundary) + ": the amplitude and phase must be numbers");
    const double ph = static_cast<double>(phase_degrees) * 3.14159265358979323846 / 180.0;
    s.COEF[boundary][1 + k] = static_cast<real>(amplitude * std::cos(ph));
    s.COEF[boundary][4 + k] = static_cast<real>(amplitude * std::sin(ph));
}

void Simulation::set_boundary_mean(int boundary, float a0) {
    State& s = harmonic_boundary(*impl_, boundary);
    if (!std::isfinite(a0)) refuse("seaward boundary " + std::to_string(boundary) + ": the mean head must be a number");
    s.COEF[boundary][1] = a0;
}

// ---- Snapshots and restart decks -------------------------------------------------

std::shared_ptr<const Simulation::Snapshot> Simulation::snapshot() const {
    Impl& m = *impl_;
    auto snap = std::make_shared<Snapshot>();
    snap->state = m.run->s;
    snap->result = m.result;
    if (m.result.status == RunStatus::Running) snap->files = m.run->io.snapshot();
    return snap;
}

void Simulation::restore(const Snapshot& snap) {
    Impl& m = *impl_;
    if (!snap.files) throw std::invalid_argument("a snapshot of an ended run cannot be restored");
    m.run->s = snap.state;
    m.run->io.restore(*snap.files);
    m.result = snap.result;
}

void Simulation::write_restart(const std::string& path) {
    Impl& m = *impl_;
    Run& r = *m.run;
    if (r.io.is_open(U_RESTART)) throw std::logic_error("the restart deck is being written");
    try {
        open_output(r, U_RESTART, path, "restart deck", true);
        write_restart_deck(r, cycle());
        r.io.close(U_RESTART);
    } catch (const RunStop& e) {
        std::string message = e.what();
        try { r.io.close(U_RESTART); } catch (...) {}
        throw std::runtime_error(message);
    }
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

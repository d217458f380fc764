// The engine API: a run opened (simulation_open.cpp), stepped, observed,
// copied and ended through one object. The run's own routines do the
// work; this file sequences them (cycles, end line, restart deck, closing
// the files), hands out the state and turns a stopped run into a result.
#include "rivnet/simulation.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "api/front_end.h"
#include "api/run_files.h"
#include "api/simulation_impl.h"
#include "run/messages.h"
#include "run/run.h"
#include "balance/balance.h"
#include "hydraulics/hydraulics.h"
#include "restart/restart.h"

namespace rivnet {
namespace fs = std::filesystem;

// ---- One call at a time ------------------------------------------------------------

CallGuard::Hold::Hold(const CallGuard& g, bool outermost_only) : g_(g) {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id free{};
    if (g.owner_.compare_exchange_strong(free, me, std::memory_order_acquire)) {
        g.depth_ = 1;
        return;
    }
    if (free != me)
        throw std::logic_error("rivnet: the simulation is in use by another thread; "
                               "a simulation takes one call at a time");
    if (outermost_only)
        throw std::logic_error("rivnet: step() and restore() cannot be called from inside an observer");
    ++g.depth_;
}

CallGuard::Hold::~Hold() {
    if (--g_.depth_ == 0) g_.owner_.store(std::thread::id{}, std::memory_order_release);
}

// ---- The run's end -----------------------------------------------------------------

void Simulation::Engine::complete() {
    Run& r = *run;
    write_end_line(r);
    if (r.s.JCUNIT != U_DECK) r.io.close(r.s.JCUNIT);
    // The deck goes to a temporary file that replaces RESTART.OUT only
    // when it is complete, and only when every other file of the run is
    // written and closed: a listing that cannot take its last records,
    // or a balance file, data output or report page that cannot be
    // written, keeps the previous deck.
    if (r.opt.write_restart && r.opt.write_files) {
        open_output(r, U_RESTART, r.fixed_file("RESTART.OUT"), "restart deck", true);
        RESTRT(r);
    }
    for (int unit : {U_LISTING, U_DUMP, U_SUMMARY, U_SCRATCH, U_DECK, U_MESSAGES}) r.io.close(unit);
    r.io.flush_all();
    RunResult done;
    done.status = RunStatus::Completed;
    done.cycle = r.s.NCYC;
    write_end_files(done);
    if (done.status != RunStatus::Completed) stop_run(static_cast<Exit>(done.exit_code), done.message);
    if (r.opt.write_restart && r.opt.write_files) r.io.close(U_RESTART);
    end_screen_line(r);
    r.io.close_all(true);
    result = done;
    ended();
}

void Simulation::Engine::write_end_files(RunResult& res) noexcept {
    if (end_files_written) return;
    end_files_written = true;
    auto failed = [&res](const std::string& why) {
        if (why.empty()) return;
        if (res.status == RunStatus::Completed) {
            res.status = RunStatus::Stopped;
            res.exit_code = static_cast<int>(Exit::FileError);
            res.message = why;
        } else {
            res.message += (res.message.empty() ? "" : "\n") + why;
        }
    };
    try {
        if (!listing.empty())
            failed(write_run_balance(*run, listing, deck, res.status == RunStatus::Completed, res.message));
        for (const auto& a : attachments) failed(a->finish(*owner, res));
    } catch (const std::exception& e) {
        failed(std::string("rivnet: cannot write the files of the run's end: ") + e.what());
    } catch (...) {
        failed("rivnet: cannot write the files of the run's end");
    }
}

void Simulation::Engine::dispatch_cycles() {
    if (dispatching) return;
    dispatching = true;
    run->on_cycle.add([this](const Run&) {
        in_cycle = true;
        try {
            cycle_observers(*owner);
        } catch (...) {
            in_cycle = false;
            throw;
        }
        in_cycle = false;
    });
}

// ---- Stepping ----------------------------------------------------------------------

const RunResult& Simulation::step(long n) {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, true);
    if (m.result.status != RunStatus::Running || n == 0) return m.result;
    m.guarded([&] {
        Run& r = *m.run;
        run_cycles(r, n);
        m.result.cycle = m.completed_cycle();
        if (!cycles_left(r)) m.complete();
    });
    return m.result;
}

void Simulation::interrupt(int signal) noexcept { engine_->run->interrupt_signal.store(signal); }

// ---- Getters -----------------------------------------------------------------------

#define RIVNET_READ CallGuard::Hold hold(engine_->guard, false); const State& s = engine_->run->s; (void)s

RunStatus Simulation::status() const { RIVNET_READ; return engine_->result.status; }
RunResult Simulation::result() const { RIVNET_READ; return engine_->result; }
int Simulation::cycle() const {
    RIVNET_READ;
    return engine_->result.status == RunStatus::Running ? engine_->completed_cycle() : engine_->result.cycle;
}
int Simulation::first_cycle() const { RIVNET_READ; return s.ICYC1; }
int Simulation::last_cycle() const { RIVNET_READ; return s.NCYC; }
float Simulation::time() const { RIVNET_READ; return s.TIME; }
float Simulation::time_step() const { RIVNET_READ; return s.DELT; }
int Simulation::junctions() const { RIVNET_READ; return s.NJ; }
int Simulation::channels() const { RIVNET_READ; return s.NC; }
int Simulation::boundaries() const { RIVNET_READ; return s.NSEA; }
std::string Simulation::deck_path() const { RIVNET_READ; return engine_->deck; }
std::vector<std::string> Simulation::warnings() const { RIVNET_READ; return engine_->run->warnings; }
Balance Simulation::balance() const { RIVNET_READ; return balance_of(s); }

namespace {
std::vector<float> from1(const real* table, int n) { return {table + 1, table + 1 + n}; }

void copy1(const real* table, int n, std::span<float> out, const char* what) {
    if (out.size() != static_cast<std::size_t>(n))
        throw std::invalid_argument(std::string("rivnet: the buffer for the ") + what + " holds " +
                                    std::to_string(out.size()) + " values; the network has " + std::to_string(n));
    std::copy(table + 1, table + 1 + n, out.begin());
}
}  // namespace

std::vector<float> Simulation::heads() const { RIVNET_READ; return from1(s.HEAD, s.NJ); }
std::vector<float> Simulation::volumes() const { RIVNET_READ; return from1(s.VOL, s.NJ); }
std::vector<float> Simulation::velocities() const { RIVNET_READ; return from1(s.VEL, s.NC); }
std::vector<float> Simulation::flows() const { RIVNET_READ; return from1(s.FLOW, s.NC); }
std::vector<float> Simulation::areas() const { RIVNET_READ; return from1(s.AREA, s.NC); }
std::vector<float> Simulation::depths() const { RIVNET_READ; return from1(s.DEPTH, s.NC); }
void Simulation::heads(std::span<float> out) const { RIVNET_READ; copy1(s.HEAD, s.NJ, out, "heads"); }
void Simulation::flows(std::span<float> out) const { RIVNET_READ; copy1(s.FLOW, s.NC, out, "flows"); }
void Simulation::velocities(std::span<float> out) const { RIVNET_READ; copy1(s.VEL, s.NC, out, "velocities"); }
std::vector<float> Simulation::surface_areas() const { RIVNET_READ; return from1(s.SURF, s.NJ); }
std::vector<float> Simulation::base_elevations() const { RIVNET_READ; return from1(s.YBASE, s.NJ); }
std::vector<float> Simulation::lengths() const { RIVNET_READ; return from1(s.CLEN, s.NC); }
std::vector<float> Simulation::widths() const { RIVNET_READ; return from1(s.WIDTH, s.NC); }
std::vector<float> Simulation::roughness() const { RIVNET_READ; return from1(s.ROUGH, s.NC); }

std::vector<std::pair<int, int>> Simulation::channel_ends() const {
    RIVNET_READ;
    std::vector<std::pair<int, int>> ends;
    ends.reserve(static_cast<std::size_t>(s.NC));
    for (int n = 1; n <= s.NC; ++n) ends.emplace_back(s.JEND[n][1], s.JEND[n][2]);
    return ends;
}

std::vector<SeawardBoundary> Simulation::sea_boundaries() const {
    RIVNET_READ;
    std::vector<SeawardBoundary> out;
    for (int i = 1; i <= s.NSEA; ++i) {
        SeawardBoundary b;
        b.junction = i;
        b.option = s.ITIDE[i];
        b.period = s.PERIOD[i];
        for (int k = 1; k <= 7; ++k) b.coefficients[static_cast<std::size_t>(k - 1)] = s.COEF[i][k];
        out.push_back(b);
    }
    return out;
}

std::vector<ConstantFlow> Simulation::constant_flows() const {
    RIVNET_READ;
    std::vector<ConstantFlow> out;
    for (int i = 1; i <= s.NCF; ++i) out.push_back({s.JCF[i], s.QCF[i]});
    return out;
}

#undef RIVNET_READ

// ---- Observers ---------------------------------------------------------------------

int Simulation::on_cycle(CycleObserver f) {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, false);
    m.dispatch_cycles();
    return m.cycle_observers.add(++m.last_id, std::move(f));
}

int Simulation::on_end(EndObserver f) {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, false);
    return m.end_observers.add(++m.last_id, std::move(f));
}

void Simulation::remove_observer(int id) {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, false);
    if (!m.cycle_observers.remove(id)) m.end_observers.remove(id);
}

}  // namespace rivnet

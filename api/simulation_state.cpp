// The engine API's changes to a run between steps: its parameters, copies of
// its whole state, and restart decks at any cycle.
#include <cmath>
#include <stdexcept>
#include <string>

#include "api/simulation_impl.h"

namespace rivnet {

// ---- Parameters ---------------------------------------------------------------

namespace {
[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

void check_running(const RunResult& result) {
    if (result.status != RunStatus::Running)
        refuse("the run has ended; its parameters can no longer change");
}
}  // namespace

void Simulation::set_roughness(int channel, float n) {
    CallGuard::Hold hold(engine_->guard, false);
    check_running(engine_->result);
    State& s = engine_->run->s;
    if (channel < 1 || channel > s.NC)
        refuse("channel " + std::to_string(channel) + " is not a channel of the deck (1.." +
               std::to_string(s.NC) + ")");
    if (!(n > 0.0f) || !std::isfinite(n))
        refuse("channel " + std::to_string(channel) + ", Manning's n: " + std::to_string(n) +
               " is not a positive roughness");
    s.ROUGH[channel] = n;
    set_friction(s, channel);
}

void Simulation::set_constant_flow(int index, float q) {
    CallGuard::Hold hold(engine_->guard, false);
    check_running(engine_->result);
    State& s = engine_->run->s;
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
State& harmonic_boundary(const RunResult& result, State& s, int boundary) {
    check_running(result);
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
    CallGuard::Hold hold(engine_->guard, false);
    State& s = harmonic_boundary(engine_->result, engine_->run->s, boundary);
    if (k < 1 || k > 3) refuse("harmonic " + std::to_string(k) + " is not 1, 2 or 3");
    if (!std::isfinite(amplitude) || !std::isfinite(phase_degrees))
        refuse("seaward boundary " + std::to_string(boundary) + ": the amplitude and phase must be numbers");
    const double ph = static_cast<double>(phase_degrees) * 3.14159265358979323846 / 180.0;
    s.COEF[boundary][1 + k] = static_cast<real>(amplitude * std::cos(ph));
    s.COEF[boundary][4 + k] = static_cast<real>(amplitude * std::sin(ph));
}

void Simulation::set_boundary_mean(int boundary, float a0) {
    CallGuard::Hold hold(engine_->guard, false);
    State& s = harmonic_boundary(engine_->result, engine_->run->s, boundary);
    if (!std::isfinite(a0)) refuse("seaward boundary " + std::to_string(boundary) + ": the mean head must be a number");
    s.COEF[boundary][1] = a0;
}

// ---- Snapshots and restart decks -------------------------------------------------

std::shared_ptr<const Simulation::Snapshot> Simulation::snapshot() const {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, false);
    auto snap = std::make_shared<Snapshot>();
    snap->origin = m.serial;
    snap->deck = m.deck;
    snap->state = m.run->s;
    snap->result = m.result;
    snap->result.cycle = m.completed_cycle();
    // Taken by an observer: the cycle is complete, and the loop's turn moves
    // on to the next, as a step would.
    if (m.in_cycle) ++snap->state.ICYC;
    if (m.result.status == RunStatus::Running) snap->files = m.run->io.snapshot();
    for (std::size_t i = 0; i < m.attachments.size(); ++i)
        if (auto kept = m.attachments[i]->keep()) snap->kept.emplace_back(m.attachment_ids[i], std::move(kept));
    return snap;
}

void Simulation::restore(const Snapshot& snap) {
    Engine& m = *engine_;
    CallGuard::Hold hold(m.guard, true);
    if (snap.origin != m.serial)
        throw std::invalid_argument("rivnet: the snapshot was taken of another simulation (" + snap.deck +
                                    "); a snapshot restores only into the simulation it was taken of");
    if (!snap.files) throw std::invalid_argument("a snapshot of an ended run cannot be restored");
    // A run that ended gave its folder up: it takes it again to go on.
    if (m.result.status != RunStatus::Running && m.api_folder && !m.lock) {
        auto lock = std::make_unique<WorkLock>();
        if (!lock->acquire(m.run->opt.work_dir, m.deck)) throw std::runtime_error(lock->refusal());
        m.lock = std::move(lock);
    }
    m.run->s = snap.state;
    m.run->io.restore(*snap.files);
    m.result = snap.result;
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        const void* kept = nullptr;
        for (const auto& [id, k] : snap.kept)
            if (id == m.attachment_ids[i]) kept = k.get();
        m.attachments[i]->restore(kept, snap.result.cycle);
    }
}

void Simulation::write_restart(const std::string& path) {
    Engine& m = *engine_;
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

}  // namespace rivnet

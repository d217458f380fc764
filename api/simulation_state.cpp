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

}  // namespace rivnet

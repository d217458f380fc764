// The public C++ API of the engine: one simulation of one deck.
//
//     rivnet::SimulationOptions opt;
//     opt.work_dir = "run1";                      // SCRATCH.TMP, SUMRY2.OUT, RESTART.OUT here
//     rivnet::Simulation sim = rivnet::Simulation::open("ESTUARY.DAT", opt);
//     while (sim.status() == rivnet::RunStatus::Running) {
//         sim.step(100);
//         std::printf("%d %g\n", sim.cycle(), sim.heads()[0]);   // junction 1
//     }
//     if (sim.result().status == rivnet::RunStatus::Stopped) puts(sim.result().message.c_str());
//
// A simulation writes the same files as the command-line program: the
// listing and the dump beside the deck (or in `out_dir`), the fixed files in
// `work_dir`, and at a completed end the restart deck. Several simulations
// can live side by side in one process and in several threads: each owns its
// whole state and nothing is shared.
//
// Indexing: every array returned here is 0-based, element i being junction
// or channel i + 1 of the deck (heads()[0] is junction 1). Setters take the
// deck's 1-based numbers. Every getter returns a copy (or copies into the
// caller's buffer): nothing of the run's own memory is handed out, so
// nothing a caller holds is freed by a later step or restore.
//
// One call at a time: a simulation used from a second thread while a call
// is running in the first refuses the second call (std::logic_error, "the
// simulation is in use by another thread"); interrupt() alone may be called
// at any time from anywhere. Observers run in the stepping thread and may
// call the getters, the setters, snapshot(), interrupt() and add or remove
// observers (their own included); step() and restore() from inside an
// observer are refused.
//
// The working folder belongs to one run at a time, as for the command line:
// a simulation takes its lock (".rivnet.lock") from open() until its run
// ends; a second simulation in a folder that is taken stops at once with the
// command line's status (75) and message.
//
// A run that stops (a refused deck, the velocity limit, a file error, an
// interrupt) never exits the process and never throws from open() or step():
// status() becomes Stopped and result() says why. Setters refuse a bad value
// by throwing std::invalid_argument with a message in the deck reader's words.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <array>
#include <utility>
#include <vector>

#include "balance.h"

namespace rivnet {

struct SimulationOptions {
    std::string work_dir = ".";    // folder of the fixed files; created when missing; locked while the run goes on
    std::string out_dir;           // folder of the listing and the dump ("" = beside the deck)
    std::string restart_from;      // restart input of a restart deck ("" = RESTART.INP in work_dir)
    std::string message_file;      // RIVMES.DAT to use ("" = looked up; unused when quiet)
    bool quiet = true;             // no screen messages
    bool write_restart = true;     // write RESTART.OUT when the run completes
    // Write the run's own files: the listing, the dump, SCRATCH.TMP,
    // SUMRY2.OUT, NAME.BAL and RESTART.OUT. With false none of them is
    // written (nor formatted: a run of many members saves their cost); the
    // state, the getters, balance(), the observers and the data outputs are
    // exactly those of a run that writes them.
    bool write_files = true;
    // Most junctions and channels a deck may have (0 = 200 each, the
    // program's own capacity; at most 99999). Memory follows the deck's
    // network, not these limits.
    int max_junctions = 0, max_channels = 0;
    // Refuse (status 2, as a bad card) what the set-up otherwise runs with a
    // warning on standard error: channel lists that disagree with the
    // channel ends, and input values the restart deck cannot hold in its
    // card's own form (the README's behaviour notes list them).
    bool strict = false;
};

enum class RunStatus {
    Running,     // set up; cycles remain
    Completed,   // every cycle computed, end line and restart deck written, files closed
    Stopped,     // stopped; result() says why; files closed
};

struct RunResult {
    RunStatus status = RunStatus::Running;
    int exit_code = 0;     // the command line's exit status (0, 2, 3, 4, 70, 75, 130, 143)
    std::string message;   // the stop message, as written on standard error ("" otherwise)
    int cycle = 0;         // last cycle computed (the first cycle minus 1 before any)
};

// A constant flow of the deck: its junction and its flow (m3/s, positive in).
struct ConstantFlow {
    int junction = 0;
    float flow = 0;
};

// A seaward boundary of the deck.
struct SeawardBoundary {
    int junction = 0;                     // the boundary's junction (boundary i is junction i)
    int option = 0;                       // 1 harmonic, 2 fitted, 3 tabulated
    float period = 0;                     // s
    std::array<float, 7> coefficients{};  // A0, A1..A3, B1..B3, m
};

class Simulation {
public:
    // Opens the deck at `deck_path`, takes the working folder, reads the
    // deck and sets the run up (the listing, dump and scratch file are
    // opened). A refused deck, or a folder another run holds, gives a
    // Stopped simulation.
    static Simulation open(const std::string& deck_path, SimulationOptions opt = {});
    // The same for a deck held in memory; `name` is the deck's file name (the
    // listing and dump take its stem and are written in out_dir, else work_dir).
    static Simulation from_text(const std::string& text, const std::string& name,
                                SimulationOptions opt = {});

    Simulation(Simulation&&) noexcept;
    Simulation& operator=(Simulation&&) noexcept;
    ~Simulation();

    // Advances up to n cycles (all that remain when n < 0). Passing the last
    // cycle ends the run: the end line, the restart deck, every file closed.
    const RunResult& step(long n);
    const RunResult& run() { return step(-1); }
    // Asks the run to stop at the end of the current cycle, as after signal
    // `signal` (2 or 15: exit codes 130 and 143). Async-signal-safe and
    // callable from another thread.
    void interrupt(int signal) noexcept;

    RunStatus status() const;
    RunResult result() const;

    int cycle() const;          // last cycle computed
    int first_cycle() const;    // first cycle of this run (1, or the restart cycle + 1)
    int last_cycle() const;     // last cycle of the run (NCYC)
    float time() const;         // model time at the end of the last cycle, s from day 1 00:00
    float time_step() const;    // DELT, s
    int junctions() const;
    int channels() const;
    std::string deck_path() const;
    // The run's warnings and notes so far (set-up warnings, digits the
    // restart deck could not keep), as written on standard error.
    std::vector<std::string> warnings() const;

    // State, 0-based (see above), copied out.
    std::vector<float> heads() const;        // m
    std::vector<float> volumes() const;      // m3
    std::vector<float> velocities() const;   // m/s, positive from the lower- to the higher-numbered end
    std::vector<float> flows() const;        // m3/s, same sense
    std::vector<float> areas() const;        // cross-sectional area, m2
    std::vector<float> depths() const;       // hydraulic radius, m
    // The same into the caller's buffer, which must hold junctions() or
    // channels() values (std::invalid_argument otherwise).
    void heads(std::span<float> out) const;
    void flows(std::span<float> out) const;
    void velocities(std::span<float> out) const;
    // Geometry.
    std::vector<float> surface_areas() const;    // junction surface area, m2
    std::vector<float> base_elevations() const;  // junction base elevation, m
    std::vector<float> lengths() const;          // channel length, m
    std::vector<float> widths() const;           // channel width, m
    std::vector<float> roughness() const;        // Manning's n
    // Channel ends (1-based junction numbers), lower-numbered end first.
    std::vector<std::pair<int, int>> channel_ends() const;
    // Junctions 1..boundaries() are the seaward boundaries.
    int boundaries() const;
    std::vector<SeawardBoundary> sea_boundaries() const;
    std::vector<ConstantFlow> constant_flows() const;

    // The continuity balance from the start of the run to the last cycle
    // computed (balance.h): storage, inflows, withdrawals, the exchange
    // through each seaward boundary and the continuity error.
    Balance balance() const;

    // Parameters between steps (deck numbers, 1-based).
    void set_roughness(int channel, float n);
    void set_constant_flow(int index, float q);    // constant flow `index` of the deck, m3/s
    // Harmonic k (1..3) of seaward boundary `boundary` (a harmonic or fitted
    // boundary): amplitude in m, phase in degrees (A cos + B sin with
    // A = amplitude cos(phase), B = amplitude sin(phase)).
    void set_boundary_harmonic(int boundary, int k, float amplitude, float phase_degrees);
    void set_boundary_mean(int boundary, float a0);

    // An exact copy of the run's whole state (tables, the files written so
    // far, and what its recorders have taken); restoring it makes the run
    // continue exactly as from that cycle, and the recorders forget what
    // they took after it. A snapshot restores only into the simulation it
    // was taken of: any other refuses it (std::invalid_argument).
    class Snapshot;
    std::shared_ptr<const Snapshot> snapshot() const;
    void restore(const Snapshot& snap);
    // Writes a restart deck of the current state to `path`, atomically.
    void write_restart(const std::string& path);

    // Called after every cycle and once when the run ends (completed or
    // stopped), in the order they were added. No cost when none is set.
    // Returns an id for remove_observer. An observer added during a cycle's
    // calls is first called at the next cycle; one removed is not called
    // again, even later in the same cycle.
    using CycleObserver = std::function<void(const Simulation&)>;
    using EndObserver = std::function<void(const Simulation&, const RunResult&)>;
    int on_cycle(CycleObserver f);
    int on_end(EndObserver f);
    void remove_observer(int id);

private:
    friend struct FrontEnd;   // the program's own front ends (api/front_end.h)
    struct Engine;            // opaque
    explicit Simulation(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

}  // namespace rivnet

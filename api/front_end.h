// What the program's own front ends (the command line, the Python module,
// the data outputs and the report page) add to a Simulation beyond its
// public face: the run object, and attachments that take part in the run's
// start, its snapshots and its end.
//
// Not part of the public API (include/rivnet/): a user's program sees only
// rivnet/simulation.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/run.h"
#include "engine/work_lock.h"
#include "rivnet/simulation.h"

namespace rivnet {

// Something a front end adds to a run (a recorder with its files, the run
// report page). The simulation calls it at the run's set-up, at every
// snapshot and restore, and at the run's end.
class Attachment {
public:
    virtual ~Attachment() = default;
    // Before the run's first file is opened (the listing): stops the run
    // (RunStop) when the attachment's own file could not be written.
    virtual void check(const Run&) {}
    // The run is set up, before its first cycle (or, for an attachment added
    // later, now): stops the run (RunStop) when it cannot start.
    virtual void begin(Simulation&) {}
    // The run has ended, completed or stopped (also before its set-up):
    // "" or why the attachment's file could not be completed. Called once,
    // after NAME.BAL and, for a completed run, before the restart deck is
    // put in place. Must not throw.
    virtual std::string finish(const Simulation&, const RunResult&) noexcept { return {}; }
    // What a snapshot keeps of the attachment (nullptr = nothing), and the
    // way back to it on a restore. `kept` is null when the attachment came
    // after the snapshot: it then forgets what it took after `cycle`.
    virtual std::shared_ptr<const void> keep() const { return nullptr; }
    virtual void restore(const void* kept, int cycle) { (void)kept, (void)cycle; }
};

using Attachments = std::vector<std::shared_ptr<Attachment>>;

struct FrontEnd {
    // The engine's run object of a simulation (its state, units, options).
    static Run& run(Simulation& sim);
    static const Run& run(const Simulation& sim);

    // Simulation::open and from_text with attachments.
    static Simulation open(const std::string& deck_path, SimulationOptions opt, Attachments att);
    static Simulation from_text(const std::string& text, const std::string& name, SimulationOptions opt,
                                Attachments att);

    // Takes a run whose deck is open on unit 5 and whose scratch file is
    // open (the dialogue's), opens the listing and the dump, reads the deck
    // and sets the run up. The front end holds the working folder.
    static Simulation adopt(std::unique_ptr<Run> run, const std::string& listing, const std::string& dump,
                            Attachments att = {});
    // The same for a run that stopped before it could be set up.
    static Simulation adopt_stopped(std::unique_ptr<Run> run, int exit_code, const std::string& message,
                                    bool to_listing, Attachments att = {});

    // Gives the simulation the working folder's lock to hold until its run ends.
    static void hold_folder(Simulation& sim, std::unique_ptr<WorkLock> lock);

    // Adds an attachment to a running simulation (begin() is called now).
    // Refused (std::logic_error) while another thread uses the simulation.
    static void attach(Simulation& sim, std::shared_ptr<Attachment> a);
};

}  // namespace rivnet

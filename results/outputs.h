// The data outputs of one run: the recorder with its NetCDF and CSV sinks,
// as r.opt.results asks for them. (The balance file NAME.BAL is written at
// the end of every run by the simulation itself: results/balance.h.)
//
//     RunOutputs out;
//     set_up(r);
//     out.start(r, deck);             // records the starting state
//     ...cycles: the recorder observes each one...
//     out.finish(r, status);          // closes the files with the status and balance
//
// attach_outputs(sim) does all of it for a Simulation that is set up.
#pragma once

#include <memory>
#include <string>

#include "engine/run.h"
#include "results/recorder.h"
#include "rivnet/simulation.h"

namespace rivnet {

class RunOutputs {
public:
    // After the set-up, before the first cycle: reads the coordinates file,
    // opens the files named in r.opt.results, records the starting state and
    // attaches the recorder to the run. Stops (RunStop) on a bad
    // coordinates file or a file that cannot be made.
    void start(Run& r, const std::string& deck);
    // Closes the recorder's files with the run's status and balance. Never
    // throws; a second call does nothing.
    void finish(const Run& r, const std::string& status) noexcept;
    Recorder* recorder() { return recorder_.get(); }

private:
    std::unique_ptr<Recorder> recorder_;
    bool finished_ = false;
};

// Attaches the outputs that sim's options ask for (nothing when none): the
// recorder observes every cycle, and the end of the run closes its files.
// A coordinates file that is refused stops the run in its first cycle.
void attach_outputs(Simulation& sim);

// "completed", or "stopped at cycle n: <first line of the message>".
std::string run_status(bool completed, int cycle, const std::string& message);

// The status of a simulation's result, for the files.
std::string run_status(const Run& r, const RunResult& result);

// Writes NAME.BAL for the listing NAME.OUT of a run that ended with
// `result`; "" or the message of the failure.
std::string write_run_balance(const Run& r, const std::string& listing, const std::string& deck,
                              const RunResult& result);

}  // namespace rivnet

// The data outputs of one run, as the program asks for them: the recorder
// with its NetCDF and CSV sinks (when asked for) and the balance file
// NAME.BAL beside the listing (always).
//
//     RunOutputs out;
//     set_up(r);
//     out.start(r, deck, listing);     // records the starting state
//     cycle_loop(r);                   // the recorder observes every cycle
//     out.finish(r, true, "");         // closes the files, writes NAME.BAL
#pragma once

#include <memory>
#include <string>

#include "engine/run.h"
#include "results/recorder.h"

namespace rivnet {

class RunOutputs {
public:
    // After the set-up, before the first cycle: reads the coordinates file,
    // opens the NetCDF and CSV files named in r.opt.results, records the
    // starting state and attaches the recorder to the run. Stops the run
    // (RunStop) on a bad coordinates file or a file that cannot be made.
    void start(Run& r, const std::string& deck, const std::string& listing);

    // After the run, completed or stopped (with the stop's message): closes
    // the recorder's files with the run's status and balance, then writes
    // the balance file. Returns "" or the message of a file it could not
    // write. Never throws; a second call does nothing.
    std::string finish(const Run& r, bool completed, const std::string& message) noexcept;

    Recorder* recorder() { return recorder_.get(); }

private:
    std::unique_ptr<Recorder> recorder_;
    std::string deck_, balance_path_;
    bool started_ = false, finished_ = false;
};

// "completed", or "stopped at cycle n: <first line of the message>".
std::string run_status(bool completed, int cycle, const std::string& message);

}  // namespace rivnet

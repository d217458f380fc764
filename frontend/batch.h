// A whole run of a deck named on the command line, as the program makes it:
// the screen messages, the run, the stop message and the exit status.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "api/run_files.h"
#include "frontend/options.h"
#include "run/run.h"
#include "engine/work_lock.h"
#include "rivnet/simulation.h"

namespace rivnet {

// Runs `sim` to its end and reports a stop on `err`; returns the exit status.
int finish_run(Simulation& sim, std::FILE* out, std::FILE* err);

// The pieces of a run that the program's front ends (the batch run, the
// dialogue) share, in the order they come:
// holds the working folder for the run's whole life (0, or the exit status
// with the reason on `err`);
int hold_working_folder(WorkLock& lock, const Options& opt, const std::string& deck, std::FILE* err);
// makes the run on the keyboard `in` and the screen `out`, with its message
// file (null, `status` set and the reason on `err`, when it cannot be made);
std::unique_ptr<Run> console_run(Options opt, std::FILE* in, std::FILE* out, std::FILE* err, int& status);
// reports a stop before the run is set up (with the page of `outputs`)
// and returns its status;
int stopped_before_set_up(std::unique_ptr<Run> run, const RunStop& e, const FrontOutputs& outputs, std::FILE* out,
                          std::FILE* err);
// sets up a run whose input is open with the outputs the front end asks
// for, calls `prepare` and runs it to its end.
int run_opened(std::unique_ptr<Run> run, const OutputNames& names, const FrontOutputs& outputs, std::FILE* out,
               std::FILE* err, const std::function<void(Simulation&)>& prepare);

// Runs the deck `opt.deck` with `in`/`out` as the keyboard and the screen,
// with the outputs `opt` asks for;
// `prepare` (when set) is called with the simulation once it is set up.
// Returns the exit status; a stop's message goes to `err`.
int run_batch(FrontOptions opt, std::FILE* in, std::FILE* out, std::FILE* err,
              const std::function<void(Simulation&)>& prepare = {});

}  // namespace rivnet

// A whole run of a deck named on the command line, as the program makes it:
// the screen messages, the run, the stop message and the exit status.
#pragma once

#include <cstdio>
#include <functional>

#include "engine/run.h"
#include "rivnet/simulation.h"

namespace rivnet {

// Runs `sim` to its end and reports a stop on `err`; returns the exit status.
int finish_run(Simulation& sim, std::FILE* out, std::FILE* err);

// Runs the deck `opt.deck` with `in`/`out` as the keyboard and the screen;
// `prepare` (when set) is called with the simulation once it is set up.
// Returns the exit status; a stop's message goes to `err`.
int run_batch(Options opt, std::FILE* in, std::FILE* out, std::FILE* err, TestHooks hooks = {},
              const std::function<void(Simulation&)>& prepare = {});

}  // namespace rivnet

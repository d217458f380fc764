// The quality run inside a hydraulic run (--quality QUALITY.toml): it takes
// every block of the hydraulic summary as the summary writer writes it.
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace rivnet {

class Simulation;

// Reads the scenario against the run's network and has the run carry it
// from the averages of its summary (the run's summary listener); writes the
// quality run's files when the run ends (into the folder of the listing). A
// bad scenario, or a deck that writes no hydraulic summary, stops the run
// with the file and line.
void attach_quality(Simulation& sim, const std::string& scenario);

}  // namespace rivnet

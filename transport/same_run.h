// The quality run inside a hydraulic run (--quality QUALITY.toml): it takes
// every block of the hydraulic summary as the summary writer writes it.
#pragma once

#include <memory>
#include <string>

#include "api/front_end.h"
#include "results/recorder.h"
#include "run/run.h"

namespace rivnet {

class Simulation;

// Reads the scenario against the run's network and has the run carry it
// from the averages of its summary (the run's summary listener); writes the
// quality run's files when the run ends (into the folder of the listing). A
// bad scenario, or a deck that writes no hydraulic summary, stops the run
// with the file and line.
void attach_quality(Simulation& sim, const std::string& scenario);

// The same as an attachment to give a simulation when it opens, with its
// constituents as series for the run's recorder (results/recorder.h): every
// record takes each junction's concentration at the end of the latest
// quality step. The attachment must come before the recording's, so that
// the scenario is read when the recording starts.
struct QualityOutputs {
    std::shared_ptr<Attachment> attachment;
    std::shared_ptr<const ComputedSeries> series;
};
QualityOutputs quality_outputs(const std::string& scenario);

}  // namespace rivnet

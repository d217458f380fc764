// The options of a run as a front end (the command line, the dialogue, the
// Python module) takes them: the run's own (run/run.h), and the outputs the
// front end attaches to it, which the run knows nothing of.
#pragma once

#include <string>
#include <utility>

#include "results/options.h"
#include "run/run.h"

namespace rivnet {

// What a front end attaches to a run beside its own files.
struct FrontOutputs {
    ResultOptions results;         // NetCDF, CSV and the recorder's schedule
    std::string report;            // run report page to write at the end or the stop ("" = none)
    std::string quality;           // quality scenario carried on the summary (QUALITY.toml, "" = none)
};

// Both: the run is given the Options part, the front end keeps the rest.
// A run's options alone are a front end's that attaches nothing.
struct FrontOptions : Options, FrontOutputs {
    FrontOptions() = default;
    FrontOptions(Options o) : Options(std::move(o)) {}
};

}  // namespace rivnet

// The outputs a front end (the command line, the Python module) attaches to
// a run: the data outputs (the recorder with its NetCDF and CSV files) and
// the run report page. One line per output where they are chosen.
#pragma once

#include <string>

#include "api/front_end.h"
#include "api/run_paths.h"
#include "frontend/options.h"
#include "results/options.h"
#include "results/recorder.h"

namespace rivnet {

// The outputs that `results` and `report` ("" = no page) ask for, in the
// order their files are written at the run's end. With a quality scenario
// (`quality`, "" = none) the quality run comes first, and its constituents
// are recorded with the data outputs.
// `quality_series` (when given) receives the quality run's constituents as
// series, for a recorder attached later (Python's record()).
Attachments run_outputs(const ResultOptions& results, const std::string& report, const std::string& quality = "",
                        std::shared_ptr<const ComputedSeries>* quality_series = nullptr);
inline Attachments run_outputs(const FrontOutputs& o) { return run_outputs(o.results, o.report, o.quality); }

// The files of the outputs `o` chooses, checked with the run's own before
// any is opened (api/run_paths.h): a refusal there drops `o`'s report page
// (so `o` must outlive the check).
FrontEndFiles output_files(FrontOutputs& o);

}  // namespace rivnet

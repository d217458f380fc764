// The outputs a front end (the command line, the Python module) attaches to
// a run: the data outputs (the recorder with its NetCDF and CSV files) and
// the run report page. One line per output where they are chosen.
#pragma once

#include <string>

#include "api/front_end.h"
#include "run/run.h"

namespace rivnet {

// The outputs that `results` and `report` ("" = no page) ask for, in the
// order their files are written at the run's end.
Attachments run_outputs(const ResultOptions& results, const std::string& report);

}  // namespace rivnet

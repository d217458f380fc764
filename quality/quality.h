// Quality-model interface: scratch file, segment averaging, hydraulic
// summary file, dump file.
#pragma once

#include "driver/run.h"

namespace rivnet {

void size_sample_buffers(Run& r);        // at set-up: NRECQ + 1 columns
void scratch_initial_entry(Run& r);      // first cycle, before the wind and the step
void scratch_after_step(Run& r);         // sampled entry and summary point
real MEAN(const Run& r, const std::vector<real>& buf, int row, int m);
void AVGSG(Run& r);
void SUMRY1(Run& r);
void SUMRY2(Run& r);
void RIVDUM(Run& r);

}  // namespace rivnet

// Quality-model interface: scratch file, segment averaging, hydraulic
// summary file, dump file.
#pragma once

#include "run/run.h"

namespace rivnet {

void size_sample_buffers(Run& r);        // at set-up: NRECQ + 1 columns
void scratch_initial_entry(Run& r);      // first cycle, before the wind and the step
void scratch_after_step(Run& r);         // sampled entry and summary point
real MEAN(const Run& r, const std::vector<real>& buf, int row, int m);
void AVGSG(Run& r);
void SUMRY1(Run& r);
void SUMRY2(Run& r);
void RIVDUM(Run& r);

// ---- Pieces shared by the routines above and by the summary tools --------

// Scratch entries on unit 2. The write takes the live tables HEAD, VOL,
// QINOUT, VEL, FLOW, DEPTH, AREA; the read fills the summary's own copies
// SHEAD, SVOL, SQIO, SVEL, SFLOW, SDEPTH, SAREA and returns the cycle.
void write_scratch_entry(Run& r, int cycle);
int read_scratch_entry(Run& r);

// Sizes the sample buffers to NRECQ + 1 columns of every junction and
// channel, whatever the summary option.
void allocate_sample_buffers(State& s);

// Segment values from QAVG, DAVG, VAVG with the segment depth taken from
// the volume table `vol` (AVGSG passes the live VOL).
void avgsg_with_volumes(Run& r, const real* vol);

// The records of the hydraulic summary file on unit 4, binary or text.
// The header H1..H8 comes from the network tables and the summary control
// scalars; B1 and B2 from `cycle`, `vol` and QJAVG, SEGFLO, SEGDEP, SEGVEL;
// B3 from QAVG.
void write_summary_header(Run& r, bool binary);
void write_summary_block_start(Run& r, bool binary, int cycle, const real* vol);
void write_summary_block_flows(Run& r, bool binary);

}  // namespace rivnet

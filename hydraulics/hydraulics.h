// Hydraulic simulation: set-up, cycle loop, Runge-Kutta step, report.
#pragma once

#include "run/run.h"
#include "hydraulics/friction_power.h"   // friction_factor

namespace rivnet {

void RIVNET(Run& r);               // the model routine: read the deck, set up, run the cycles
void set_up(Run& r);               // its first half: read the deck, then initial_state
void initial_state(Run& r);        // set-up before the first cycle, ends with message 15
// GNSQ of channel n from its roughness: g n^2 (the set-up's, and a new
// roughness between steps).
void set_friction(State& s, int n);
void cycle_loop(Run& r);           // cycles ICYC1..NCYC, then the end line
// The cycle loop in pieces: begin_cycles places ICYC on the first cycle;
// run_cycles computes up to n cycles (all that remain when n < 0) and
// returns how many it computed; cycles_left says whether any remain.
void begin_cycles(Run& r);
long run_cycles(Run& r, long n);
bool cycles_left(const Run& r);
void RUNKUT(Run& r);               // one two-stage step of the whole network
// Takes the step's working tables from the network (its packed incidence,
// state/step_lanes.h); begin_cycles calls it, and RUNKUT when the
// network's size is not the one they were taken for.
void prepare_step(State& s);
void print_conditions(Run& r);     // the HYDRAULIC CONDITIONS AT CYCLE page
void write_end_line(Run& r);       // END OF nnnnn CYCLE SIMULATION
// After a cycle: when a signal asked the run to stop, the line RUN
// INTERRUPTED BY SIGNAL s AFTER CYCLE nnnnnn on the listing, and the stop.
void stop_if_interrupted(Run& r);
// After a printout: the listing and the dump reach their files.
void flush_printout(Run& r);

}  // namespace rivnet

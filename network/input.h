// Reading the input deck: run control, junction and channel cards, flows,
// then the hand-over to the seaward boundary and wind input.
#pragma once

#include "engine/run.h"

namespace rivnet {

void read_run_control(Run& r);   // titles, control, output and summary cards, restart records, reports
void read_network(Run& r);       // junction and channel cards
void read_flows(Run& r);         // constant and variable flows
// The whole input half of the model routine, in deck order, ending with the
// seaward boundary (SEAWRD) and the wind input (WIND) and message 14.
void read_deck(Run& r);

}  // namespace rivnet
